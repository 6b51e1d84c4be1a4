// The contacts of one address book read, indexed for naming many numbers by the rule of
// findContactByPhone(): the contact of a number is the one that rule gives, found without walking
// every contact.
//
// Each contact's numbers are cleaned once, and each distinct number is matched once (per
// requireLongMatch). The rule splits by length. A contact whose cleaned text is at least as long as
// the number is searched for the number's key: a sorted table per number length holds the hashes
// of every part of that key's length of those contacts, each with the first contact that has it,
// made when a number of that length first comes. A contact whose text is shorter than the number
// gives the key: the number's parts of each such key's length are looked up in a table of the
// contacts' keys. The contact found is checked with the rule itself; should a hash mislead, the
// number is matched against every contact as the rule says. Cases are folded one UTF-16 unit at a
// time, as Qt compares them; a text with surrogate pairs (which Qt folds as whole characters) is
// matched by the rule itself.
//
// What hashes or compares text is counted through `spend`, one unit a character (the rule's own
// search is linear, see folded_search.h, but for a key with surrogate pairs); once it returns
// false no further number is matched (those matched before keep their contacts). The tables of
// the number lengths are held to a few entries per character of the contacts' text. Not for use
// from two threads at once.
#pragma once

#include "backup/contact_reader.h"

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace nimbara::backup {

class ContactIndex {
  public:
    using Spend = std::function<bool(std::uint64_t units)>;

    explicit ContactIndex(const ContactList& contacts, Spend spend = {});

    // The contact findContactByPhone(contacts, phone, requireLongMatch) gives; null when none does
    // or once the spend hook said no.
    std::shared_ptr<PRContactNode> find(const QString& phone, bool requireLongMatch);

  private:
    // A hash of a text's part and the first contact (by position) that has it, sorted by hash.
    using Table = std::vector<std::pair<std::uint64_t, int>>;
    struct Contact {
        std::shared_ptr<PRContactNode> node;
        QString text;         // the numbers, cleaned
        bool byRule = false;  // its text holds surrogates: matched by the rule alone
    };

    int match(const QString& number, bool requireLongMatch);
    int linearMatch(const QString& number, bool requireLongMatch);
    // The rule itself for one contact's cleaned text, what it may cost spent first: false when it
    // does not match or the spend hook said no (exhausted_ tells which).
    bool ruleMatches(QStringView number, QStringView candidate, bool requireLongMatch);
    const Table& partsOfLength(qsizetype numberLength);
    bool spend(std::uint64_t units);

    std::vector<Contact> contacts_;
    std::vector<int> unfolded_;        // the contacts matched by the rule alone, in order
    std::map<qsizetype, Table> keys_;  // by text length: the keys of the shorter contacts
    std::unordered_map<qsizetype, Table> parts_;  // by number length: the longer contacts' parts
    std::size_t partEntries_ = 0;
    std::size_t textUnits_ = 0;
    std::uint64_t base_;
    std::unordered_map<QString, int> found_[2];  // by cleaned number, per requireLongMatch
    Spend spend_;
    bool exhausted_ = false;
};

}  // namespace nimbara::backup

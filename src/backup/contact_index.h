// The contacts of one address book read, indexed for naming many numbers by the rule of
// findContactByPhone() (phone_match.h): the contact of a number is the one that rule gives, found
// without walking every contact.
//
// Two numbers match only when their last seven digits (all, when fewer) agree, so each contact's
// numbers are filed once under that key, in contact order, a number equal (once cleaned, without
// regard to case) to one filed before left to its first contact; e-mail addresses are filed by
// their case-folded text. A look-up cleans the number, takes the numbers filed under its key and
// checks them with the rule in order: the first that matches is the first contact's. Each
// distinct number is looked up once (per requireLongMatch).
//
// Work is charged where it comes from. Filing the contacts, and the checks of a key that holds
// more than a few numbers (which only a crafted address book makes), are charged to the address
// book's own budget, in proportion to the texts filed (as a database's budget is to its bytes);
// each look-up (its number, and the first few checks) to `spend`, the budget of the database
// whose records are named. Once the address book's budget is spent, a number found among the
// first few checks still gets its contact, others none (bookSpent() says so); once `spend` says
// no, no further number is looked up (those found before keep their contacts). Not for use from
// two threads at once.
#pragma once

#include "backup/contact_reader.h"
#include "backup/phone_match.h"

#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace nimbara::backup {

class ContactIndex {
  public:
    using Spend = std::function<bool(std::uint64_t units)>;

    // `bookSpend` (empty: a budget of the address book's own, sized from the texts filed) is
    // charged the filing and the checks of crowded keys; `spend` each look-up.
    explicit ContactIndex(const ContactList& contacts, Spend spend = {}, Spend bookSpend = {});

    // The contact findContactByPhone(contacts, phone, requireLongMatch) gives; null when none does
    // or once a budget said no.
    std::shared_ptr<PRContactNode> find(const QString& phone, bool requireLongMatch);

    // The address book's budget was spent: numbers looked up since may have gone without a name.
    bool bookSpent() const { return bookSpent_; }

    // Numbers of one key checked on the look-up's own budget; the rest go to the address book's.
    static constexpr std::size_t kChecksPerLookUp = 8;

  private:
    struct Filed {
        int contact;  // position in contacts_
        PhoneText number;
    };

    int match(const PhoneText& number, bool requireLongMatch);
    bool spend(std::uint64_t units);
    bool spendBook(std::uint64_t units);

    std::vector<std::shared_ptr<PRContactNode>> contacts_;
    QHash<QString, std::vector<Filed>> numbers_;  // by key, in contact order
    QHash<QString, int> addresses_;               // by case-folded text: the first contact
    QHash<QString, int> found_[2];                // by cleaned number, per requireLongMatch
    Spend spend_;
    Spend bookSpend_;
    std::uint64_t bookBudget_ = 0;  // when bookSpend_ is empty
    std::uint64_t bookUsed_ = 0;
    bool exhausted_ = false;
    bool bookSpent_ = false;
};

}  // namespace nimbara::backup

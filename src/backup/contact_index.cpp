#include "backup/contact_index.h"

#include "backup/folded_search.h"

#include <QRandomGenerator>
#include <QStringView>

#include <algorithm>
#include <limits>

namespace nimbara::backup {

namespace {

// Hashes are polynomials over the folded UTF-16 units, modulo the prime 2^61 - 1, at a base drawn
// afresh for each index.
constexpr std::uint64_t kModulus = (std::uint64_t{1} << 61) - 1;
// The most entries the tables of the number lengths hold together, per unit of the contacts' text.
constexpr std::size_t kPartEntriesPerUnit = 4;
constexpr int kNone = std::numeric_limits<int>::max();

std::uint64_t reduce(std::uint64_t x) {
    x = (x & kModulus) + (x >> 61);
    return x >= kModulus ? x - kModulus : x;
}

std::uint64_t multiply(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return reduce(static_cast<std::uint64_t>(product & kModulus) +
                  static_cast<std::uint64_t>(product >> 61));
}

// Calls `visit(hash)` for each part of `length` units of `text`, in order, its case folded.
template <class Visit>
void forEachPart(QStringView text, qsizetype length, std::uint64_t base, Visit&& visit) {
    if (length <= 0 || length > text.size()) {
        return;
    }
    std::uint64_t top = 1;  // base^(length - 1): the weight of the unit that leaves
    for (qsizetype i = 1; i < length; ++i) {
        top = multiply(top, base);
    }
    const auto unit = [&text](qsizetype i) -> std::uint64_t {
        return text[i].toCaseFolded().unicode();
    };
    std::uint64_t hash = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i >= length) {
            hash = reduce(hash + kModulus - multiply(unit(i - length), top));
        }
        hash = reduce(multiply(hash, base) + unit(i));
        if (i + 1 >= length) {
            visit(hash);
        }
    }
}

std::uint64_t hashOf(QStringView text, std::uint64_t base) {
    std::uint64_t hash = 0;
    forEachPart(text, text.size(), base, [&hash](std::uint64_t h) { hash = h; });
    return hash;
}

// The text without "-", "(", ")" and blanks (the same text when it has none).
QString cleanedPhone(const QString& text) {
    const auto removed = [](QChar c) { return c == u'-' || c == u'(' || c == u')' || c == u' '; };
    if (std::none_of(text.begin(), text.end(), removed)) {
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (!removed(c)) {
            out.append(c);
        }
    }
    return out;
}

bool hasSurrogates(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSurrogate(); });
}

// The key cut from a text of `length` units begins a quarter in and is this long.
qsizetype keyLength(qsizetype length) {
    return length / 2 + length / 4;
}

// Sorts a table by hash and keeps, of each hash, the entry of the first contact.
void sortKeepingFirst(std::vector<std::pair<std::uint64_t, int>>& table) {
    std::sort(table.begin(), table.end());
    table.erase(std::unique(table.begin(), table.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                table.end());
    table.shrink_to_fit();
}

int firstWith(const std::vector<std::pair<std::uint64_t, int>>& table, std::uint64_t hash) {
    const auto it = std::lower_bound(table.begin(), table.end(),
                                     std::pair{hash, std::numeric_limits<int>::min()});
    return it != table.end() && it->first == hash ? it->second : kNone;
}

}  // namespace

ContactIndex::ContactIndex(const ContactList& contacts, Spend spendHook)
    : base_(QRandomGenerator::global()->generate64() % (kModulus - 3) + 2),
      spend_(std::move(spendHook)) {
    for (const auto& node : contacts) {
        if (!node || node->contactPhone().isEmpty()) {
            continue;
        }
        QString text = cleanedPhone(node->contactPhone());
        if (text.isEmpty()) {
            continue;  // no key can be cut from it, nor found in it
        }
        const int at = static_cast<int>(contacts_.size());
        const qsizetype length = text.size();
        textUnits_ += static_cast<std::size_t>(length);
        const bool byRule = hasSurrogates(text);
        if (byRule) {
            unfolded_.push_back(at);
        } else if (const qsizetype key = keyLength(length); key > 0) {
            keys_[length].emplace_back(hashOf(QStringView(text).sliced(length / 4, key), base_),
                                       at);
        }
        contacts_.push_back({node, std::move(text), byRule});
    }
    for (auto& [length, table] : keys_) {
        sortKeepingFirst(table);
    }
    spend(textUnits_);
}

std::shared_ptr<PRContactNode> ContactIndex::find(const QString& phone, bool requireLongMatch) {
    const QString number = cleanedPhone(phone);
    auto& found = found_[requireLongMatch ? 1 : 0];
    auto it = found.find(number);
    if (it == found.end()) {
        const int at = match(number, requireLongMatch);
        if (exhausted_) {
            return nullptr;
        }
        it = found.emplace(number, at).first;
    }
    return it->second == kNone ? nullptr : contacts_[static_cast<std::size_t>(it->second)].node;
}

int ContactIndex::match(const QString& number, bool requireLongMatch) {
    if (hasSurrogates(number)) {
        return linearMatch(number, requireLongMatch);
    }
    const qsizetype n = number.size();
    const qsizetype shortestKey = requireLongMatch ? 6 : 1;
    int best = kNone;
    // Contacts at least as long as the number: the number's key among their parts.
    if (const qsizetype key = keyLength(n); key >= shortestKey) {
        const Table& parts = partsOfLength(n);
        if (!spend(static_cast<std::uint64_t>(key))) {
            return kNone;
        }
        best = firstWith(parts, hashOf(QStringView(number).sliced(n / 4, key), base_));
    }
    // Contacts shorter than the number: their keys among the number's parts.
    for (auto it = keys_.begin(); it != keys_.end() && it->first < n; ++it) {
        const qsizetype key = keyLength(it->first);
        if (key < shortestKey) {
            continue;
        }
        if (!spend(static_cast<std::uint64_t>(n))) {
            return kNone;
        }
        forEachPart(number, key, base_, [&](std::uint64_t hash) {
            best = std::min(best, firstWith(it->second, hash));
        });
    }
    // Contacts matched by the rule alone: only those before the best so far can come first.
    for (int at : unfolded_) {
        if (at > best) {
            break;
        }
        if (ruleMatches(number, contacts_[static_cast<std::size_t>(at)].text, requireLongMatch)) {
            return at;
        }
        if (exhausted_) {
            return kNone;
        }
    }
    if (best == kNone) {
        return kNone;
    }
    // Equal hashes of unequal texts: the rule decides.
    if (ruleMatches(number, contacts_[static_cast<std::size_t>(best)].text, requireLongMatch)) {
        return best;
    }
    return exhausted_ ? kNone : linearMatch(number, requireLongMatch);
}

int ContactIndex::linearMatch(const QString& number, bool requireLongMatch) {
    for (std::size_t at = 0; at < contacts_.size(); ++at) {
        if (ruleMatches(number, contacts_[at].text, requireLongMatch)) {
            return static_cast<int>(at);
        }
        if (exhausted_) {
            return kNone;
        }
    }
    return kNone;
}

bool ContactIndex::ruleMatches(QStringView number, QStringView candidate, bool requireLongMatch) {
    const bool numberShorter = number.size() <= candidate.size();
    const QStringView shorter = numberShorter ? number : candidate;
    const QStringView longer = numberShorter ? candidate : number;
    const QStringView part = shorter.sliced(shorter.size() / 4, keyLength(shorter.size()));
    if (!spend(static_cast<std::uint64_t>(shorter.size()) + containsFoldedCost(longer, part))) {
        return false;
    }
    if (part.isEmpty() || (requireLongMatch && part.size() <= 5)) {
        return false;
    }
    return containsFolded(longer, part);
}

const ContactIndex::Table& ContactIndex::partsOfLength(qsizetype numberLength) {
    if (const auto it = parts_.find(numberLength); it != parts_.end()) {
        return it->second;
    }
    static const Table kNoParts;
    const qsizetype key = keyLength(numberLength);
    std::uint64_t units = 0;
    std::size_t parts = 0;
    for (const Contact& contact : contacts_) {
        if (!contact.byRule && contact.text.size() >= numberLength) {
            units += static_cast<std::uint64_t>(contact.text.size());
            parts += static_cast<std::size_t>(contact.text.size() - key + 1);
        }
    }
    if (!spend(units)) {
        return kNoParts;
    }
    // The tables of earlier lengths go when this one could pass the bound with them.
    if (partEntries_ + parts > kPartEntriesPerUnit * textUnits_) {
        parts_.clear();
        partEntries_ = 0;
    }
    Table table;
    table.reserve(parts);
    for (std::size_t at = 0; at < contacts_.size(); ++at) {
        if (!contacts_[at].byRule && contacts_[at].text.size() >= numberLength) {
            forEachPart(contacts_[at].text, key, base_, [&](std::uint64_t hash) {
                table.emplace_back(hash, static_cast<int>(at));
            });
        }
    }
    sortKeepingFirst(table);
    partEntries_ += table.size();
    return parts_.emplace(numberLength, std::move(table)).first->second;
}

bool ContactIndex::spend(std::uint64_t units) {
    if (!exhausted_ && spend_ && !spend_(units)) {
        exhausted_ = true;
    }
    return !exhausted_;
}

}  // namespace nimbara::backup

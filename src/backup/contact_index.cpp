#include "backup/contact_index.h"

#include "backup/sqlite_db.h"

#include <QSet>

#include <limits>

namespace nimbara::backup {

namespace {

constexpr int kNone = std::numeric_limits<int>::max();

// What filing a text costs: its characters and one for the entry.
std::uint64_t filingCost(const QString& text) {
    return static_cast<std::uint64_t>(text.size()) + 1;
}

}  // namespace

ContactIndex::ContactIndex(const ContactList& contacts, Spend spendHook, Spend bookSpendHook)
    : spend_(std::move(spendHook)), bookSpend_(std::move(bookSpendHook)) {
    struct Texts {
        std::vector<QString> numbers;
        std::vector<QString> addresses;
        std::uint64_t cost = 0;
    };
    std::vector<Texts> texts;
    std::uint64_t bookUnits = 0;
    for (const auto& node : contacts) {
        if (!node) {
            continue;
        }
        Texts contact{contactNumbers(*node), contactAddresses(*node)};
        for (const auto* list : {&contact.numbers, &contact.addresses}) {
            for (const QString& text : *list) {
                contact.cost += filingCost(text);
            }
        }
        if (contact.cost == 0) {
            continue;
        }
        bookUnits += contact.cost;
        contacts_.push_back(node);
        texts.push_back(std::move(contact));
    }
    bookBudget_ = sqliteWorkBudget(bookUnits);
    QSet<QString> filed;  // the cleaned numbers filed, case-folded
    for (std::size_t at = 0; at < texts.size(); ++at) {
        if (!spendBook(texts[at].cost)) {
            break;  // the contacts after it are not named
        }
        const int contact = static_cast<int>(at);
        for (const QString& value : texts[at].numbers) {
            PhoneText number = phoneText(value);
            if (number.address || number.cleaned.isEmpty()) {
                continue;  // no number: no number matches it
            }
            const QString folded = number.cleaned.toCaseFolded();
            if (filed.contains(folded)) {
                continue;  // an earlier contact has it
            }
            filed.insert(folded);
            number.text.clear();
            numbers_[number.key].push_back({contact, std::move(number)});
        }
        for (const QString& address : texts[at].addresses) {
            const QString folded = address.toCaseFolded();
            if (!addresses_.contains(folded)) {
                addresses_.insert(folded, contact);
            }
        }
    }
}

std::shared_ptr<PRContactNode> ContactIndex::find(const QString& phone, bool requireLongMatch) {
    const PhoneText number = phoneText(phone);
    if (number.cleaned.isEmpty()) {
        return nullptr;
    }
    auto& found = found_[requireLongMatch ? 1 : 0];
    const QString& known = number.address ? number.key : number.cleaned;
    auto it = found.constFind(known);
    if (it == found.constEnd()) {
        if (!spend(static_cast<std::uint64_t>(phone.size()))) {
            return nullptr;
        }
        const int at = match(number, requireLongMatch);
        if (exhausted_) {
            return nullptr;
        }
        it = found.insert(known, at);
    }
    return *it == kNone ? nullptr : contacts_[static_cast<std::size_t>(*it)];
}

int ContactIndex::match(const PhoneText& number, bool requireLongMatch) {
    if (number.address) {
        const auto it = addresses_.constFind(number.key);
        return it == addresses_.constEnd() ? kNone : *it;
    }
    const auto it = numbers_.constFind(number.key);
    if (it == numbers_.constEnd()) {
        return kNone;
    }
    std::size_t checked = 0;
    for (const Filed& filed : *it) {
        const std::uint64_t cost = numbersMatchCost(number, filed.number);
        if (!(checked++ < kChecksPerLookUp ? spend(cost) : spendBook(cost))) {
            return kNone;
        }
        if (numbersMatch(number, filed.number, requireLongMatch)) {
            return filed.contact;
        }
    }
    return kNone;
}

bool ContactIndex::spend(std::uint64_t units) {
    if (!exhausted_ && spend_ && !spend_(units)) {
        exhausted_ = true;
    }
    return !exhausted_;
}

bool ContactIndex::spendBook(std::uint64_t units) {
    if (!bookSpent_) {
        bookUsed_ += units;
        bookSpent_ = bookSpend_ ? !bookSpend_(units) : bookUsed_ > bookBudget_;
    }
    return !bookSpent_;
}

}  // namespace nimbara::backup

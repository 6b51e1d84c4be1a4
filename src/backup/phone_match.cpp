#include "backup/phone_match.h"

#include "backup/folded_search.h"
#include "backup/pr_contact_node.h"

#include <QStringList>

#include <algorithm>

namespace nimbara::backup {

namespace {

constexpr qsizetype kTailDigits = 7;

// What a number is written with besides its digits: brackets, dots, slashes, hyphens and dashes in
// their Unicode forms, and every blank (the space separators, the non-breaking ones included).
bool removed(QChar c) {
    switch (c.unicode()) {
        case u'-':
        case u'(':
        case u')':
        case u'.':
        case u'/':
        case 0x2212:  // minus sign
        case 0xFE58:  // small em dash
        case 0xFE63:  // small hyphen-minus
        case 0xFF0D:  // fullwidth hyphen-minus
            return true;
        default:
            return (c.unicode() >= 0x2010 && c.unicode() <= 0x2015) ||  // hyphens and dashes
                   c.category() == QChar::Separator_Space;
    }
}

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The middle of a cleaned text that is searched in the other: from a quarter of its length, half
// plus a quarter of its length long.
QStringView middleOf(QStringView text) {
    const qsizetype length = text.size();
    return text.sliced(length / 4, length / 2 + length / 4);
}

struct Ordered {
    QStringView shorter;
    QStringView longer;
};

// The shorter of two cleaned texts (the first when of equal length) and the longer.
Ordered ordered(const PhoneText& a, const PhoneText& b) {
    return a.cleaned.size() <= b.cleaned.size() ? Ordered{a.cleaned, b.cleaned}
                                                : Ordered{b.cleaned, a.cleaned};
}

}  // namespace

PhoneText phoneText(const QString& text) {
    PhoneText out;
    out.text = text;
    out.cleaned.reserve(text.size());
    QString digits;
    bool at = false;
    for (const QChar c : text) {
        if (removed(c)) {
            continue;
        }
        out.cleaned.append(c);
        at = at || c == u'@';
        if (isDigit(c)) {
            digits.append(c);
        }
    }
    out.address = at || digits.isEmpty();
    out.key = out.address ? text.toCaseFolded() : digits.right(kTailDigits);
    return out;
}

bool numbersMatch(const PhoneText& a, const PhoneText& b, bool requireLongMatch) {
    if (a.address || b.address || a.key != b.key) {
        return false;
    }
    const auto [shorter, longer] = ordered(a, b);
    const QStringView middle = middleOf(shorter);
    if (middle.isEmpty() || (requireLongMatch && middle.size() <= 5)) {
        return false;
    }
    return containsFolded(longer, middle);
}

std::uint64_t numbersMatchCost(const PhoneText& a, const PhoneText& b) {
    const auto [shorter, longer] = ordered(a, b);
    return static_cast<std::uint64_t>(a.key.size() + shorter.size()) +
           containsFoldedCost(longer, middleOf(shorter));
}

bool addressesMatch(const PhoneText& a, const PhoneText& b) {
    return a.text.compare(b.text, Qt::CaseInsensitive) == 0 || numbersMatch(a, b, false);
}

std::uint64_t addressesMatchCost(const PhoneText& a, const PhoneText& b) {
    return static_cast<std::uint64_t>(std::min(a.text.size(), b.text.size())) + 1 +
           numbersMatchCost(a, b);
}

std::vector<QString> contactNumbers(const PRContactNode& contact) {
    std::vector<QString> numbers;
    for (const PRContactValue& phone : contact.contactPhones()) {
        if (!phone.value.isEmpty()) {
            numbers.push_back(phone.value);
        }
    }
    if (numbers.empty() && !contact.contactPhone().isEmpty()) {
        numbers.push_back(contact.contactPhone());
    }
    return numbers;
}

std::vector<QString> contactAddresses(const PRContactNode& contact) {
    std::vector<QString> addresses;
    for (const PRContactValue& email : contact.contactEmails()) {
        if (!email.value.isEmpty()) {
            addresses.push_back(email.value);
        }
    }
    if (addresses.empty()) {
        for (const QString& word : contact.contactEmail().split(u' ', Qt::SkipEmptyParts)) {
            addresses.push_back(word);
        }
    }
    return addresses;
}

}  // namespace nimbara::backup

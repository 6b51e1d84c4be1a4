// Whether two handles name the same party: the one test behind contact naming (a call's or a
// message's number against a contact's) and conversation grouping (a message's address against a
// conversation's).
//
// A text is read cleaned of brackets, dots, slashes, hyphens and dashes ("-", U+2010 to U+2015,
// the minus sign and their small and fullwidth forms) and blanks (every space separator, U+00A0
// and U+202F among them). A text without a digit, or with an "@", is an address of its own (an
// e-mail address, a name): it matches only a text equal to it without regard to case. Two numbers
// match when both hold:
//  - the middle of the shorter cleaned text (from a quarter of its length, half plus a quarter of
//    its length long) is found in the longer without regard to case; with `requireLongMatch` that
//    middle must be longer than 5 characters;
//  - their last seven digits agree (all their digits, where either has fewer than seven).
// So "+1 (555) 123-4567" and "555.123.4567" match "5551234567", a short code matches only a number
// of exactly its digits, and two numbers that merely share a run of digits (one's area code and
// another's line) do not match. A contact's numbers are each matched alone, never run together.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class PRContactNode;

namespace nimbara::backup {

struct PhoneText {
    QString text;     // as given
    QString cleaned;  // without the brackets, dots, slashes, hyphens, dashes and blanks
    // Texts that may match share it: for a number its last seven digits (all of them when it has
    // fewer) with their count, for an address its text case-folded.
    QString key;
    bool address = false;  // no digit, or an "@": matched by equality alone
};

PhoneText phoneText(const QString& text);

// Whether two numbers (neither an address) match, as the top of this file says.
bool numbersMatch(const PhoneText& a, const PhoneText& b, bool requireLongMatch);
// What numbersMatch(a, b) may compare, one unit a character.
std::uint64_t numbersMatchCost(const PhoneText& a, const PhoneText& b);

// Whether a message with address `b` belongs to a conversation with address `a`: equal without
// regard to case, or two numbers that match (without the length condition). An empty text
// matches only an empty one. Texts that match share their key.
bool addressesMatch(const PhoneText& a, const PhoneText& b);
// What addressesMatch(a, b) may compare, one unit a character.
std::uint64_t addressesMatchCost(const PhoneText& a, const PhoneText& b);

// A contact's numbers, each alone: the list the address book gave, or, for a contact made
// without one, its phone text as one number. Empty ones are left out.
std::vector<QString> contactNumbers(const PRContactNode& contact);
// A contact's e-mail addresses: the list the address book gave, or the words of its e-mail text.
std::vector<QString> contactAddresses(const PRContactNode& contact);

}  // namespace nimbara::backup

#include "busy_address_book.h"

#include <random>
#include <set>

namespace nimbara::simdev {

namespace {

// The digits of `digits` in groups of `sizes` (the rest in the last), `separator` between them.
std::string grouped(const std::string& digits, std::initializer_list<std::size_t> sizes,
                    const std::string& separator) {
    std::string out;
    std::size_t at = 0;
    for (const std::size_t size : sizes) {
        if (at >= digits.size()) {
            break;
        }
        out += (at == 0 ? "" : separator) + digits.substr(at, size);
        at += size;
    }
    return at < digits.size() ? out + digits.substr(at) : out;
}

// A number of one of three countries ending in a 7-digit `line`, written in form `form` (any
// number; each country has its national and international forms).
std::string written(int country, int area, int line, unsigned form) {
    const std::string l = std::to_string(line);
    switch (country) {
        case 0: {  // +1: three-digit area code and the line
            static const char* const kAreas[] = {"415", "650", "212", "303"};
            const std::string n = kAreas[area % 4] + l;
            const std::string forms[] = {
                "(" + n.substr(0, 3) + ") " + n.substr(3, 3) + "-" + n.substr(6),
                grouped(n, {3, 3, 4}, "-"),
                grouped(n, {3, 3, 4}, " "),
                n,
                "+1 " + grouped(n, {3, 3, 4}, " "),
                "+1" + n,
                "+1 (" + n.substr(0, 3) + ") " + n.substr(3, 3) + "-" + n.substr(6),
                "1-" + grouped(n, {3, 3, 4}, "-")};
            return forms[form % 8];
        }
        case 1: {  // +44: London, the line after a 7
            const std::string n = "207" + l;
            const std::string forms[] = {"0" + grouped(n, {2, 4, 4}, " "), "0" + n,
                                         "+44 " + grouped(n, {2, 4, 4}, " "), "+44" + n,
                                         "0044 " + grouped(n, {2, 4, 4}, " ")};
            return forms[form % 5];
        }
        default: {  // +33: a mobile number
            const std::string n = "61" + l;
            const std::string forms[] = {grouped("0" + n, {2, 2, 2, 2, 2}, " "), "0" + n,
                                         "+33 " + grouped(n, {1, 2, 2, 2, 2}, " "), "+33" + n};
            return forms[form % 4];
        }
    }
}

std::string upperCased(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return text;
}

struct Number {
    int country, area, line;
};

}  // namespace

BusyAddressBook busyAddressBook(int contacts, int addresses) {
    std::mt19937 random(static_cast<unsigned>(contacts) * 31u + static_cast<unsigned>(addresses));
    const auto below = [&random](int n) { return static_cast<int>(random() % unsigned(n)); };
    BusyAddressBook book;
    std::vector<std::vector<Number>> numbers;
    int lines = 2'000'000;  // the people's lines; strangers' start at 8,000,000
    for (int i = 0; i < contacts; ++i) {
        BackupContact person;
        person.first = "Person";
        person.last = std::to_string(i);
        numbers.emplace_back();
        for (int k = 1 + below(4); k > 0; --k) {
            const Number number{below(3), below(4), lines++};
            numbers.back().push_back(number);
            person.phones.push_back(written(number.country, number.area, number.line, random()));
        }
        static const char* const kDomains[] = {"mail.example", "a.example",
                                               "university-of-somewhere.example"};
        for (int k = below(3); k > 0; --k) {
            person.emails.push_back((k == 1 ? "person." : "p") + std::to_string(i) + "@" +
                                    kDomains[below(3)]);
        }
        book.people.push_back(std::move(person));
    }
    std::set<std::string> taken;
    int strangers = 8'000'000;
    while (static_cast<int>(book.addresses.size()) < addresses) {
        const int kind = below(20);
        const int i = below(contacts);
        std::string address;
        std::string name;
        if (kind < 10) {  // a person's number, in any form
            const auto& theirs = numbers[static_cast<std::size_t>(i)];
            const Number& n = theirs[static_cast<std::size_t>(below(int(theirs.size())))];
            address = written(n.country, n.area, n.line, random());
            name = "Person " + std::to_string(i);
        } else if (kind < 12 && !book.people[static_cast<std::size_t>(i)].emails.empty()) {
            address = upperCased(book.people[static_cast<std::size_t>(i)].emails.front());
            name = "Person " + std::to_string(i);
        } else if (kind < 17) {
            address = written(below(3), below(4), strangers++, random());
        } else if (kind < 19) {  // short codes of 3, 5 and 6 digits
            static const int kLengths[] = {3, 5, 6};
            const int length = kLengths[below(3)];
            address = std::to_string(below(9) + 1);
            while (static_cast<int>(address.size()) < length) {
                address += std::to_string(below(10));
            }
        } else {
            address = "someone" + std::to_string(strangers++) + "@elsewhere.example";
        }
        if (taken.insert(address).second) {
            book.addresses.push_back(address);
            book.names.push_back(name);
        }
    }
    return book;
}

}  // namespace nimbara::simdev

// An address book shaped like a heavy user's, and the addresses its owner calls and writes to,
// each with the contact it belongs to: numbers written in national, international, spaced,
// bracketed and hyphenated forms (a contact's number often dialled in another form than the one
// stored), e-mail addresses in another letter case, strangers' numbers, short codes of 3, 5 and 6
// digits, and strangers' e-mail addresses.
#pragma once

#include <string>
#include <vector>

#include "backup_source.h"

namespace nimbara::simdev {

struct BusyAddressBook {
    std::vector<BackupContact> people;   // "Person <i>": 1 to 4 numbers, and e-mail addresses
    std::vector<std::string> addresses;  // distinct, in no order
    // The name each address belongs to ("Person <i>"), or "" for a stranger or a short code.
    std::vector<std::string> names;
};

// `contacts` people and `addresses` distinct addresses, about half of them the people's; the
// same arguments give the same book.
BusyAddressBook busyAddressBook(int contacts, int addresses);

}  // namespace nimbara::simdev

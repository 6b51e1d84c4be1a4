// An address book whose people and numbers join as the device's do, or multiply: every person
// declares the same value in a column of its own named ROWID, so that `record_id = rowid` matches
// every number to every person (who are then alike in every column, one contact to a reader).
#pragma once

#include "address_book_fixture.h"

#include <filesystem>
#include <string>

namespace nimbara::test {

inline void writeAddressBook(const std::filesystem::path& file, int people, int numbers,
                             bool sharedRowid) {
    SqlFixture db(file);
    db.exec(std::string("CREATE TABLE ABPerson (ROWID INTEGER") +
            (sharedRowid ? "" : " PRIMARY KEY") +
            ", First TEXT, Last TEXT, Middle TEXT, FirstPhonetic TEXT, MiddlePhonetic TEXT, "
            "Organization TEXT, Department TEXT, Note TEXT, Birthday TEXT, JobTitle TEXT, "
            "Nickname TEXT, Prefix TEXT, Suffix TEXT, DisplayName TEXT, CreationDate INTEGER);"
            "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, "
            "property INTEGER, identifier INTEGER, label INTEGER, value TEXT);"
            "BEGIN;");
    SqliteStatement person = db.db().prepare("INSERT INTO ABPerson (ROWID, First) VALUES (?, ?)");
    for (int i = 1; i <= people; ++i) {
        person.bind(1, std::int64_t{sharedRowid ? 1 : i});
        person.bind(2, sharedRowid ? std::string("Twin") : "Person " + std::to_string(i));
        person.step();
        person.reset();
    }
    SqliteStatement number =
        db.db().prepare("INSERT INTO ABMultiValue (record_id, property, value) VALUES (?, 3, ?)");
    for (int i = 0; i < numbers; ++i) {
        number.bind(1, std::int64_t{sharedRowid ? 1 : 1 + i % people});
        number.bind(2, "+1 415 555 " + std::to_string(1000 + i));
        number.step();
        number.reset();
    }
    db.exec("COMMIT;");
}

}  // namespace nimbara::test

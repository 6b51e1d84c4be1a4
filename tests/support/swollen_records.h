// Record databases that ask for more work than their size allows: a column added after the
// records, whose default of 50,000 characters the schema holds once and every record reads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backup/sqlite_db.h"
#include "backup_source.h"
#include "sim_device_builder.h"

namespace nimbara::test {

struct SwollenFamily {
    const char* domain;
    const char* path;
    const char* schema;  // the records' table (named `table`) and what its reader needs beside it
    const char* table;
    const char* column;  // added, swollen
};
inline constexpr SwollenFamily kSwollenContacts{
    "HomeDomain", "Library/AddressBook/AddressBook.sqlitedb",
    "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY, First TEXT, Last TEXT, Middle TEXT, "
    "FirstPhonetic TEXT, MiddlePhonetic TEXT, Organization TEXT, Department TEXT, Birthday TEXT, "
    "JobTitle TEXT, Nickname TEXT, Prefix TEXT, Suffix TEXT, DisplayName TEXT, CreationDate "
    "INTEGER); CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property "
    "INTEGER, identifier INTEGER, label INTEGER, value TEXT);",
    "ABPerson", "Note"};
inline constexpr SwollenFamily kSwollenMessages{"HomeDomain", "Library/SMS/sms.db",
                                                "CREATE TABLE message (id INTEGER PRIMARY KEY);",
                                                "message", "text"};
inline constexpr SwollenFamily kSwollenNotes{"HomeDomain", "Library/Notes/notes.db",
                                             "CREATE TABLE note (id INTEGER PRIMARY KEY);", "note",
                                             "title"};
inline constexpr SwollenFamily kSwollenHistory{
    "AppDomain-com.apple.mobilesafari", "Library/Safari/History.db",
    "CREATE TABLE history_items (id INTEGER PRIMARY KEY);", "history_items", "url"};
inline constexpr SwollenFamily kSwollenCalendar{
    "HomeDomain", "Library/Calendar/Calendar.sqlitedb",
    "CREATE TABLE CalendarItem (id INTEGER PRIMARY KEY);", "CalendarItem", "summary"};
inline constexpr SwollenFamily kSwollenCalls{
    "WirelessDomain", "Library/CallHistory/call_history.db",
    "CREATE TABLE call (ROWID INTEGER PRIMARY KEY);", "call", "address"};
inline constexpr SwollenFamily kSwollenBookmarks{"HomeDomain", "Library/Safari/Bookmarks.db",
                                                 "CREATE TABLE bookmarks (id INTEGER PRIMARY KEY);",
                                                 "bookmarks", "url"};

// Writes `family` with `rows` records into the database `file`.
inline void writeSwollenDatabase(const std::filesystem::path& file, const SwollenFamily& family,
                                 int rows) {
    std::string words;  // words, so that a page lays them out quickly
    while (words.size() < 50'000) {
        words += "word ";
    }
    auto db = SqliteDb::open(file.string(), SqliteDb::Mode::ReadWriteCreate);
    ASSERT_TRUE(db && db->exec(std::string(family.schema) + "WITH RECURSIVE s(i) AS (SELECT 1 " +
                               "UNION ALL SELECT i + 1 FROM s WHERE i < " + std::to_string(rows) +
                               ") INSERT INTO " + family.table + " (rowid) SELECT i FROM s; " +
                               "ALTER TABLE " + family.table + " ADD COLUMN " + family.column +
                               " TEXT DEFAULT '" + words + "';"));
}

// Writes `family` with `rows` records into the backup source of the simulated device `device`.
inline void writeSwollen(const std::filesystem::path& device, const SwollenFamily& family,
                         int rows) {
    const auto file = simdev::backupSourcePath(device, family.domain, family.path);
    std::filesystem::create_directories(file.parent_path());
    writeSwollenDatabase(file, family, rows);
}

}  // namespace nimbara::test

// A reader whose database asks for more work than its size allows keeps what it read, and its
// scan step says the records were read only in part.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "backup/backup_scan_readers.h"
#include "backup/bookmark_reader.h"
#include "backup/calendar_reader.h"
#include "backup/call_history_reader.h"
#include "backup/contact_reader.h"
#include "backup/message_reader.h"
#include "backup/record_notifications.h"
#include "backup_calls.h"
#include "backup_messages.h"
#include "busy_address_book.h"
#include "crafted_address_book.h"
#include "platform/notification_center.h"
#include "record_backup_fixture.h"
#include "swollen_records.h"
#include "test_support.h"

namespace {

using namespace nimbara::backup;

// People whose note is a generated column: a few bytes stored, 100,000 characters read each.
void writeSwollenAddressBook(const std::filesystem::path& file, int people) {
    nimbara::test::SqlFixture db(file);
    db.exec(
        "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY, First TEXT, Last TEXT, Middle TEXT, "
        "FirstPhonetic TEXT, MiddlePhonetic TEXT, Organization TEXT, Department TEXT, Note TEXT "
        "GENERATED ALWAYS AS (hex(zeroblob(50000))) VIRTUAL, Birthday TEXT, JobTitle TEXT, "
        "Nickname TEXT, Prefix TEXT, Suffix TEXT, DisplayName TEXT, CreationDate INTEGER);"
        "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property "
        "INTEGER, identifier INTEGER, label INTEGER, value TEXT);"
        "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " +
        std::to_string(people) + ") INSERT INTO ABPerson (First) SELECT 'Person ' || i FROM s;");
}

// Each reader keeps the records read before the budget ran out, and its step says the read was
// partial; the same family of a few records reads whole.
TEST(ReadInPartTest, ARecordDatabaseThatSwellsAsItIsReadIsReadInPart) {
    using Write = std::function<void(const std::filesystem::path&, int)>;
    const auto swollen = [](const nimbara::test::SwollenFamily& family) -> Write {
        return [&family](const std::filesystem::path& dir, int rows) {
            nimbara::test::writeSwollenDatabase(
                dir / DatabaseSource{family.domain, family.path}.key(), family, rows);
        };
    };
    const struct {
        const char* name;
        Write write;
        int rows;
        ScanStepRunner (*runner)(const std::shared_ptr<BackupScanRecords>&);
        const char* posted;
        bool inPart;
    } rows[] = {
        {"one person per number",
         [](const std::filesystem::path& dir, int people) {
             nimbara::test::writeAddressBook(dir / kAddressBookKey, people, 4900, false);
         },
         1000, contactStepRunner, kScanContactInfo, false},
        {"generated notes",
         [](const std::filesystem::path& dir, int people) {
             writeSwollenAddressBook(dir / kAddressBookKey, people);
         },
         1000, contactStepRunner, kScanContactInfo, true},
        {"a few events", swollen(nimbara::test::kSwollenCalendar), 10, calenderStepRunner,
         kScanCalenderInfo, false},
        {"events", swollen(nimbara::test::kSwollenCalendar), 300, calenderStepRunner,
         kScanCalenderInfo, true},
        {"calls", swollen(nimbara::test::kSwollenCalls), 300, callHistoryStepRunner,
         kScanCallHistoryInfo, true},
        {"bookmarks", swollen(nimbara::test::kSwollenBookmarks), 300, bookMarkStepRunner,
         kScanBookMarkInfo, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        nimbara::test::TempDir dir;
        row.write(dir.path(), row.rows);
        nimbara::NotificationCenter center;
        int posted = 0;
        const auto token =
            center.addObserver(row.posted, [&posted](const nimbara::Notification&) { ++posted; });
        std::atomic<bool> stop{false};
        const ScanStepContext context(QString::fromStdString(dir.path().string()), stop, center,
                                      [](int) {});
        const ScanStepReport report = row.runner(std::make_shared<BackupScanRecords>())(context);
        EXPECT_EQ(report.outcome, ScanStepOutcome::Done);
        EXPECT_EQ(report.readInPart, row.inPart);
        EXPECT_GT(posted, 0);
        EXPECT_EQ(posted < row.rows, row.inPart) << posted;
    }
}

// A backup of `book` with calls and messages to `book`'s addresses, `records` of each.
std::filesystem::path writeBusyBackup(nimbara::test::RecordBackup& backup,
                                      const nimbara::simdev::BusyAddressBook& book, int records) {
    std::vector<nimbara::simdev::BackupCall> calls;
    std::vector<nimbara::simdev::BackupMessage> messages;
    for (int i = 0; i < records; ++i) {
        const std::string& address =
            book.addresses[static_cast<std::size_t>(i) % book.addresses.size()];
        calls.push_back({address, 1'600'000'000 + i * 60, double(i % 7), i % 2 == 0});
        messages.push_back({address, "Message " + std::to_string(i), i % 3 == 0});
        messages.back().unixTime = 1'600'000'000 + i * 60;
    }
    nimbara::simdev::addBackupAddressBook(backup.builder(), book.people);
    nimbara::simdev::addBackupCallHistory(backup.builder(), calls);
    nimbara::simdev::addBackupMessages(backup.builder(), messages);
    return backup.write();
}

// An address book of thousands of people with calls and messages over hundreds of addresses in
// every form: every call and every message is listed, each named as its address's owner.
TEST(ReadInPartTest, ABusyAddressBookNamesEveryCallAndMessageInFull) {
    const auto book = nimbara::simdev::busyAddressBook(2500, 600);
    std::map<QString, QString> owner;
    for (std::size_t i = 0; i < book.addresses.size(); ++i) {
        owner[QString::fromStdString(book.addresses[i])] = QString::fromStdString(book.names[i]);
    }
    nimbara::test::RecordBackup backup;
    const std::string folder = writeBusyBackup(backup, book, 3000).string();
    nimbara::NotificationCenter quiet;
    const ContactList contacts = scanContactThread(folder, &quiet).contacts;
    ASSERT_EQ(contacts.size(), 2500u);

    const CallHistoryReadResult calls = scanCallHistoryThread(folder, contacts, &quiet);
    EXPECT_FALSE(calls.readInPart);
    EXPECT_FALSE(calls.namesInPart);
    ASSERT_EQ(calls.records.size(), 3000u);
    for (const auto& call : calls.records) {
        ASSERT_EQ(call->callName(), owner.at(call->callPhone())) << call->callPhone().toStdString();
    }
    nimbara::test::Posted posted(quiet, {kScanMessageInfo});
    MessageScanInputs inputs;
    inputs.contacts = contacts;
    const MessageReadResult messages = scanMessageThread(folder, &quiet, inputs);
    EXPECT_FALSE(messages.readInPart);
    EXPECT_FALSE(messages.namesInPart);
    const auto listed = posted.objects<std::shared_ptr<PRMessageNode>>(kScanMessageInfo);
    ASSERT_EQ(listed.size(), 3000u);
    for (const auto& message : listed) {
        ASSERT_EQ(message->messageName(), owner.at(message->messagePhone()))
            << message->messagePhone().toStdString();
    }
}

// A crafted address book whose numbers all end in the same seven digits spends its own budget:
// the calls and messages are all listed, some without a name, and each step says so, naming the
// address book.
TEST(ReadInPartTest, AnAddressBookCrowdingOneKeyLeavesNamesOutNotRecords) {
    nimbara::simdev::BusyAddressBook book;
    for (int i = 0; i < 3000; ++i) {
        nimbara::simdev::BackupContact person;
        person.first = "Person " + std::to_string(i);
        person.phones.push_back("1" + std::to_string(100000 + i) + "5551234");
        book.people.push_back(person);
        book.addresses.push_back("2" + std::to_string(105000 + i) + "5551234");
    }
    nimbara::test::RecordBackup backup;
    const auto folder = writeBusyBackup(backup, book, 3000);
    nimbara::NotificationCenter quiet;
    auto records = std::make_shared<BackupScanRecords>();
    records->setContacts(scanContactThread(folder.string(), &quiet).contacts);
    const struct {
        const char* name;
        ScanStepRunner (*runner)(const std::shared_ptr<BackupScanRecords>&);
        const char* posted;
    } steps[] = {{"calls", callHistoryStepRunner, kScanCallHistoryInfo},
                 {"messages", messageStepRunner, kScanMessageInfo}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        nimbara::test::Posted posted(quiet, {step.posted});
        const ScanStepReport report = nimbara::test::runStep(step.runner(records), folder, quiet);
        EXPECT_EQ(report.outcome, ScanStepOutcome::Done);
        EXPECT_FALSE(report.readInPart);
        EXPECT_TRUE(report.namesInPart);
        EXPECT_EQ(posted.seen.size(), 3000u);
    }
}

}  // namespace

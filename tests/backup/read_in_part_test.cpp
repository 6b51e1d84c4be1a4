// A reader whose database asks for more work than its size allows keeps what it read, and its
// scan step says the records were read only in part.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "backup/backup_scan_readers.h"
#include "backup/contact_reader.h"
#include "crafted_address_book.h"
#include "platform/notification_center.h"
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

TEST(ReadInPartTest, AnAddressBookThatSwellsAsItIsReadIsReadInPart) {
    for (const bool swollen : {false, true}) {
        SCOPED_TRACE(swollen ? "generated notes" : "one person per number");
        nimbara::test::TempDir dir;
        if (swollen) {
            writeSwollenAddressBook(dir / kAddressBookKey, 1000);
        } else {
            nimbara::test::writeAddressBook(dir / kAddressBookKey, 1000, 4900, false);
        }
        nimbara::NotificationCenter center;
        std::atomic<bool> stop{false};
        const ScanStepContext context(QString::fromStdString(dir.path().string()), stop, center,
                                      [](int) {});
        auto records = std::make_shared<BackupScanRecords>();
        const ScanStepReport report = contactStepRunner(records)(context);
        EXPECT_EQ(report.outcome, ScanStepOutcome::Done);
        EXPECT_EQ(report.readInPart, swollen);
        const ContactList contacts = records->contacts();
        ASSERT_FALSE(contacts.empty());
        EXPECT_EQ(contacts.size() < 1000u, swollen);
        EXPECT_EQ(contacts.front()->contactName().contains(QLatin1String("Person")), true);
    }
}

}  // namespace

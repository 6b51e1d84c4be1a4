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

TEST(ReadInPartTest, AnAddressBookWhoseJoinMultipliesIsReadInPart) {
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared ROWID" : "one person per number");
        nimbara::test::TempDir dir;
        nimbara::test::writeAddressBook(dir / kAddressBookKey, 1000, 4900, shared);
        nimbara::NotificationCenter center;
        std::atomic<bool> stop{false};
        const ScanStepContext context(QString::fromStdString(dir.path().string()), stop, center,
                                      [](int) {});
        auto records = std::make_shared<BackupScanRecords>();
        const ScanStepReport report = contactStepRunner(records)(context);
        EXPECT_EQ(report.outcome, ScanStepOutcome::Done);
        EXPECT_EQ(report.readInPart, shared);
        const ContactList contacts = records->contacts();
        ASSERT_EQ(contacts.size(), shared ? 1u : 1000u);
        EXPECT_TRUE(contacts.front()->contactPhone().contains(QLatin1String("+1 415 555 1000")));
    }
}

}  // namespace

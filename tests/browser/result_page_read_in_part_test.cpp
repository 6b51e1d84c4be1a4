// The result page's quiet line for records read only in part: what may be missing and the file
// that could not be read in full, in plain words, wrapped within the window at its smallest size.
#include <gtest/gtest.h>

#include <QLabel>

#include "../app/app_test_support.h"
#include "backup/pr_ios_device_node.h"
#include "browser/pages/pr_result_view_controller.h"
#include "event_loop.h"
#include "fake_page_host.h"
#include "test_support.h"

namespace {

using namespace nimbara::backup;

// A step that reports what it is given, without reading anything.
ScanStepRunner reporting(ScanStepOutcome outcome, bool readInPart, bool namesInPart = false) {
    return [outcome, readInPart, namesInPart](const ScanStepContext&) {
        ScanStepReport report{outcome, QString()};
        report.readInPart = readInPart;
        report.namesInPart = namesInPart;
        return report;
    };
}

TEST(ResultPageReadInPartTest, TheStatusLineSaysWhatMayBeMissingAndNamesTheFile) {
    nimbara::test::ensureApplication();
    nimbara::test::TempDir dir;
    QWidget window;
    window.resize(1080, 660);
    nimbara::test::FakePageHost host;
    PRResultViewController page(host);
    page.showView(&window);
    window.show();
    auto node = std::make_shared<PRIOSDeviceNode>();
    node->setStrDeviceName(QStringLiteral("Phone"));
    node->setBackUpFilePath(QString::fromStdString(dir.path().string()));
    const struct {
        const char* what;
        bool contacts, messages, deletedMessages, notesStopped, messageNames;
        const char* shown;  // null: the line is hidden
    } rows[] = {
        {"read whole", false, false, false, false, false, nullptr},
        {"a reader and a deleted-record step", true, false, true, false, false,
         "Some contacts may be missing: the address book could not be read in full.\nSome "
         "deleted messages may be missing: the message database could not be read in full."},
        {"a stopped step is no partial read", false, true, false, true, false,
         "Some messages may be missing: the message database could not be read in full."},
        {"names left out by the address book", false, false, false, false, true,
         "Some names may be missing: the address book could not be read in full."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        page.setPlanMaker([&row](const std::shared_ptr<BackupScanRecords>&) {
            BackupScanPlan plan = BackupScanPlan::standard();
            plan.setRunner(ScanStepKind::Contacts, reporting(ScanStepOutcome::Done, row.contacts));
            plan.setRunner(ScanStepKind::Messages,
                           reporting(ScanStepOutcome::Done, row.messages, row.messageNames));
            plan.append({ScanStepKind::Messages, QStringLiteral("Deleted messages"), -1,
                         reporting(ScanStepOutcome::Done, row.deletedMessages)});
            plan.append(
                {ScanStepKind::Notes, QStringLiteral("Deleted notes"), -1,
                 reporting(row.notesStopped ? ScanStepOutcome::Stopped : ScanStepOutcome::Done,
                           row.notesStopped)});
            return plan;
        });
        page.scanBackup(node, 0);
        ASSERT_TRUE(nimbara::test::pumpUntil([&page] { return page.scanFinished(); }, 15000));
        const QLabel* line = page.readInPartNoticelab;
        if (row.shown == nullptr) {
            EXPECT_TRUE(line->isHidden());
            continue;
        }
        EXPECT_FALSE(line->isHidden());
        EXPECT_EQ(line->text().toStdString(), row.shown);
        // Wrapped inside the window at its smallest size, every line of it shown.
        EXPECT_LE(line->mapTo(&window, QPoint(line->width(), 0)).x(), window.width());
        EXPECT_GE(line->height(), line->heightForWidth(line->width()));
    }
}

}  // namespace

// The pages that say "The device was disconnected." when the device goes while the question before
// their backup shows go on saying it while it is away, and take it back once it is listed again.
#include <QDialog>
#include <QLabel>

#include <filesystem>
#include <functional>
#include <string>

#include "backup_page_fixture.h"
#include "privacy/pages/pr_privacy_controller.h"
#include "transfer/pages/pr_one_copy_view_controller.h"
#include "transfer/pages/pr_tansfer_view_controller.h"

namespace nimbara::test {
namespace {

class DeviceGoneLineTest : public BackupToolPageTest {};

TEST_F(DeviceGoneLineTest, TheLineGoesOnlyWhenTheDeviceIsListedAgain) {
    QWidget boxes[3];
    PROneCopyViewController copy(host_);
    PRTansferViewController transfer(host_);
    PRPrivacyController privacy(host_);
    const struct {
        const char* page;
        std::function<void(int)> ask;
        std::function<QString()> said;
    } rows[] = {
        {"quick copy",
         [&](int index) {
             copy.showView(&boxes[0]);
             copy.setCopyIndex(index);
             copy.StartOneCopyAction();
         },
         [&] { return copy.statusText(); }},
        {"contacts",
         [&](int index) {
             transfer.showView(&boxes[1]);
             transfer.showContact(index);
         },
         [&] { return transfer.statusText(); }},
        {"privacy scan",
         [&](int index) {
             privacy.showView(&boxes[2]);
             privacy.setDeviceIndex(index, {});
             privacy.StartPrivacyClean();
         },
         [&] {
             return privacy.findoffWindow->isHidden() ? QString() : privacy.showErrorlab->text();
         }},
    };
    char name = 'a';
    for (const auto& row : rows) {
        SCOPED_TRACE(row.page);
        const std::string udid(40, name++);
        const std::string dir = makeBackupDevice(udid, "Phone");
        host_.device.reset();
        ASSERT_GE(attach(dir), 0);
        std::filesystem::create_directories(backupOf(udid));  // a backup to ask about
        {
            Alerts::ScopedHandler unplug([&](QWidget*, const Alerts::Question& q) {
                library_->detach(dir);
                EXPECT_TRUE(pumpUntil([&] { return q.dismissal && q.dismissal->dismissed(); }));
                return Alerts::Answer::Alternate;
            });
            row.ask(host_.device->deviceIndex());
        }
        pumpEvents(20);
        EXPECT_EQ(row.said(), "The device was disconnected.");  // still away
        ASSERT_GE(attach(dir), 0);
        EXPECT_TRUE(pumpUntil([&] { return row.said().isEmpty(); })) << row.said().toStdString();
    }
}

}  // namespace
}  // namespace nimbara::test

// A backup reached through a symbolic link (the backup root moved to another disk and linked
// back, a linked backup folder, a linked folder above the root) is read as its target: the same
// files, photos and attachments as through its real path. A link inside the backup stays refused.
#include <gtest/gtest.h>

#include <QString>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backup/backup_folder.h"
#include "backup/backup_scan_readers.h"
#include "backup/pr_message_node.h"
#include "backup/record_notifications.h"
#include "backup/writers/attachment_copy.h"
#include "backup_writer.h"
#include "platform/notification_center.h"
#include "scan_posts.h"
#include "sim_device_builder.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace nimbara::backup;
using nimbara::Notification;
using nimbara::NotificationCenter;
using nimbara::test::TempDir;

// What the browser shows of one scan: its stored files, its photos and videos with their bytes,
// and the export of a message's picture attachment.
struct Seen {
    std::size_t files = 0;
    std::size_t photos = 0;
    std::string exported;  // the copy's bytes, or why there is none
};

Seen scanAndExport(const fs::path& folder, const fs::path& exportTo) {
    NotificationCenter center;
    nimbara::test::ScanPosts posts(center);
    std::shared_ptr<PRMessageNode> picture;
    auto token = center.addObserver(kScanMessageInfo, [&picture](const Notification& n) {
        auto message = n.objectAs<std::shared_ptr<PRMessageNode>>();
        if (message && message->attachType() == QStringLiteral("Image")) {
            picture = message;
        }
    });
    nimbara::test::runWiredScan(folder, center, std::make_shared<BackupScanRecords>());
    Seen seen;
    for (const auto& entry : posts.entries) {
        seen.files += entry && entry->isFileEntry() && entry->isStored();
    }
    for (const auto& photo : posts.photos) {
        seen.photos += photo && photo->fileSizeNumber() > 0;
    }
    if (!picture) {
        seen.exported = "no picture attachment";
        return seen;
    }
    fs::create_directories(exportTo);
    const auto copy =
        copyMessageAttachment(BackupFolder::open(folder.string()), *picture, exportTo);
    if (!copy || !copy->ok) {
        seen.exported = copy ? copy->error : "no copy";
        return seen;
    }
    seen.exported = nimbara::test::readText(copy->path);
    return seen;
}

struct LinkRow {
    const char* name;
    // Makes the links below `tmp` and gives the backup folder to open; `real` is the backup
    // folder, in "disk/Backup/<UDID>".
    fs::path (*place)(const fs::path& tmp, const fs::path& real);
    bool readWhole;  // else the linked file inside the backup is refused
};

const LinkRow kLinkRows[] = {
    {"the backup root a link",
     [](const fs::path& tmp, const fs::path& real) {
         fs::create_directories(tmp / "home");
         fs::create_directory_symlink(real.parent_path(), tmp / "home" / "Backup");
         return tmp / "home" / "Backup" / real.filename();
     },
     true},
    {"the backup folder a link",
     [](const fs::path& tmp, const fs::path& real) {
         fs::create_directory_symlink(real, tmp / "linked-backup");
         return tmp / "linked-backup";
     },
     true},
    {"a folder above the root a link",
     [](const fs::path& tmp, const fs::path& real) {
         fs::create_directory_symlink(real.parent_path().parent_path(), tmp / "mnt");
         return tmp / "mnt" / "Backup" / real.filename();
     },
     true},
    // Last: it changes the backup.
    {"a stored file a link inside the backup",
     [](const fs::path& tmp, const fs::path& real) {
         // Every picture (the attachment's too) moved out and linked back.
         for (const auto& shard : fs::directory_iterator(real)) {
             if (!shard.is_directory()) {
                 continue;
             }
             for (const auto& file : fs::directory_iterator(shard.path())) {
                 const std::string head = nimbara::test::readText(file.path()).substr(0, 3);
                 if (head == "\xFF\xD8\xFF" || head == "\x89PN") {
                     const fs::path moved = tmp / file.path().filename();
                     fs::rename(file.path(), moved);
                     fs::create_symlink(moved, file.path());
                 }
             }
         }
         return real;
     },
     false},
};

TEST(LinkedBackupTest, ABackupReachedThroughALinkIsReadAsItsTarget) {
    TempDir tmp;
    std::string error;
    ASSERT_TRUE(nimbara::simdev::makeDemoDevice(tmp / "demo", &error)) << error;
    nimbara::simdev::BackupOptions options;
    options.iosVersionOverride = "12.4";
    const auto written =
        nimbara::simdev::writeBackup(tmp / "demo", tmp / "disk" / "Backup", options);
    ASSERT_TRUE(written.ok) << written.error;
    const Seen direct = scanAndExport(written.folder, tmp / "export-direct");
    ASSERT_GT(direct.files, 0u);
    ASSERT_GT(direct.photos, 0u);
    ASSERT_EQ(direct.exported.substr(0, 3), "\xFF\xD8\xFF") << direct.exported;

    for (const LinkRow& row : kLinkRows) {
        SCOPED_TRACE(row.name);
        TempDir place;
        const fs::path folder = row.place(place.path(), written.folder);
        const Seen seen = scanAndExport(folder, place.path() / "export");
        if (row.readWhole) {
            EXPECT_EQ(seen.files, direct.files);
            EXPECT_EQ(seen.photos, direct.photos);
            EXPECT_TRUE(seen.exported == direct.exported) << seen.exported.substr(0, 200);
        } else {
            EXPECT_LT(seen.photos, direct.photos);
            EXPECT_NE(seen.exported.find("link"), std::string::npos) << seen.exported;
        }
    }
}

}  // namespace

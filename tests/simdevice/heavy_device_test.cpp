// The heavy user's device: one seed, one backup and one truth, byte for byte; sizes it cannot make
// and folders holding something else are refused before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "../backup/backup_snapshot.h"
#include "heavy_device.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using nimbara::simdev::HeavyProfile;
using nimbara::test::folderSnapshot;
using nimbara::test::readText;

HeavyProfile tinyProfile() {
    HeavyProfile p;
    p.contacts = 20;
    p.messages = 300;
    p.chats = 16;
    p.groups = 2;
    p.groupMembersMin = 3;
    p.groupMembersMax = 5;
    p.attachments = 20;
    p.calls = 40;
    p.notes = 4;
    p.events = 6;
    p.bookmarks = 12;
    p.photos = 5;
    return p;
}

TEST(HeavyDeviceTest, OneSeedWritesOneBackupAndOneTruth) {
    nimbara::test::TempDir tmp;
    HeavyProfile profile = tinyProfile();
    const auto first = nimbara::simdev::writeHeavyBackup(tmp / "first", profile);
    const auto again = nimbara::simdev::writeHeavyBackup(tmp / "again", profile);
    EXPECT_EQ(readText(first.truthFile), readText(again.truthFile));
    EXPECT_EQ(folderSnapshot(first.device / "backup-source"),
              folderSnapshot(again.device / "backup-source"));
    EXPECT_TRUE(fs::is_regular_file(first.backup / "Manifest.db"));
    // Written again over itself, the folder holds the same.
    const auto over = nimbara::simdev::writeHeavyBackup(tmp / "first", profile);
    EXPECT_EQ(readText(over.truthFile), readText(again.truthFile));
    profile.seed = 53;
    const auto other = nimbara::simdev::writeHeavyBackup(tmp / "other", profile);
    EXPECT_NE(readText(other.truthFile), readText(first.truthFile));
}

TEST(HeavyDeviceTest, RefusesWhatItCannotMakeBeforeWritingAnything) {
    nimbara::test::TempDir tmp;
    const struct {
        const char* what;
        void (*change)(HeavyProfile&);
    } rows[] = {
        {"a negative size", [](HeavyProfile& p) { p.calls = -1; }},
        {"a size past the largest", [](HeavyProfile& p) { p.messages = 10'000'001; }},
        {"too few contacts for the traps", [](HeavyProfile& p) { p.contacts = 7; }},
        {"more contacts than names", [](HeavyProfile& p) { p.contacts = 1'000'000; }},
        {"too few chats besides the groups", [](HeavyProfile& p) { p.chats = p.groups + 9; }},
        {"fewer messages than chats", [](HeavyProfile& p) { p.messages = p.chats - 1; }},
        {"more attachments than messages", [](HeavyProfile& p) { p.attachments = p.messages + 1; }},
        {"groups of one", [](HeavyProfile& p) { p.groupMembersMin = 1; }},
        {"the fewest members more than the most",
         [](HeavyProfile& p) { p.groupMembersMin = p.groupMembersMax + 1; }},
    };
    for (const auto& row : rows) {
        HeavyProfile profile = tinyProfile();
        row.change(profile);
        EXPECT_FALSE(nimbara::simdev::heavyProfileProblem(profile).empty()) << row.what;
        EXPECT_THROW(nimbara::simdev::writeHeavyBackup(tmp / "refused", profile),
                     std::invalid_argument)
            << row.what;
        EXPECT_FALSE(fs::exists(tmp / "refused")) << row.what;
    }
    // A folder holding anything but an earlier heavy backup is left as it is.
    nimbara::test::writeText(tmp / "taken" / "thesis.txt", "chapter one");
    EXPECT_THROW(nimbara::simdev::writeHeavyBackup(tmp / "taken", tinyProfile()),
                 std::runtime_error);
    EXPECT_EQ(folderSnapshot(tmp / "taken").size(), 1u);
}

}  // namespace

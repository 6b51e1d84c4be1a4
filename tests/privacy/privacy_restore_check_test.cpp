// The check after a restore: the removed records of each kind are found in a backup that still
// holds them and missed in one that was cleaned; a read-back that could not be read confirms
// nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "privacy/privacy_clean_selection.h"
#include "privacy/privacy_cleaner.h"
#include "privacy/privacy_manifest_update.h"
#include "privacy/privacy_restore_check.h"
#include "privacy/privacy_working_copy.h"
#include "privacy_clean_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace nimbara::privacy;

using Pick = std::function<bool(const PRPrivacyNode&)>;

// Ticks the first record `which` picks, and gives it.
const PRPrivacyNode* tickFirst(
    const PrivacyList& list, const Pick& which = [](const PRPrivacyNode&) { return true; }) {
    for (const auto& node : list) {
        if (which(*node)) {
            node->setBSelected(true);
            return node.get();
        }
    }
    ADD_FAILURE() << "no such record";
    return nullptr;
}

bool fromDatabase(const PRPrivacyNode& n) {
    return n.recordSource()->format == PrivacyFileFormat::Sqlite;
}
bool inArray(const PRPrivacyNode& n) {
    return !n.recordSource()->listKey.empty();
}

TEST(PrivacyRestoreCheck, EachKindIsFoundWhereItStaysAndMissedWhereItWent) {
    using S = PrivacyScanResult;
    using C = PrivacyCleanCounts;
    struct Row {
        const char* kind;
        std::function<void(S&)> tick;
        std::size_t C::*counted;
    } rows[] = {
        {"message", [](S& s) { s.messages.messages.at(2)->setBSelected(true); }, &C::messages},
        {"contact", [](S& s) { s.contacts.records.at(1)->setBSelected(true); }, &C::contacts},
        {"call", [](S& s) { s.calls.records.at(3)->setBSelected(true); }, &C::calls},
        {"note", [](S& s) { s.notes.records.at(0)->setBSelected(true); }, &C::notes},
        {"history row", [](S& s) { tickFirst(s.safariBroswerHistoryArray, fromDatabase); },
         &C::historyEntries},
        {"history list entry",
         [](S& s) { tickFirst(s.safariBroswerHistoryArray, std::not_fn(fromDatabase)); },
         &C::historyEntries},
        {"cookie", [](S& s) { tickFirst(s.safariSearchHistoryArray); }, &C::cookies},
        {"listed network", [](S& s) { tickFirst(s.wifiConnectArray, inArray); }, &C::wifiNetworks},
        {"known network", [](S& s) { tickFirst(s.wifiConnectArray, std::not_fn(inArray)); },
         &C::wifiNetworks},
        {"web cache file", [](S& s) { tickFirst(s.files.safariWebCacheArray); }, &C::emptiedFiles},
        {"attachment file", [](S& s) { tickFirst(s.files.messageAttachmentArray); },
         &C::emptiedFiles},
        {"photo position", [](S& s) { tickFirst(s.gpsLocationArray); }, &C::photoPositions},
    };
    nimbara::test::PrivacyCleanBackup backup;
    const fs::path folder = backup.write(false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        PrivacyScanResult scan = readPrivacyBackup(folder.string());
        nimbara::test::untickAll(scan);
        row.tick(scan);
        const PrivacyCleanSelection removed = snapshotPrivacySelection(scan);

        // The device wrote nothing: every removed record is still there, and nothing else is
        // counted.
        const RestoreCheck unchanged = checkRemovedRecords(removed, scan);
        EXPECT_FALSE(unchanged.confirmed());
        EXPECT_TRUE(unchanged.unread.isEmpty()) << unchanged.unread.join(", ").toStdString();
        PrivacyCleanCounts only;
        only.*row.counted = 1;
        EXPECT_EQ(privacyCountsText(unchanged.stillThere), privacyCountsText(only));

        // The cleaned backup, as a device that took the restore gives it back.
        WorkingCopyResult made = PrivacyWorkingCopy::create(folder.string());
        ASSERT_TRUE(made.copy) << made.error;
        ASSERT_TRUE(cleanPrivacyWorkingCopy(*made.copy, removed).ok);
        const RestoreCheck cleaned =
            checkRemovedRecords(removed, readPrivacyBackup(made.copy->path().string()));
        EXPECT_TRUE(cleaned.confirmed()) << privacyCountsText(cleaned.stillThere).toStdString()
                                         << cleaned.unread.join(", ").toStdString();

        // A read-back that is not a backup, or whose reader of the kind failed, confirms nothing.
        const PrivacyScanResult nothing;
        EXPECT_FALSE(checkRemovedRecords(removed, nothing).confirmed());
        PrivacyScanResult broken = readPrivacyBackup(made.copy->path().string());
        for (PrivacyReadReport& report : broken.reports) {
            report.fail("damaged");
        }
        EXPECT_FALSE(checkRemovedRecords(removed, broken).unread.isEmpty());
    }
}

TEST(PrivacyRestoreCheck, OnlyTheDatabaseTheRowsWereRemovedFromConfirmsTheirRemoval) {
    struct Row {
        const char* readBackFrom;
        std::function<void(PrivacySource&)> move;  // null: no messages database read back
        bool confirmed;
    } rows[] = {
        {"the cleaned file", [](PrivacySource&) {}, true},
        {"the same name in another domain",
         [](PrivacySource& s) {
             s.domain = "AppDomain-com.example.chat";
             s.fileKey.assign(40, 'e');
         },
         false},
        {"the same key in another domain",
         [](PrivacySource& s) { s.domain = "AppDomain-com.example.chat"; }, false},
        {"another database of the same domain, its key unknown",
         [](PrivacySource& s) {
             s.relativePath = "Library/SMS/sms-archive.db";
             s.fileKey.clear();
         },
         false},
        {"no file", nullptr, false},
    };
    nimbara::test::PrivacyCleanBackup backup;
    PrivacyScanResult scan = readPrivacyBackup(backup.write(false).string());
    nimbara::test::untickAll(scan);
    scan.messages.messages.at(2)->setBSelected(true);
    const PrivacyCleanSelection removed = snapshotPrivacySelection(scan);
    WorkingCopyResult made = PrivacyWorkingCopy::create(scan.backupFolder);
    ASSERT_TRUE(made.copy) << made.error;
    ASSERT_TRUE(cleanPrivacyWorkingCopy(*made.copy, removed).ok);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.readBackFrom);
        PrivacyScanResult readBack = readPrivacyBackup(made.copy->path().string());
        ASSERT_TRUE(readBack.messages.source);
        if (row.move) {
            PrivacySource moved = *readBack.messages.source;
            row.move(moved);
            readBack.messages.source = std::make_shared<const PrivacySource>(moved);
        } else {
            readBack.messages.source = nullptr;
            readBack.messages.messages.clear();
            for (PrivacyReadReport& report : readBack.reports) {
                report.found = report.found && report.family != "messages";
            }
        }
        const RestoreCheck check = checkRemovedRecords(removed, readBack);
        EXPECT_EQ(check.confirmed(), row.confirmed) << check.unread.join(", ").toStdString();
        EXPECT_EQ(check.unread.contains("messages"), !row.confirmed);
    }
}

// Two domains may hold a file at one path (the browser's history and cookies in its own domain
// and the home one, attachments and photos in two media domains). Removing a record from one
// file leaves the other's copy where it was, and that copy is not taken for the removed record.
TEST(PrivacyRestoreCheck, ACopyInAnotherDomainAtTheSamePathIsAnotherFile) {
    using S = PrivacyScanResult;
    const std::string safari = "AppDomain-com.apple.mobilesafari";
    const auto any = [](const PRPrivacyNode&) { return true; };
    struct Row {
        const char* kind;
        std::string from, to, path;
        std::function<PrivacyList&(S&)> list;
        Pick pick;
    } rows[] = {
        {"history row", safari, "HomeDomain", "Library/Safari/History.db",
         [](S& s) -> PrivacyList& { return s.safariBroswerHistoryArray; }, fromDatabase},
        {"history list entry", safari, "HomeDomain", "Library/Safari/History.plist",
         [](S& s) -> PrivacyList& { return s.safariBroswerHistoryArray; },
         std::not_fn(fromDatabase)},
        {"cookie", "HomeDomain", safari, "Library/Cookies/Cookies.binarycookies",
         [](S& s) -> PrivacyList& { return s.safariSearchHistoryArray; }, any},
        {"attachment file", "MediaDomain", "HomeDomain", "Library/SMS/Attachments",
         [](S& s) -> PrivacyList& { return s.files.messageAttachmentArray; }, any},
        {"photo position", "CameraRollDomain", "MediaDomain", "Media/DCIM/100APPLE/IMG_0001.JPG",
         [](S& s) -> PrivacyList& { return s.gpsLocationArray; }, any},
    };
    nimbara::test::PrivacyCleanBackup backup;
    const fs::path device = backup.builder().dir();
    for (const Row& row : rows) {
        for (const std::string suffix : {"", "-wal"}) {
            const fs::path from =
                nimbara::simdev::backupSourcePath(device, row.from, row.path + suffix);
            const fs::path to =
                nimbara::simdev::backupSourcePath(device, row.to, row.path + suffix);
            if (fs::exists(from)) {
                fs::create_directories(to.parent_path());
                fs::copy(from, to, fs::copy_options::recursive);
            }
        }
    }
    const fs::path folder = backup.write(false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        PrivacyScanResult scan = readPrivacyBackup(folder.string());
        nimbara::test::untickAll(scan);
        const PRPrivacyNode* ticked = tickFirst(row.list(scan), [&row](const PRPrivacyNode& n) {
            return n.recordSource()->domain == row.from && row.pick(n);
        });
        ASSERT_TRUE(ticked);
        const PrivacySource cleanedFile = *ticked->recordSource();
        const PrivacyCleanSelection removed = snapshotPrivacySelection(scan);
        WorkingCopyResult made = PrivacyWorkingCopy::create(folder.string());
        ASSERT_TRUE(made.copy) << made.error;
        // The clean's own look at the copy before a restore is the same check.
        EXPECT_TRUE(cleanPrivacyWorkingCopy(*made.copy, removed).ok);
        PrivacyScanResult readBack = readPrivacyBackup(made.copy->path().string());
        const RestoreCheck check = checkRemovedRecords(removed, readBack);
        EXPECT_TRUE(check.confirmed()) << privacyCountsText(check.stillThere).toStdString()
                                       << check.unread.join(", ").toStdString();
        // The other domain's copy still holds the record: named as the cleaned file, it is found.
        for (const auto& node : row.list(readBack)) {
            PrivacySource file = *node->recordSource();
            if (file.domain == row.to && file.relativePath == cleanedFile.relativePath) {
                file.domain = cleanedFile.domain;
                file.fileKey = cleanedFile.fileKey;
                node->setRecordSource(std::make_shared<const PrivacySource>(file));
            }
        }
        EXPECT_FALSE(checkRemovedRecords(removed, readBack).confirmed());
    }
}

// What a cleaned copy is held to: the scan's records of a kind, each row once, counted only when
// the scan read the kind to its end.
TEST(PrivacyRestoreCheck, AKindIsCountedByItsRowsOnlyWhenReadToItsEnd) {
    struct Row {
        const char* messagesRead;
        std::function<void(PrivacyReadReport&)> report;
        bool counted;
    } rows[] = {
        {"to their end", [](PrivacyReadReport&) {}, true},
        {"with a failure", [](PrivacyReadReport& r) { r.fail("damaged"); }, false},
        {"in part", [](PrivacyReadReport& r) { r.readInPart = true; }, false},
    };
    nimbara::test::PrivacyCleanBackup backup;
    const PrivacyScanResult read = readPrivacyBackup(backup.write(false).string());
    const std::size_t messages = read.messages.messages.size();
    ASSERT_EQ(messages, 20u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.messagesRead);
        PrivacyScanResult scan = read;
        for (PrivacyReadReport& report : scan.reports) {
            if (report.family == "messages") {
                row.report(report);
            }
        }
        // A message shown twice is one row; one without a key counts on its own.
        scan.messages.messages.push_back(scan.messages.messages.front());
        scan.messages.messages.push_back(std::make_shared<PRMessageNode>());
        const PrivacyCleanCounts listed = listedRecords(scan);
        EXPECT_EQ(listed.messages, row.counted ? messages + 1 : kUncounted);
        EXPECT_EQ(listed.contacts, read.contacts.records.size());
    }
}

// A file the clean removed from the list is not missing, unless a row of the cleaned copy still
// names it: then it was not the clean's to remove.
TEST(PrivacyRestoreCheck, AFileListLacksWhatAKeptRowStillNames) {
    nimbara::test::PrivacyCleanBackup backup;
    const fs::path folder = backup.write(false);
    const PrivacyScanResult scan = readPrivacyBackup(folder.string());
    for (const PrivacyList* files :
         {&scan.files.safariWebCacheArray, &scan.files.messageAttachmentArray}) {
        const PrivacySource file = *files->at(0)->recordSource();
        WorkingCopyResult made = PrivacyWorkingCopy::create(folder.string());
        ASSERT_TRUE(made.copy) << made.error;
        ManifestChanges changes;
        changes.removed(file.fileKey);
        std::string error;
        ASSERT_TRUE(made.copy->removeFile(file.storedName, error) &&
                    updateManifest(*made.copy, changes, error))
            << error;
        EXPECT_EQ(filesMissingFromList(nimbara::backup::BackupFolder::open(folder.string()),
                                       made.copy->folder(), {file.fileKey},
                                       readPrivacyBackup(made.copy->path().string()), {}, error),
                  std::optional<std::size_t>(files == &scan.files.messageAttachmentArray))
            << file.relativePath;
    }
}

}  // namespace

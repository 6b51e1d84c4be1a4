// A clean that cannot finish leaves nothing half-edited: a damaged database, too little disk
// space, a file that changed since the scan, or a cleaned copy that lacks what it should keep
// each end the clean at their step, with a message naming it; the working copy is gone and the
// original backup is byte for byte what it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "backup/shah.h"
#include "privacy/binary_cookies.h"
#include "privacy/privacy_clean_selection.h"
#include "privacy/privacy_cleaner.h"
#include "privacy/privacy_working_copy.h"
#include "privacy_clean_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace nimbara::privacy;
using nimbara::test::PrivacyCleanBackup;
using nimbara::test::storedName;

struct FailingClean {
    explicit FailingClean(bool legacy = false) : folder(backup.write(legacy)) {}

    // Scans, lets `tick` choose, and makes the working copy (with `options`).
    void prepare(const std::function<void(PrivacyScanResult&)>& tick,
                 const WorkingCopyOptions& options = {}) {
        original = nimbara::test::folderFingerprint(folder);
        scan = readPrivacyBackup(folder.string());
        nimbara::test::untickAll(scan);
        tick(scan);
        selection = snapshotPrivacySelection(scan);
        WorkingCopyResult made = PrivacyWorkingCopy::create(folder.string(), options);
        ASSERT_TRUE(made.copy) << made.error;
        copy = std::move(made.copy);
        copyPath = copy->path();
    }

    PrivacyCleanResult run() {
        PrivacyCleanOptions options;
        options.stepStarted = [this](PrivacyCleanStep step) { steps.push_back(step); };
        return cleanPrivacyWorkingCopy(*copy, selection, options);
    }

    // The clean failed at `step` and left nothing behind.
    void expectNothingLeft(const PrivacyCleanResult& result, PrivacyCleanStep step) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.failedStep, step);
        EXPECT_TRUE(result.message.contains(privacyCleanStepText(step)))
            << result.message.toStdString();
        EXPECT_EQ(steps.back(), step);
        EXPECT_EQ(copy->state(), PrivacyWorkingCopy::State::Discarded);
        EXPECT_FALSE(fs::exists(copyPath));
        EXPECT_EQ(nimbara::test::folderNames(folder.parent_path()),
                  std::vector<std::string>{folder.filename().string()});
        EXPECT_EQ(nimbara::test::folderFingerprint(folder), original);
    }

    PrivacyCleanBackup backup;
    fs::path folder;
    std::map<std::string, std::string> original;
    PrivacyScanResult scan;
    PrivacyCleanSelection selection;
    std::unique_ptr<PrivacyWorkingCopy> copy;
    fs::path copyPath;
    std::vector<PrivacyCleanStep> steps;
};

void tickFirstConversationAndContact(PrivacyScanResult& scan) {
    scan.messages.conversations.at(0)->setBSelected(true);
    scan.contacts.records.at(0)->setBSelected(true);
    scan.safariSearchHistoryArray.at(0)->setBSelected(true);
}

TEST(PrivacyCleanFailure, ADamagedDatabaseEndsTheCleanAfterEarlierEditsWithoutATrace) {
    FailingClean clean;
    clean.prepare(tickFirstConversationAndContact);
    // The address book in the working copy turns out damaged past its first page.
    const std::string book = storedName("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb");
    std::string bytes = nimbara::test::readText(clean.copyPath / book);
    ASSERT_GT(bytes.size(), 8192u);
    for (std::size_t i = 4096; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>(0xA5 ^ (i & 0xFF));
    }
    std::string error;
    ASSERT_TRUE(clean.copy->replaceFile(book, bytes, error)) << error;

    const PrivacyCleanResult result = clean.run();
    // The messages were already edited in the copy when the contacts failed.
    EXPECT_NE(std::find(clean.steps.begin(), clean.steps.end(), PrivacyCleanStep::Messages),
              clean.steps.end());
    clean.expectNothingLeft(result, PrivacyCleanStep::Contacts);
    EXPECT_EQ(result.removed.messages, 0u);
}

TEST(PrivacyCleanFailure, TooLittleDiskSpaceForTheEditsIsFoundBeforeTheFirstEdit) {
    FailingClean clean;
    WorkingCopyOptions options;
    int asked = 0;
    // Room for the copy's folders, then no room for the edits.
    options.freeSpace = [&asked](const fs::path&) {
        return std::optional<std::uint64_t>(++asked == 1 ? 1ull << 40 : 64ull * 1024 * 1024);
    };
    clean.prepare(
        [](PrivacyScanResult& scan) {
            for (const auto& c : scan.messages.conversations) {
                c->setBSelected(true);
            }
        },
        options);
    // A large address book makes the edits need more than is free.
    const std::string book = storedName("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb");
    clean.selection.contacts = KeyedRecords{
        clean.scan.contacts.source ? *clean.scan.contacts.source : PrivacySource{}, {1}};
    std::string error;
    std::string bytes = nimbara::test::readText(clean.copyPath / book);
    bytes.resize(20u * 1024 * 1024, '\0');
    ASSERT_TRUE(clean.copy->replaceFile(book, bytes, error)) << error;

    const PrivacyCleanResult result = clean.run();
    clean.expectNothingLeft(result, PrivacyCleanStep::DiskSpace);
    EXPECT_EQ(clean.steps, (std::vector<PrivacyCleanStep>{PrivacyCleanStep::CheckBackup,
                                                          PrivacyCleanStep::DiskSpace}));
}

TEST(PrivacyCleanFailure, AListThatChangedSinceTheScanIsNotEditedByGuesswork) {
    FailingClean clean(true);
    clean.prepare(tickFirstConversationAndContact);
    // The cookie file in the copy no longer holds the ticked cookie.
    const std::string cookies =
        storedName("HomeDomain", "Library/Cookies/Cookies.binarycookies", true);
    std::string error;
    ASSERT_TRUE(
        clean.copy->replaceFile(cookies,
                                writeBinaryCookies({makeCookieRecord({.url = ".other.example",
                                                                      .name = "n",
                                                                      .path = "/",
                                                                      .value = "v",
                                                                      .flags = 0,
                                                                      .expiry = 0,
                                                                      .creation = 0})}),
                                error))
        << error;
    const PrivacyCleanResult result = clean.run();
    clean.expectNothingLeft(result, PrivacyCleanStep::Cookies);
    EXPECT_NE(result.error.find("no longer"), std::string::npos) << result.error;
}

TEST(PrivacyCleanFailure, AStoredFileMissingFromTheCopyFailsItsStep) {
    FailingClean clean;
    clean.prepare(tickFirstConversationAndContact);
    std::string error;
    ASSERT_TRUE(clean.copy->removeFile(storedName("HomeDomain", "Library/SMS/sms.db"), error));
    const PrivacyCleanResult result = clean.run();
    clean.expectNothingLeft(result, PrivacyCleanStep::Messages);
    EXPECT_NE(result.error.find("missing"), std::string::npos) << result.error;
}

TEST(PrivacyCleanFailure, AWorkingCopyOfAnotherBackupIsRefused) {
    FailingClean clean;
    clean.prepare(tickFirstConversationAndContact);
    // The selection was read from another backup (another device's, say).
    clean.selection.backupFolder = clean.backup.write(true).string();
    const PrivacyCleanResult result = clean.run();
    EXPECT_EQ(clean.steps, std::vector<PrivacyCleanStep>{PrivacyCleanStep::CheckBackup});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.failedStep, PrivacyCleanStep::CheckBackup);
    EXPECT_FALSE(fs::exists(clean.copyPath));
    EXPECT_EQ(nimbara::test::folderFingerprint(clean.folder), clean.original);
}

TEST(PrivacyCleanFailure, AStopEndsTheCleanAndKeepsNothing) {
    FailingClean clean;
    clean.prepare(tickFirstConversationAndContact);
    bool stop = false;
    PrivacyCleanOptions options;
    options.stepStarted = [&](PrivacyCleanStep step) {
        clean.steps.push_back(step);
        stop = step == PrivacyCleanStep::Contacts;
    };
    options.stop = [&stop] { return stop; };
    const PrivacyCleanResult result =
        cleanPrivacyWorkingCopy(*clean.copy, clean.selection, options);
    EXPECT_TRUE(result.stopped);
    clean.expectNothingLeft(result, PrivacyCleanStep::Contacts);
}

// The working copy's stored file `relative` changed by `sql` before the clean.
void changeDatabase(FailingClean& clean, const std::string& relative, const char* sql) {
    const fs::path scratch = clean.backup.tmp() / "changed.db";
    fs::copy_file(clean.copyPath / relative, scratch, fs::copy_options::overwrite_existing);
    {
        auto db = nimbara::SqliteDb::open(scratch.string(), nimbara::SqliteDb::Mode::ReadWrite);
        ASSERT_TRUE(db && db->exec(sql));
    }
    std::string error;
    ASSERT_TRUE(clean.copy->replaceFile(relative, nimbara::test::readText(scratch), error))
        << error;
}

// Before the clean, an earlier clean of the same copy took a record of every kind that the clean
// keeps: a message with its attachment file, from another conversation than the removed one.
void loseARecordOfEachKind(FailingClean& clean) {
    PrivacyScanResult s = readPrivacyBackup(clean.folder.string());
    nimbara::test::untickAll(s);
    const auto& removed = s.messages.conversations.at(0)->MessageNodeArray();
    for (const auto& m : s.messages.messages) {
        if (!m->attachmentPath().isEmpty() &&
            std::find(removed.begin(), removed.end(), m) == removed.end()) {
            m->setBSelected(true);
            break;
        }
    }
    s.safariBroswerHistoryArray.at(0)->setBSelected(true);
    s.safariSearchHistoryArray.at(1)->setBSelected(true);
    s.wifiConnectArray.at(0)->setBSelected(true);
    s.gpsLocationArray.at(0)->setBSelected(true);
    s.contacts.records.at(1)->setBSelected(true);
    s.calls.records.at(1)->setBSelected(true);
    s.notes.records.at(1)->setBSelected(true);
    ASSERT_TRUE(cleanPrivacyWorkingCopy(*clean.copy, snapshotPrivacySelection(s)).ok);
}

// A cleaned copy that lost a record the clean was to keep, a row of its file list, or a kind it
// can no longer read is never passed on to a restore, nor one whose file list cannot be compared
// with the original's; a file list whose table of files is a virtual table is not edited.
TEST(PrivacyCleanFailure, ACleanedCopyLackingWhatItShouldKeepIsRefused) {
    struct Row {
        const char* copyOf;
        std::function<void(FailingClean&)> spoil;  // what happens to the copy before the clean
        std::vector<const char*> said;
        PrivacyCleanStep step = PrivacyCleanStep::CheckCleanedCopy;
        std::function<void(PrivacyScanResult&)> tick = tickFirstConversationAndContact;
    } rows[] = {
        {"a kept contact lost",
         [](FailingClean& c) {
             changeDatabase(c, storedName("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb"),
                            "DELETE FROM ABPerson WHERE ROWID = (SELECT max(ROWID) FROM ABPerson)");
         },
         {"it holds 2 contacts where it should hold 3"}},
        {"a kept record of each kind lost",
         loseARecordOfEachKind,
         {"messages where", "calls where", "notes where", "Safari history entries where",
          "cookies where", "Wi-Fi networks where", "photo position where",
          "attachment files where"}},
        {"messages that can no longer be read",
         [](FailingClean& c) {
             changeDatabase(c, storedName("HomeDomain", "Library/SMS/sms.db"),
                            "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE "
                            "TABLE message (' WHERE name = 'message'");
         },
         {"its messages could not be read"},
         PrivacyCleanStep::CheckCleanedCopy,
         [](PrivacyScanResult& s) { s.contacts.records.at(0)->setBSelected(true); }},
        {"a listed file lost",
         [](FailingClean& c) {
             changeDatabase(c, "Manifest.db",
                            "DELETE FROM Files WHERE relativePath LIKE '%IMG_0003.JPG'");
         },
         {"its file list lacks 1 of the backup's files"}},
        {"the original's file list unreadable when compared",
         [](FailingClean& c) {
             // Put aside (the copy keeps its own link) and brought back after the clean.
             fs::rename(c.folder / "Manifest.db", c.backup.tmp() / "Manifest.db");
             nimbara::test::writeText(c.folder / "Manifest.db", std::string(8192, 'x'));
         },
         {"its file list could not be compared with the original's"}},
        {"the files listed in a full-text table",
         [](FailingClean& c) {
             changeDatabase(
                 c, "Manifest.db",
                 "CREATE VIRTUAL TABLE listed USING fts4(fileID, domain, relativePath, flags, "
                 "file); INSERT INTO listed SELECT fileID, domain, relativePath, flags, file FROM "
                 "Files; DROP TABLE Files; ALTER TABLE listed RENAME TO Files;");
         },
         {"no table of files the cleaner can change"},
         PrivacyCleanStep::FileList},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.copyOf);
        FailingClean clean;
        clean.prepare(row.tick);
        row.spoil(clean);
        const PrivacyCleanResult result = clean.run();
        if (fs::exists(clean.backup.tmp() / "Manifest.db")) {
            fs::rename(clean.backup.tmp() / "Manifest.db", clean.folder / "Manifest.db");
        }
        clean.expectNothingLeft(result, row.step);
        for (const char* said : row.said) {
            EXPECT_TRUE(result.message.contains(said)) << result.message.toStdString();
        }
        EXPECT_EQ(result.removed.contacts, 0u);
    }
}

TEST(PrivacyCleanFailure, NothingTickedChangesNothingButTheCopyStaysUsable) {
    FailingClean clean;
    clean.prepare([](PrivacyScanResult&) {});
    EXPECT_TRUE(clean.selection.empty());
    const auto before = nimbara::test::folderFingerprint(clean.copyPath);
    const PrivacyCleanResult result = clean.run();
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.changedFiles.empty());
    EXPECT_EQ(nimbara::test::folderFingerprint(clean.copyPath), before);
    EXPECT_EQ(nimbara::test::folderFingerprint(clean.folder), clean.original);
}

}  // namespace

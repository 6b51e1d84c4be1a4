// Calibrates the work budget of a backup's databases (sqlite_db.h): runs the backup browser's
// whole scan over the demo device's backup and over backups holding a well-formed database of
// about 4 MB of each kind (in today's layouts, then in the older ones), and prints, for every
// database connection, the units it used against its budget.
//
//   nimbara-bench-sql-budget
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backup/backup_scan.h"
#include "backup/backup_scan_readers.h"
#include "backup/bookmark_reader.h"
#include "backup/calendar_reader.h"
#include "backup/call_history_reader.h"
#include "backup/contact_reader.h"
#include "backup/message_reader.h"
#include "backup/note_reader.h"
#include "backup/sqlite_db.h"
#include "backup_calendar.h"
#include "backup_calls.h"
#include "backup_messages.h"
#include "backup_notes.h"
#include "backup_safari.h"
#include "backup_source.h"
#include "backup_writer.h"
#include "platform/notification_center.h"
#include "platform/scratch_dir.h"
#include "sim_device_builder.h"
#include "sql_work_report.h"

namespace {

namespace fs = std::filesystem;
using namespace nimbara;

std::string phoneOf(int i) {
    return "+1 (415) 555-" + std::to_string(1000 + i % 9000);
}

std::vector<simdev::BackupContact> contacts(int count) {
    std::vector<simdev::BackupContact> people;
    for (int i = 0; i < count; ++i) {
        simdev::BackupContact c;
        c.first = "Person" + std::to_string(i);
        c.last = "Surname" + std::to_string(i % 997);
        c.organization = i % 3 == 0 ? "Company " + std::to_string(i % 101) : "";
        c.jobTitle = i % 5 == 0 ? "Engineer" : "";
        c.note = i % 4 == 0 ? "Met at the conference in spring; likes hiking." : "";
        c.birthday =
            i % 6 == 0 ? simdev::addressBookDate(1980 + i % 30, 1 + i % 12, 1 + i % 28) : "";
        c.phones = {phoneOf(i), "+1 (650) 555-" + std::to_string(2000 + i % 7000)};
        c.emails = {"person" + std::to_string(i) + "@example.com"};
        c.addresses = {std::to_string(i) + " Main Street, Springfield, 9" + std::to_string(i % 10) +
                       "000, USA"};
        people.push_back(std::move(c));
    }
    return people;
}

std::vector<simdev::BackupMessage> messages(int count) {
    std::vector<simdev::BackupMessage> list;
    for (int i = 0; i < count; ++i) {
        simdev::BackupMessage m;
        // Most from known people found early in the address book, some from strangers.
        m.address = i % 10 == 0 ? "+4420" + std::to_string(7000000 + i % 300) : phoneOf(i % 40);
        m.text = "Message number " + std::to_string(i) + ", about the plans for the weekend.";
        m.fromMe = i % 3 == 0;
        m.imessage = i % 2 == 0;
        m.unixTime = 1'600'000'000 + i * 97;
        m.readAfter = m.fromMe ? 0 : 30;
        if (i % 50 == 0) {
            m.attachment = simdev::BackupMessageAttachment{"IMG_" + std::to_string(i) + ".JPG",
                                                           "image/jpeg", std::string(256, 'x')};
        }
        list.push_back(std::move(m));
    }
    return list;
}

std::vector<simdev::BackupCall> calls(int count) {
    std::vector<simdev::BackupCall> list;
    for (int i = 0; i < count; ++i) {
        list.push_back({i % 10 == 0 ? "+4420" + std::to_string(7000000 + i % 300) : phoneOf(i % 40),
                        1'600'000'000 + i * 600, static_cast<double>(i % 7 == 0 ? 0 : i % 900),
                        i % 2 == 0});
    }
    return list;
}

std::vector<simdev::BackupNote> notes(int count) {
    std::vector<simdev::BackupNote> list;
    for (int i = 0; i < count; ++i) {
        std::string text = "Note " + std::to_string(i) + "\n";
        for (int line = 0; line < 8; ++line) {
            text += "Line " + std::to_string(line) + " of note " + std::to_string(i * 31 + line) +
                    ": groceries, errands and ideas " + std::to_string(i * line) + ".\n";
        }
        list.push_back({"Note " + std::to_string(i), text, 1'600'000'000 + i * 3600,
                        1'600'000'000 + i * 3600 + 60});
    }
    return list;
}

std::vector<simdev::BackupBookmark> bookmarks(int count) {
    std::vector<simdev::BackupBookmark> list;
    for (int folder = 0; folder < count / 100; ++folder) {
        simdev::BackupBookmark f{"Folder " + std::to_string(folder), "", {}};
        for (int i = 0; i < 100; ++i) {
            const int n = folder * 100 + i;
            f.children.push_back({"Page " + std::to_string(n) + " about things",
                                  "https://www.example.com/articles/" + std::to_string(n) +
                                      "/a-long-and-descriptive-address",
                                  {}});
        }
        list.push_back(std::move(f));
    }
    return list;
}

std::vector<simdev::BackupCalendarEvent> events(int count) {
    std::vector<simdev::BackupCalendarEvent> list;
    for (int i = 0; i < count; ++i) {
        simdev::BackupCalendarEvent e;
        e.summary = "Meeting " + std::to_string(i) + " about the quarterly plans";
        e.location = i % 2 == 0 ? "Room " + std::to_string(i % 40) : "";
        e.notes = i % 3 == 0 ? "Bring the figures of the last quarter." : "";
        e.start = simdev::calendarTime(2015 + i % 10, 1 + i % 12, 1 + i % 28, 9 + i % 8);
        e.end = e.start + 3600;
        e.reminder = i % 9 == 0;
        list.push_back(std::move(e));
    }
    return list;
}

bench::SqlWorkReport* gReport = nullptr;

bool scan(const std::string& title, const fs::path& device, const fs::path& root,
          const simdev::BackupOptions& options, double& worst) {
    const simdev::BackupResult backup = simdev::writeBackup(device, root, options);
    if (!backup.ok) {
        std::fprintf(stderr, "%s: no backup: %s\n", title.c_str(), backup.error.c_str());
        return false;
    }
    gReport->clear();
    NotificationCenter center;
    backup::BackupScan run(&center);
    auto records = std::make_shared<backup::BackupScanRecords>();
    if (!run.start(QString::fromStdString(backup.folder), backup::wiredBackupScanPlan(records))) {
        std::fprintf(stderr, "%s: the scan did not start\n", title.c_str());
        return false;
    }
    run.wait();
    std::printf("\n%s\n", title.c_str());
    worst = std::max(worst, gReport->print());
    for (const backup::ScanStepResult& step : run.lastSummary().steps) {
        if (step.outcome != backup::ScanStepOutcome::Done || step.readInPart) {
            std::printf("  step %s: outcome %d%s\n", qUtf8Printable(step.title),
                        static_cast<int>(step.outcome), step.readInPart ? ", read in part" : "");
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc > 1) {
        std::fprintf(stderr, "usage: nimbara-bench-sql-budget\n");
        return 2;
    }
    const fs::path folder = scratchFolder("sql-budget-bench");
    if (folder.empty()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    bench::SqlWorkReport report;
    gReport = &report;
    std::printf("budget = %llu units per byte of database and log + %llu; a row %llu units\n",
                static_cast<unsigned long long>(kSqliteWorkPerByte),
                static_cast<unsigned long long>(kSqliteWorkAlways),
                static_cast<unsigned long long>(kSqliteRowWork));
    double worst = 0;
    std::string error;
    if (!simdev::makeDemoDevice(folder / "demo", &error)) {
        std::fprintf(stderr, "demo device: %s\n", error.c_str());
        return 1;
    }
    if (!scan("demo device", folder / "demo", folder / "backups", {}, worst)) {
        return 1;
    }
    try {
        simdev::SimDeviceBuilder large(folder / "large");
        large.setIdentity("Large Phone", "0000000000000000000000000000000000000a4b");
        simdev::addBackupAddressBook(large, contacts(14000));
        simdev::addBackupMessages(large, messages(36000));
        simdev::addBackupCallHistory(large, calls(60000));
        simdev::addBackupNotes(large, notes(6000));
        simdev::addBackupBookmarks(large, bookmarks(26000));
        simdev::addBackupCalendar(large, events(30000));
        large.write();
        if (!scan("about 4 MB of each kind, today's layouts", large.dir(), folder / "backups", {},
                  worst)) {
            return 1;
        }
        simdev::BackupOptions older;
        older.iosVersionOverride = "5.1.1";
        if (!scan("the same, as a device of iOS 5 keeps messages", large.dir(), folder / "backups",
                  older, worst)) {
            return 1;
        }
        simdev::SimDeviceBuilder old(folder / "old");
        old.setIdentity("Old Phone", "0000000000000000000000000000000000000b4b");
        simdev::addBackupCallHistory(old, calls(45000), simdev::CallHistoryKind::CallDatabase);
        simdev::addBackupNotes(old, notes(6000), simdev::NotesKind::NotesDatabase);
        simdev::addBackupCalendar(old, events(30000), simdev::BackupCalendarLayout::Events);
        old.write();
        if (!scan("about 4 MB of each kind, older layouts", old.dir(), folder / "backups", older,
                  worst)) {
            return 1;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("\nthe largest use: %.2f%% of its budget\n", worst * 100.0);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}

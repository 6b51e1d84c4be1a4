#include "heavy_records.h"

#include <cstdio>

#include "backup_calendar.h"
#include "backup_notes.h"
#include "backup_safari.h"
#include "backup_source.h"
#include "demo_device_parts.h"
#include "leftover_rows.h"
#include "sim_database.h"

namespace nimbara::simdev {

using namespace heavy;

namespace {

BackupNote noteOf(int i, const std::string& prefix, Random& random) {
    const std::string title = prefix + "Note " + std::to_string(i + 1) + ": " + noteLine(random);
    std::string text = title;
    for (int line = random.between(2, 8); line > 0; --line) {
        text += '\n';
        text += noteLine(random);
    }
    const std::int64_t created = demo::utc(2019, 2, 1) + static_cast<std::int64_t>(i) * 7919;
    return {title, text, created, created + random.between(60, 86400 * 30)};
}

BackupCalendarEvent eventOf(int i, const std::string& prefix, Random& random) {
    BackupCalendarEvent e;
    e.summary = prefix + eventTitle(random) + " #" + std::to_string(i + 1);
    e.location = random.chance(0.5) ? "Room " + std::to_string(random.between(1, 40)) : "";
    e.notes = random.chance(0.3) ? noteLine(random) : "";
    e.start = calendarTime(2019, 1, 7, 9) + static_cast<double>(i) * 43200.0 +
              static_cast<double>(random.between(0, 11)) * 3600.0;
    e.end = e.start + 3600.0 * random.between(1, 3);
    e.calendar = random.chance(0.7) ? "Home" : "Work";
    static const std::vector<int> kAlarms = {5, 15, 30, 60, 1440};
    e.alarmMinutes = random.chance(0.4) ? random.pick(kAlarms) : 0;
    return e;
}

}  // namespace

void writeHeavyNotes(const SimDeviceBuilder& b, const HeavyProfile& p, Random& random,
                     HeavyTruth& truth) {
    std::vector<BackupNote> notes =
        madeItems(p.notes, [&](int i) { return noteOf(i, "", random); });
    const int count = p.notes > 0 ? std::max(2, p.notes / 100) : 0;
    const std::vector<std::size_t> positions = spreadAmong(
        notes, madeItems(count, [&](int i) { return noteOf(i, "Deleted ", random); }), random);
    addBackupNotes(b, notes, NotesKind::NoteStore);
    // The store's notes follow its account and folder: the first note is row 3.
    deleteWritten(
        backupDatabaseFile(b.dir(), "AppDomainGroup-group.com.apple.notes", "NoteStore.sqlite"),
        {{"ZICNOTEDATA", "ZNOTE"}, {"ZICCLOUDSYNCINGOBJECT", "Z_PK"}}, positions, 3);
    truth.counts.notes = p.notes;
    truth.deleted["notes"] = count;
}

void writeHeavyCalendar(const SimDeviceBuilder& b, const HeavyProfile& p, Random& random,
                        HeavyTruth& truth) {
    std::vector<BackupCalendarEvent> items =
        madeItems(p.events, [&](int i) { return eventOf(i, "", random); });
    const int count = p.events > 0 ? std::max(1, p.events / 200) : 0;
    const std::vector<std::size_t> positions =
        spreadAmong(items,
                    madeItems(count,
                              [&](int i) {
                                  BackupCalendarEvent e = eventOf(p.events + i, "Deleted ", random);
                                  e.location.clear();
                                  e.alarmMinutes = 0;
                                  return e;
                              }),
                    random);
    for (int i = 0; i < p.events / 10; ++i) {
        BackupCalendarEvent reminder = eventOf(i, "Reminder: ", random);
        reminder.calendar = "Reminders";
        reminder.reminder = true;
        items.push_back(std::move(reminder));
    }
    addBackupCalendar(b, items);
    deleteWritten(backupDatabaseFile(b.dir(), "HomeDomain", "Library/Calendar/Calendar.sqlitedb"),
                  {{"CalendarItem", "ROWID"}}, positions);
    truth.counts.calendarItems = p.events + p.events / 10;
    truth.deleted["calendar items"] = count;
}

void writeHeavyBookmarks(const SimDeviceBuilder& b, const HeavyProfile& p, Random& random,
                         HeavyTruth& truth) {
    // Every tenth bookmark at the top, the others in folders of up to 25.
    std::vector<BackupBookmark> top;
    int folders = 0;
    std::size_t folder = 0;
    for (int i = 0; i < p.bookmarks; ++i) {
        BackupBookmark mark{"Page " + std::to_string(i + 1) + ": " + eventTitle(random),
                            "https://www.site" + std::to_string(i % 97) + ".example/articles/" +
                                std::to_string(i + 1)};
        if (i % 10 == 0) {
            top.push_back(std::move(mark));
            continue;
        }
        if (folders == 0 || top[folder].children.size() >= 25) {
            top.push_back({"Folder " + std::to_string(++folders), "", {}});
            folder = top.size() - 1;
        }
        top[folder].children.push_back(std::move(mark));
    }
    const std::vector<BackupHistoryEntry> history = madeItems(p.bookmarks / 5, [](int i) {
        return BackupHistoryEntry{
            "https://news" + std::to_string(i % 13) + ".example/story/" + std::to_string(i + 1),
            "Story " + std::to_string(i + 1),
            calendarTime(2025, 5, 1) - static_cast<double>(i) * 3600.0, 1 + i % 5};
    });
    const int count = p.bookmarks > 0 ? std::max(2, p.bookmarks / 100) : 0;
    const std::vector<std::size_t> positions = spreadAmong(
        top,
        madeItems(count,
                  [](int i) {
                      return BackupBookmark{"Deleted page " + std::to_string(i + 1),
                                            "https://gone.example/page/" + std::to_string(i + 1),
                                            {}};
                  }),
        random);
    addBackupBookmarks(b, top);
    addBackupBrowserHistory(b, history);
    // The bookmarks' row ids follow the folders' tree: the deleted ones go by their titles.
    LeftoverRows database(backupDatabaseFile(b.dir(), "HomeDomain", "Library/Safari/Bookmarks.db"));
    for (const std::size_t at : positions) {
        database.deleteWhere("bookmarks", "title", top[at].title);
    }
    database.finish();
    truth.counts.bookmarks = p.bookmarks + folders + static_cast<int>(history.size());
    truth.deleted["bookmarks"] = count;
}

void writeHeavyCameraRoll(const SimDeviceBuilder& b, const HeavyProfile& p, Random& random,
                          HeavyTruth& truth) {
    addBackupDir(b, "CameraRollDomain", "Media/PhotoData");
    for (int i = 0; i < p.photos; ++i) {
        const int roll = random.between(0, 99);
        const FileKind kind = roll < 65   ? FileKind::Heic
                              : roll < 80 ? FileKind::Jpeg
                                          : FileKind::Mov;
        static const char* const kSuffixes[] = {"JPG", "HEIC", "MOV", "PDF", "vcf"};
        char path[64];
        std::snprintf(path, sizeof path, "Media/DCIM/%dAPPLE/IMG_%04d.%s", 100 + i / 1000,
                      i % 1000 + 1, kSuffixes[static_cast<int>(kind)]);
        addBackupFile(b, "CameraRollDomain", path,
                      standInFile(kind, 1'000'000 + static_cast<std::uint64_t>(i)));
        truth.counts.heic += kind == FileKind::Heic ? 1 : 0;
    }
    truth.counts.photosAndVideos += p.photos;
}

}  // namespace nimbara::simdev

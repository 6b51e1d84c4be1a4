#include "backup/calendar_reader.h"

#include "backup/backup_folder.h"
#include "backup/backup_list.h"
#include "backup/backup_scan_readers.h"
#include "backup/record_database.h"
#include "backup/record_dates.h"
#include "backup/record_notifications.h"
#include "platform/log_categories.h"
#include "platform/notification_center.h"
#include "platform/seeded_hash.h"

#include <QFile>
#include <QtGlobal>

#include <initializer_list>
#include <optional>
#include <unordered_map>

namespace nimbara::backup {

namespace {

using StopCheck = std::function<bool()>;
using Post = std::function<void(const std::shared_ptr<PRCalenderNode>&)>;

constexpr const char* kCalendarDomain = "HomeDomain";
constexpr const char* kCalendarDatabasePath = "Library/Calendar/Calendar.sqlitedb";
// The zone of an item whose times are wall-clock times (all-day events).
constexpr const char* kFloatingTimeZone = "_float";
// Calendars of this kind hold reminders only.
constexpr int kReminderListEntityTypes = 8;

bool isTable(SqliteDb& db, const char* table) {
    return db.objectKind(table) == SqliteDb::ObjectKind::Table;
}

// The columns of `table` by name, each "NULL" where the table lacks it, joined by ", ".
std::string columnList(SqliteDb& db, const char* table,
                       std::initializer_list<const char*> columns) {
    std::string list;
    for (const char* column : columns) {
        list += (list.empty() ? "" : ", ") + columnOrNull(db, table, column);
    }
    return list;
}

// What an item's keys name in the tables beside it, each table read once and joined through a map
// (a join in SQL would multiply where a table declares a ROWID column of its own and keys repeat):
// the title of each place, and the calendars that hold reminders only. The first row of each key
// counts.
struct ItemJoins {
    std::optional<nimbara::IdMap<QString>> placeTitles;
    std::optional<nimbara::IdMap<bool>> reminderLists;

    // The item's place (the title of the place its column 6 names, else its own text in column
    // 1), and whether its calendar (column 7) holds reminders only.
    QString placeOf(const SqliteStatement& st) const {
        if (!placeTitles) {
            return st.columnText(1);
        }
        const auto key = joinKeyOf(st, 6);
        const auto found = key ? placeTitles->find(*key) : placeTitles->end();
        return found == placeTitles->end() ? QString() : found->second;
    }
    bool inReminderList(const SqliteStatement& st) const {
        const auto key = reminderLists ? joinKeyOf(st, 7) : std::nullopt;
        const auto found = key ? reminderLists->find(*key) : reminderLists->end();
        return key && found != reminderLists->end() && found->second;
    }
};

// Reads `sql` (key, value) once, the first row of each key counting; false when it did not run
// to its end (the reason is in `error`; stopped: empty).
template <class Value, class Read>
bool readKeyed(SqliteDb& db, const std::string& sql, const char* table, nimbara::IdMap<Value>& into,
               std::string& error, Read&& read) {
    SqliteStatement st = db.prepare(sql);
    if (!st.valid()) {
        error = std::string(table) + " query failed: " + db.lastError();
        return false;
    }
    while (st.step()) {
        if (const auto key = joinKeyOf(st, 0); key && !into.contains(*key)) {
            into.emplace(*key, read(st));
        }
    }
    error = queryProblem(st, table, db);
    return st.done();
}

// Title, place, note, start, end, the start's zone, the place's key and the calendar's key of
// every item; `excludeReminderLists` reads which calendars hold reminders only, to leave their
// items out. False when a table beside the items could not be read.
bool itemQuery(SqliteDb& db, bool excludeReminderLists, std::string& sql, ItemJoins& joins,
               std::string& error) {
    std::string placeKey = "NULL";
    if (isTable(db, "Location") && columnOrNull(db, "CalendarItem", "location_id") != "NULL") {
        placeKey = "CalendarItem.location_id";
        joins.placeTitles.emplace();
        const std::string titles =
            "SELECT ROWID, " + columnOrNull(db, "Location", "title") + " FROM Location";
        if (!readKeyed(db, titles, "Location", *joins.placeTitles, error,
                       [](const SqliteStatement& st) { return st.columnText(1); })) {
            return false;
        }
    }
    std::string calendarKey = "NULL";
    if (excludeReminderLists && isTable(db, "Calendar") &&
        columnOrNull(db, "CalendarItem", "calendar_id") != "NULL") {
        const std::string kinds = columnOrNull(db, "Calendar", "supported_entity_types");
        if (kinds != "NULL") {
            // An item whose calendar is gone is still an item; `kinds != 8` in SQL leaves out
            // only a number equal to it.
            calendarKey = "CalendarItem.calendar_id";
            joins.reminderLists.emplace();
            const auto remindersOnly = [](const SqliteStatement& st) {
                const int type = sqlite3_column_type(st.handle(), 1);
                return (type == SQLITE_INTEGER || type == SQLITE_FLOAT) &&
                       st.columnDouble(1) == kReminderListEntityTypes;
            };
            if (!readKeyed(db, "SELECT ROWID, " + kinds + " FROM Calendar", "Calendar",
                           *joins.reminderLists, error, remindersOnly)) {
                return false;
            }
        }
    }
    sql = "SELECT " + columnOrNull(db, "CalendarItem", "summary") + ", NULL, " +
          columnList(db, "CalendarItem", {"description", "start_date", "end_date", "start_tz"}) +
          ", " + placeKey + ", " + calendarKey + " FROM CalendarItem";
    return true;
}

// The older layout: the place is the event's own text.
std::string eventQuery(SqliteDb& db) {
    return "SELECT " +
           columnList(
               db, "Event",
               {"summary", "location", "description", "start_date", "end_date", "start_tz"}) +
           ", NULL, NULL FROM Event";
}

std::shared_ptr<PRCalenderNode> nodeFromRow(const SqliteStatement& st, const ItemJoins& joins) {
    auto node = std::make_shared<PRCalenderNode>();
    // A NULL or empty column changes nothing.
    auto text = [&st](int column, auto&& assign) {
        const QString value = st.columnText(column);
        if (!value.isEmpty()) {
            assign(value);
        }
    };
    // An all-day event's times float: they are its wall-clock times in whatever zone.
    const bool floating = st.columnText(5) == QLatin1String(kFloatingTimeZone);
    auto date = [&st, floating](int column, auto&& assign) {
        if (const auto value = columnNumber(st, column)) {
            if (const auto seconds = referenceDateSeconds(*value); utcDateTime(seconds).isValid()) {
                assign(recordDateText(seconds, floating));
            }
        }
    };
    text(0, [&](const QString& v) { node->setCalTitle(v); });
    if (const QString place = joins.placeOf(st); !place.isEmpty()) {
        node->setLocation(place);
    }
    text(2, [&](const QString& v) { node->setCalNote(v); });
    date(3, [&](const QString& v) { node->setStartDate(v); });
    date(4, [&](const QString& v) { node->setEndDate(v); });
    return node;
}

class CalenderRead {
  public:
    CalenderRead(StopCheck stop, Post post) : stop_(std::move(stop)), post_(std::move(post)) {}

    // Runs one query; false when it could not run to its end (the reason is in the result).
    bool run(SqliteDb& db, const std::string& sql, const char* table, const ItemJoins& joins = {}) {
        SqliteStatement st = db.prepare(sql);
        if (!st.valid()) {
            result.error = std::string(table) + " query failed: " + db.lastError();
            return false;
        }
        while (st.step()) {
            if (stop_ && stop_()) {
                result.stopped = true;
                return false;
            }
            if (joins.inReminderList(st)) {
                continue;
            }
            auto node = nodeFromRow(st, joins);
            post_(node);
            result.records.push_back(std::move(node));
        }
        if (st.abortReason() == SqliteAbort::Stopped) {
            result.stopped = true;
            return false;
        }
        if (std::string problem = queryProblem(st, table, db); !problem.empty()) {
            result.error = problem;
            return false;
        }
        return true;
    }

    void read(SqliteDb& db, CalendarQuery query) {
        if (std::string problem = schemaProblem(db); !problem.empty()) {
            result.error = "calendar database: " + problem;
            return;
        }
        // A view standing in for a table could run forever: only tables are read.
        for (const char* table : {"CalendarItem", "Event"}) {
            if (db.objectKind(table) != SqliteDb::ObjectKind::Missing) {
                if (std::string problem = tableProblem(db, table); !problem.empty()) {
                    result.error = "calendar database: " + problem;
                    return;
                }
            }
        }
        const bool hasItems = isTable(db, "CalendarItem");
        if (hasItems) {
            std::string sql;
            ItemJoins joins;
            if (!itemQuery(db, query == CalendarQuery::Events, sql, joins, result.error)) {
                result.stopped = result.error.empty();  // a stop leaves no reason
                return;
            }
            const bool ran = run(db, sql, "CalendarItem", joins);
            if (!ran || query == CalendarQuery::Items || !result.records.empty()) {
                return;
            }
        }
        if (isTable(db, "Event")) {
            run(db, eventQuery(db), "Event");
        }
    }

    CalenderReadResult result;

  private:
    StopCheck stop_;
    Post post_;
};

CalenderReadResult readCalender(const std::string& backupFolder, const StopCheck& stop,
                                std::optional<CalendarQuery> query, Post post) {
    CalenderRead read(stop, std::move(post));
    if (backupFolder.empty()) {
        return std::move(read.result);
    }
    const BackupFolder folder = BackupFolder::open(backupFolder);
    const StoredDatabase stored =
        locateStoredDatabase(folder, kCalendarDatabaseKey, kCalendarDomain, kCalendarDatabasePath);
    if (!stored.exists()) {
        qCInfo(lcBackup, "CalenderDB is not exist");
        return std::move(read.result);
    }
    read.result.databaseFound = true;
    PrivateDatabaseCopy copy(folder, stored, kCalendarDatabaseKey, stop);
    if (copy.path().empty()) {
        read.result.error = "calendar database could not be copied";
        return std::move(read.result);
    }
    std::string why;
    auto db = openPrivateCopy(copy, stop, why);
    if (!db) {
        read.result.error = "calendar database could not be opened: " + why;
        return std::move(read.result);
    }
    read.read(*db, query.value_or(calendarQueryForBackup(backupFolder)));
    read.result.readInPart = db->cutShort();
    return std::move(read.result);
}

}  // namespace

CalendarQuery calendarQueryForBackup(const std::string& backupFolder) {
    const auto node = readBackupFolder(QFile::decodeName(backupFolder.c_str()));
    if (!node || (*node)->strIOSVersion().isEmpty()) {
        return CalendarQuery::Items;
    }
    return iosVersionIsIOS6OrLater((*node)->strIOSVersion(), nullptr) ? CalendarQuery::Items
                                                                      : CalendarQuery::Events;
}

CalenderReadResult scanCalenderThread(const std::string& backupFolder, NotificationCenter* center,
                                      const std::function<bool()>& stop,
                                      std::optional<CalendarQuery> query) {
    NotificationCenter& target = center != nullptr ? *center : NotificationCenter::defaultCenter();
    return readCalender(backupFolder, stop, query,
                        [&target](const std::shared_ptr<PRCalenderNode>& node) {
                            target.post(kScanCalenderInfo, node);
                        });
}

CalenderReadResult scanTransferCalenderThread(const std::string& backupFolder,
                                              NotificationCenter* center,
                                              std::optional<CalendarQuery> query) {
    NotificationCenter& target = center != nullptr ? *center : NotificationCenter::defaultCenter();
    CalenderReadResult result =
        readCalender(backupFolder, {}, query, [&target](const std::shared_ptr<PRCalenderNode>& n) {
            target.post(kScanCopyRemindMarkInfo, n);
        });
    // The page waiting for it ends its wait here, whatever was found.
    target.post(kScanCopyRemindMarkInfoFinished);
    result.finishedPosted = true;
    return result;
}

// A backup without a calendar has none: no damage. One that lists the calendar without holding
// it is incomplete. Only a database that is there and cannot be read fails the step.
ScanStepRunner calenderStepRunner(const std::shared_ptr<BackupScanRecords>& records) {
    return [records](const ScanStepContext& context) {
        const CalenderReadResult result =
            scanCalenderThread(QFile::encodeName(context.folder()).toStdString(), &context.center(),
                               [&context] { return context.stopRequested(); });
        if (result.stopped) {
            return ScanStepReport{ScanStepOutcome::Stopped, QString()};
        }
        ScanStepReport report;
        report.incomplete =
            !result.databaseFound && records && records->isListed(kCalendarDatabaseKey);
        report.readInPart = result.readInPart;
        if (result.readInPart) {
            qCWarning(lcBackup, "Backup scan: calendar: read only in part: %s%s%s",
                      kSqliteBudgetReason, result.error.empty() ? "" : "; ", result.error.c_str());
        } else if (!result.error.empty()) {
            qCWarning(lcBackup, "Backup scan: calendar: %s", result.error.c_str());
            report.outcome = ScanStepOutcome::Failed;
            report.message = QStringLiteral("The calendar in this backup could not be read.");
        }
        return report;
    };
}

}  // namespace nimbara::backup

// What each database connection of a backup scan used of its work budget (sqlite_db.h): collected
// while an object of this class lives, printed one line per connection.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "backup/backup_scan_readers.h"
#include "backup/bookmark_reader.h"
#include "backup/calendar_reader.h"
#include "backup/call_history_reader.h"
#include "backup/contact_reader.h"
#include "backup/message_reader.h"
#include "backup/note_reader.h"
#include "backup/sqlite_db.h"

namespace nimbara::bench {

// Which database a connection read, from its private copy's name (the stored file's key).
inline std::string databaseName(const std::string& path) {
    static const std::map<std::string, std::string> kKeys = {
        {backup::kAddressBookKey, "address book"},
        {backup::kContactImagesKey, "contact pictures"},
        {backup::kMessageDatabaseKey, "messages"},
        {backup::kCallStoreSource.key(), "calls (call store)"},
        {backup::kCallDatabaseSource.key(), "calls (call_history.db)"},
        {backup::kHomeCallDatabaseSource.key(), "calls (older call_history.db)"},
        {backup::kNoteStoreSource.key(), "notes (note store)"},
        {backup::kNotesDatabaseSource.key(), "notes (notes.sqlite)"},
        {backup::kOldNotesDatabaseSource.key(), "notes (notes.db)"},
        {backup::kBookmarksDatabaseKey, "bookmarks"},
        {backup::kCalendarDatabaseKey, "calendar"},
    };
    const std::string name = std::filesystem::path(path).filename().string();
    if (name == "Manifest.db") {
        return "file list";
    }
    const std::string key = name.substr(0, 40);
    const auto it = kKeys.find(key);
    std::string label = it != kKeys.end() ? it->second : key;
    if (name.find("-deleted") != std::string::npos) {
        label += ", deleted records";
    }
    return label;
}

class SqlWorkReport {
  public:
    SqlWorkReport() {
        setSqliteWorkObserver([this](const SqliteWorkRecord& record) {
            const std::lock_guard<std::mutex> lock(mutex_);
            records_.push_back(record);
        });
    }
    ~SqlWorkReport() { setSqliteWorkObserver({}); }
    SqlWorkReport(const SqlWorkReport&) = delete;
    SqlWorkReport& operator=(const SqlWorkReport&) = delete;

    void clear() {
        const std::lock_guard<std::mutex> lock(mutex_);
        records_.clear();
    }

    // One line per connection closed since the last clear(); returns the largest share of a
    // budget used.
    double print() const {
        std::printf("  %-40s %10s %14s %14s %9s %9s\n", "database", "bytes", "units used", "budget",
                    "of budget", "per byte");
        double worst = 0;
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const SqliteWorkRecord& r : records_) {
            const std::uint64_t bytes = (r.budget - kSqliteWorkAlways) / kSqliteWorkPerByte;
            const double share = static_cast<double>(r.used) / static_cast<double>(r.budget);
            worst = std::max(worst, share);
            std::printf("  %-40s %10llu %14llu %14llu %8.2f%% %9.2f%s\n",
                        databaseName(r.path).c_str(), static_cast<unsigned long long>(bytes),
                        static_cast<unsigned long long>(r.used),
                        static_cast<unsigned long long>(r.budget), share * 100.0,
                        bytes > 0 ? static_cast<double>(r.used) / static_cast<double>(bytes) : 0.0,
                        r.cutShort ? "  CUT SHORT" : "");
        }
        return worst;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<SqliteWorkRecord> records_;
};

}  // namespace nimbara::bench

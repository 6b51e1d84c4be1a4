// How the privacy cleaner changes a database of the working copy, always the same way: a
// private copy of the stored database is made in the copy's staging folder with the log the
// backup keeps for it (so rows still in the log are edited too), and changed there in one
// transaction (BEGIN IMMEDIATE, statements with bound parameters, every step checked, ROLLBACK on
// any error). Only when the transaction committed, "PRAGMA integrity_check" says "ok" and VACUUM
// rewrote the file (so removed rows do not linger in free pages) is the private copy renamed
// over the stored file. Nothing of the log is left beside it: logs stored beside the database are
// removed, and the logs the backup lists under their own keys are emptied so that a restored
// device cannot replay the removed rows.
//
// The compaction is kept only when it left every row id as it was: VACUUM may renumber the rows
// of a table without an INTEGER PRIMARY KEY, and device databases link rows by those numbers (an
// old note's body names its note's row id). The removed rows are overwritten either way
// (secure_delete), so none lingers in a free page.
//
// The edit runs the cleaner's statements and nothing of the file's own: its triggers are off and
// its views cannot be read, so a crafted file cannot copy what is removed elsewhere, rewrite or
// remove what is kept, or fill the disk; the device's own triggers (which remove what a removed
// row leaves behind, record the removal for syncing and call functions only the device has) do
// not run either, and the cleaner's statements remove what they would that the result needs. A
// table the cleaner edits must be a real table, never a view or a virtual table. The file may
// grow by at most a quarter of its pages (the cleaner's own changes need far less): an edit that
// would grow it further fails, with nothing changed.
//
// Nor does the edit evaluate what the file's schema asks for beyond plain comparisons: its CHECK
// constraints are not evaluated, and a file whose indexes (their expressions or conditions) or
// computed columns call functions, which no device database does, is refused with that reason
// before anything changes: one call may work for as long as its values are, unseen by the work
// budget and the stop. What stays (the conditions of the partial indexes iOS writes, say) is
// steps of SQLite's engine on values of at most kSqliteEditValueLimit, within the file's budget.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "backup/sqlite_db.h"
#include "privacy/privacy_source.h"

namespace nimbara::privacy {

class ManifestChanges;
class PrivacyWorkingCopy;

// Runs inside the transaction; false (with `error`) rolls it back.
using DatabaseChange = std::function<bool(SqliteDb& db, std::string& error)>;
// Asked while statements run; true ends the edit (rolled back, nothing changed). May be empty.
using EditStopCheck = std::function<bool()>;

// Edits the database at `relative` in the working copy as described above, with the log stored at
// `walRelative` (may be empty; a log beside the database is taken otherwise). `stagedName` names
// the private copy (a plain file name).
bool editDatabaseFile(PrivacyWorkingCopy& copy, const std::string& relative,
                      const std::string& walRelative, const std::string& stagedName,
                      const DatabaseChange& change, std::string& error,
                      const EditStopCheck& stop = {});

// The same for a stored database of the backup; the new size and digest of the database, and the
// emptied logs, are noted in `changes`.
bool editStoredDatabase(PrivacyWorkingCopy& copy, const PrivacySource& source,
                        const DatabaseChange& change, ManifestChanges& changes, std::string& error,
                        const EditStopCheck& stop = {});

// Why `sql` could not be prepared on `db`, in words: a device-only function the layout calls is
// named.
std::string preparationProblem(SqliteDb& db, const std::string& sql);

// A statement run once per key: its first parameter is bound to the key each time.
class KeyedStatement {
  public:
    KeyedStatement(SqliteDb& db, std::string sql);

    // Runs with ?1 = `key`, handing each row to `onRow` (may be empty). False (with `error`)
    // when the statement cannot be prepared or fails.
    bool run(std::int64_t key, std::string& error,
             const std::function<void(const SqliteStatement&)>& onRow = {});
    // The integers of the first column (NULLs left out).
    bool integers(std::int64_t key, std::vector<std::int64_t>& out, std::string& error);
    // Whether the statement gives a row.
    bool any(std::int64_t key, bool& found, std::string& error);
    // Rows the last run changed.
    int changes() const { return changes_; }

  private:
    SqliteDb& db_;
    std::string sql_;
    SqliteStatement statement_;
    bool prepared_ = false;
    int changes_ = 0;
};

// True when `table` is a real table of `db` (not a view, not a virtual table) with every one of
// `columns`.
bool hasTableWith(SqliteDb& db, const std::string& table,
                  std::initializer_list<const char*> columns = {});

}  // namespace nimbara::privacy

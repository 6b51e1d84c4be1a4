#include "privacy/privacy_restore_check.h"

#include <QSet>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backup/backup_folder.h"
#include "backup/backup_manifest.h"
#include "backup/shah.h"
#include "platform/seeded_hash.h"
#include "privacy/privacy_scan.h"

namespace nimbara::privacy {

namespace {

// The report a scan kept for `family`; null when the scan did not get there.
const PrivacyReadReport* reportOf(const PrivacyScanResult& scan, std::string_view family) {
    for (const PrivacyReadReport& report : scan.reports) {
        if (report.family == family) {
            return &report;
        }
    }
    return nullptr;
}

bool readToItsEnd(const PrivacyReadReport* report) {
    return report != nullptr && report->ok && !report->stopped;
}

// The kinds listedRecords() counts.
constexpr std::size_t PrivacyCleanCounts::*kCountedKinds[] = {
    &PrivacyCleanCounts::messages,        &PrivacyCleanCounts::contacts,
    &PrivacyCleanCounts::calls,           &PrivacyCleanCounts::notes,
    &PrivacyCleanCounts::historyEntries,  &PrivacyCleanCounts::cookies,
    &PrivacyCleanCounts::wifiNetworks,    &PrivacyCleanCounts::photoPositions,
    &PrivacyCleanCounts::attachmentFiles,
};

// Records, each row once by its key (a record without one counts on its own).
template <class Node, class KeyOf>
std::size_t distinctRecords(const std::vector<std::shared_ptr<Node>>& records, KeyOf keyOf) {
    nimbara::IdSet keys;  // one look-up a record: the page waits for the snapshot
    keys.reserve(records.size());
    std::size_t unkeyed = 0;
    for (const auto& record : records) {
        if (!record) {
            continue;
        }
        const std::int64_t key = keyOf(*record);
        if (key > 0) {
            keys.insert(key);
        } else {
            ++unkeyed;
        }
    }
    return keys.size() + unkeyed;
}

// Files, each once by its key.
std::size_t distinctFiles(const PrivacyList& files) {
    StringSet keys;
    std::size_t unkeyed = 0;
    for (const auto& file : files) {
        const PrivacySourceRef source = file ? file->recordSource() : nullptr;
        if (source && !source->fileKey.empty()) {
            keys.insert(source->fileKey);
        } else {
            unkeyed += file != nullptr;
        }
    }
    return keys.size() + unkeyed;
}

// The name of a kind of record: "messages", "Safari history entries".
QString kindText(std::size_t PrivacyCleanCounts::*kind) {
    PrivacyCleanCounts two;
    two.*kind = 2;
    return privacyCountsText(two).section(QLatin1Char(' '), 1);
}

// "3 messages", "1 contact", "no notes".
QString recordsText(std::size_t PrivacyCleanCounts::*kind, std::size_t count) {
    if (count == 0) {
        return QStringLiteral("no ") + kindText(kind);
    }
    PrivacyCleanCounts some;
    some.*kind = count;
    return privacyCountsText(some);
}

// The keys of the entries of a file list, each once, hashed (what is compared is whether one
// list names a key the other does not; a collision could only hide one missing file).
std::optional<std::vector<std::size_t>> listedKeys(const backup::BackupFolder& folder,
                                                   const std::set<std::string>& leftOut,
                                                   const std::function<bool()>& stop,
                                                   std::string& error) {
    std::vector<std::size_t> keys;
    const backup::ManifestVisitResult read = backup::BackupManifest::visit(
        folder,
        [&](backup::BackupEntry&& entry) {
            if (!leftOut.contains(entry.fileKey)) {
                keys.push_back(SeededHash{}(entry.fileKey));
            }
            return true;
        },
        stop);
    if (!read.ok() || read.stopped) {
        error = read.stopped ? std::string("stopped") : read.error;
        return std::nullopt;
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// Whether two sources are the same file of the device. Either name matching counts: a wrong
// match can only keep a record counted as there.
bool sameFile(const PrivacySource& a, const PrivacySource& b) {
    return (!a.fileKey.empty() && a.fileKey == b.fileKey) ||
           (!a.relativePath.empty() && a.domain == b.domain && a.relativePath == b.relativePath);
}

// Whether `a` is certainly the file `b`: by domain and path, and by key where both have one. A
// database is read back only from that file, since missing rows there confirm their removal.
bool surelySameFile(const PrivacySource& a, const PrivacySource& b) {
    return !a.relativePath.empty() && a.domain == b.domain && a.relativePath == b.relativePath &&
           (a.fileKey.empty() || b.fileKey.empty() || a.fileKey == b.fileKey);
}

// The names sameFile() matches a file by, each when not empty: its key, and its domain with its
// path. Records looked up by them are found at once, not record by record.
std::vector<std::string> fileNames(const PrivacySource& s) {
    std::vector<std::string> names;
    if (!s.fileKey.empty()) {
        names.push_back("key " + s.fileKey);
    }
    if (!s.relativePath.empty()) {
        names.push_back("path " + s.domain + '\0' + s.relativePath);
    }
    return names;
}

using NoNames = std::vector<std::string>;

// The names and digests of the entries read back from one file.
struct EntryNames {
    QSet<QString> names;
    QSet<QByteArray> digests;
};

class Checker {
  public:
    Checker(const PrivacyScanResult& readBack, RestoreCheck& check)
        : readBack_(readBack), check_(check) {
        const PrivacyReadReport* list = reportOf(readBack, "file list");
        listRead_ = !readBack.refused() && readBack.files.found() && readToItsEnd(list);
    }

    // Rows of a family read from one database, by primary key.
    template <class Node, class KeyOf>
    void rows(const std::optional<KeyedRecords>& removed, const char* family, const char* kind,
              const PrivacySourceRef& readSource, const std::vector<std::shared_ptr<Node>>& records,
              KeyOf keyOf, std::size_t& still) {
        if (!removed || removed->keys.empty() || !readable(family, kind)) {
            return;
        }
        if (!readSource || !surelySameFile(*readSource, removed->source)) {
            // The database the rows were removed from was not read back, or another one was.
            unread(kind);
            return;
        }
        const std::set<std::int64_t> keys(removed->keys.begin(), removed->keys.end());
        std::set<std::int64_t> seen;
        for (const auto& record : records) {
            if (record && keys.contains(keyOf(*record))) {
                seen.insert(keyOf(*record));
            }
        }
        still += seen.size();
    }

    // Rows of the history databases, among the read-back's history entries.
    void historyRows(const std::vector<KeyedRecords>& removed, const PrivacyList& entries,
                     std::size_t& still) {
        for (const KeyedRecords& database : removed) {
            if (database.keys.empty() || !readable("Safari history database", "Safari history")) {
                continue;
            }
            const std::set<std::int64_t> keys(database.keys.begin(), database.keys.end());
            std::set<std::int64_t> seen;
            for (const auto& entry : entries) {
                const PrivacySourceRef source = entry ? entry->recordSource() : nullptr;
                if (source && source->format == PrivacyFileFormat::Sqlite &&
                    sameFile(*source, database.source) && keys.contains(entry->recordKey())) {
                    seen.insert(entry->recordKey());
                }
            }
            still += seen.size();
        }
    }

    // Entries of property lists and cookie files, by digest or dictionary name.
    void entries(const std::vector<EntryEdit>& removed, const char* family, const char* kind,
                 const PrivacyList& nodes, std::size_t& still) {
        StringMap<EntryNames> read;  // made when first needed
        bool readMade = false;
        for (const EntryEdit& edit : removed) {
            if (edit.entries.empty() || !readable(family, kind)) {
                continue;
            }
            for (std::size_t i = 0; i < nodes.size() && !readMade; ++i) {
                const PrivacySourceRef source = nodes[i] ? nodes[i]->recordSource() : nullptr;
                for (const std::string& name : source ? fileNames(*source) : NoNames()) {
                    EntryNames& entries = read[name];
                    entries.names.insert(nodes[i]->recordName());
                    if (!nodes[i]->recordDigest().isEmpty()) {
                        entries.digests.insert(nodes[i]->recordDigest());
                    }
                }
            }
            readMade = true;
            const std::vector<std::string> names = fileNames(edit.source);
            for (const ListEntryKey& entry : edit.entries) {
                const QString name = QString::fromStdString(entry.name);
                still += std::any_of(names.begin(), names.end(), [&](const std::string& file) {
                    const auto there = read.find(file);
                    return there != read.end() &&
                           ((!entry.name.empty() && there->second.names.contains(name)) ||
                            (!entry.digest.isEmpty() &&
                             there->second.digests.contains(entry.digest)));
                });
            }
        }
    }

    // Whole files: still there while the read-back lists them among `nodes` (file items are
    // listed only when not empty; photos only with a position).
    void files(const std::vector<PrivacySource>& removed, const char* family, const char* kind,
               const PrivacyList& nodes, std::size_t& still) {
        if (removed.empty() || !readable(family, kind)) {
            return;
        }
        StringSet listed;
        for (const auto& node : nodes) {
            const PrivacySourceRef source = node ? node->recordSource() : nullptr;
            for (std::string& name : source ? fileNames(*source) : NoNames()) {
                listed.insert(std::move(name));
            }
        }
        for (const PrivacySource& file : removed) {
            const std::vector<std::string> names = fileNames(file);
            still += std::any_of(names.begin(), names.end(),
                                 [&](const std::string& name) { return listed.contains(name); });
        }
    }

  private:
    // Whether the family's reader read the read-back to its end; otherwise the kind is unread.
    bool readable(const char* family, const char* kind) {
        if (listRead_ && readToItsEnd(reportOf(readBack_, family))) {
            return true;
        }
        unread(kind);
        return false;
    }

    void unread(const char* kind) {
        const QString text = QString::fromLatin1(kind);
        if (!check_.unread.contains(text)) {
            check_.unread.push_back(text);
        }
    }

    const PrivacyScanResult& readBack_;
    RestoreCheck& check_;
    bool listRead_ = false;
};

std::size_t total(const PrivacyCleanCounts& c) {
    return c.messages + c.attachmentFiles + c.calls + c.contacts + c.historyEntries + c.cookies +
           c.emptiedFiles + c.photoPositions + c.wifiNetworks + c.notes;
}

}  // namespace

bool RestoreCheck::confirmed() const {
    return unread.isEmpty() && total(stillThere) == 0;
}

RestoreCheck checkRemovedRecords(const PrivacyCleanSelection& removed,
                                 const PrivacyScanResult& readBack) {
    RestoreCheck check;
    PrivacyCleanCounts& still = check.stillThere;
    Checker checker(readBack, check);
    checker.rows(
        removed.messages, "messages", "messages", readBack.messages.source,
        readBack.messages.messages, [](const PRMessageNode& m) { return std::int64_t{m.rowId()}; },
        still.messages);
    checker.rows(
        removed.contacts, "contacts", "contacts", readBack.contacts.source,
        readBack.contacts.records, [](const PRContactNode& c) { return std::int64_t{c.rowid()}; },
        still.contacts);
    checker.rows(
        removed.calls, "calls", "calls", readBack.calls.source, readBack.calls.records,
        [](const PRCallHistoryNode& c) { return std::int64_t{c.rowid()}; }, still.calls);
    checker.rows(
        removed.notes, "notes", "notes", readBack.notes.source, readBack.notes.records,
        [](const PRNoteNode& n) { return std::int64_t{n.uid()}; }, still.notes);
    checker.historyRows(removed.historyDatabases, readBack.safariBroswerHistoryArray,
                        still.historyEntries);
    checker.entries(removed.historyLists, "Safari history list", "Safari history",
                    readBack.safariBroswerHistoryArray, still.historyEntries);
    checker.entries(removed.cookieFiles, "Safari cookies", "cookies",
                    readBack.safariSearchHistoryArray, still.cookies);
    checker.entries(removed.wifiLists, "Wi-Fi networks", "Wi-Fi networks",
                    readBack.wifiConnectArray, still.wifiNetworks);
    checker.files(removed.webCacheFiles, "file list", "web caches",
                  readBack.files.safariWebCacheArray, still.emptiedFiles);
    checker.files(removed.attachmentFiles, "file list", "message attachments",
                  readBack.files.messageAttachmentArray, still.emptiedFiles);
    checker.files(removed.photoPositions, "photo positions", "photo positions",
                  readBack.gpsLocationArray, still.photoPositions);
    return check;
}

PrivacyCleanCounts listedRecords(const PrivacyScanResult& scan) {
    PrivacyCleanCounts listed = uncountedRecords();
    auto count = [&scan](std::size_t& kind, std::initializer_list<const char*> families,
                         std::size_t records) {
        for (const char* family : families) {
            const PrivacyReadReport* report = reportOf(scan, family);
            if (!readToItsEnd(report) || report->readInPart) {
                return;
            }
        }
        kind = records;
    };
    count(listed.messages, {"messages"},
          distinctRecords(scan.messages.messages,
                          [](const PRMessageNode& m) { return std::int64_t{m.rowId()}; }));
    count(listed.contacts, {"contacts"},
          distinctRecords(scan.contacts.records,
                          [](const PRContactNode& c) { return std::int64_t{c.rowid()}; }));
    count(listed.calls, {"calls"},
          distinctRecords(scan.calls.records,
                          [](const PRCallHistoryNode& c) { return std::int64_t{c.rowid()}; }));
    count(listed.notes, {"notes"}, distinctRecords(scan.notes.records, [](const PRNoteNode& n) {
              return std::int64_t{n.uid()};
          }));
    count(listed.historyEntries, {"Safari history list", "Safari history database"},
          scan.safariBroswerHistoryArray.size());
    count(listed.cookies, {"Safari cookies"}, scan.safariSearchHistoryArray.size());
    count(listed.wifiNetworks, {"Wi-Fi networks"}, scan.wifiConnectArray.size());
    count(listed.photoPositions, {"file list", "photo positions"}, scan.gpsLocationArray.size());
    count(listed.attachmentFiles, {"file list"}, distinctFiles(scan.files.messageAttachmentArray));
    return listed;
}

QString cleanedCopyProblem(const PrivacyCleanSelection& selection,
                           const PrivacyCleanCounts& goingWith, const PrivacyScanResult& cleaned) {
    QStringList problems;
    if (const QString still = privacyCountsText(checkRemovedRecords(selection, cleaned).stillThere);
        !still.isEmpty()) {
        problems.push_back(QStringLiteral("it still holds %1 that the clean removed").arg(still));
    }
    const PrivacyCleanCounts found = listedRecords(cleaned);
    const PrivacyCleanCounts ticked = tickedRecords(selection);
    for (std::size_t PrivacyCleanCounts::*kind : kCountedKinds) {
        const std::size_t listed = selection.listed.*kind;
        const std::size_t removed = ticked.*kind + goingWith.*kind;
        if (listed == kUncounted) {
            continue;  // the scan could not count them: there is nothing to compare
        }
        if (found.*kind == kUncounted) {
            problems.push_back(QStringLiteral("its %1 could not be read").arg(kindText(kind)));
        } else if (removed > listed || found.*kind != listed - removed) {
            problems.push_back(QStringLiteral("it holds %1 where it should hold %2")
                                   .arg(recordsText(kind, found.*kind),
                                        QString::number(removed > listed ? 0 : listed - removed)));
        }
    }
    return problems.join(QStringLiteral("; "));
}

std::optional<std::size_t> filesMissingFromList(const backup::BackupFolder& original,
                                                const backup::BackupFolder& copy,
                                                std::set<std::string> removedKeys,
                                                const PrivacyScanResult& cleaned,
                                                const std::function<bool()>& stop,
                                                std::string& error) {
    // A file an attachment row of the copy still names was not the clean's to remove.
    for (const auto& attachment : cleaned.messages.attachments) {
        const std::string path = attachment ? attachment->attachpath().toStdString() : "";
        for (const char* domain : kMessageAttachmentDomains) {
            removedKeys.erase(backup::fileKey(domain, path));
        }
    }
    const auto before = listedKeys(original, removedKeys, stop, error);
    if (!before) {
        error = "the original's file list cannot be read: " + error;
        return std::nullopt;
    }
    const auto after = listedKeys(copy, {}, stop, error);
    if (!after) {
        error = "the cleaned file list cannot be read: " + error;
        return std::nullopt;
    }
    std::size_t missing = 0;
    auto at = after->begin();
    for (std::size_t key : *before) {
        at = std::lower_bound(at, after->end(), key);
        missing += at == after->end() || *at != key;
    }
    return missing;
}

QString privacyCountsText(const PrivacyCleanCounts& counts) {
    return countedKindsText({
        {counts.messages, "message", "messages"},
        {counts.attachmentFiles, "attachment file", "attachment files"},
        {counts.contacts, "contact", "contacts"},
        {counts.calls, "call", "calls"},
        {counts.notes, "note", "notes"},
        {counts.historyEntries, "Safari history entry", "Safari history entries"},
        {counts.cookies, "cookie", "cookies"},
        {counts.wifiNetworks, "Wi-Fi network", "Wi-Fi networks"},
        {counts.emptiedFiles, "cache or attachment file", "cache or attachment files"},
        {counts.photoPositions, "photo position", "photo positions"},
    });
}

}  // namespace nimbara::privacy

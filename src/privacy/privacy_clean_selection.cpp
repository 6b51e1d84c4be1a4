#include "privacy/privacy_clean_selection.h"

#include <QStringList>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/seeded_hash.h"
#include "privacy/privacy_restore_check.h"
#include "privacy/privacy_scan.h"

namespace nimbara::privacy {

namespace {

// Sorted, each once, positive only (a row id of 0 or less names no row).
std::vector<std::int64_t> sortedKeys(std::set<std::int64_t> keys) {
    return std::vector<std::int64_t>(keys.begin(), keys.end());
}

// The ticked rows of one record family read from `source`, by the key each node carries.
template <class Node, class Key>
std::optional<KeyedRecords> tickedRows(const std::vector<std::shared_ptr<Node>>& records,
                                       const PrivacySourceRef& source, Key&& keyOf,
                                       std::size_t& withoutKey) {
    std::set<std::int64_t> keys;
    for (const auto& record : records) {
        if (!record || !record->bSelected()) {
            continue;
        }
        const std::int64_t key = keyOf(*record);
        if (key > 0 && source) {
            keys.insert(key);
        } else {
            ++withoutKey;
        }
    }
    if (keys.empty()) {
        return std::nullopt;
    }
    return KeyedRecords{*source, sortedKeys(std::move(keys))};
}

// The edits of one list, found by their stored file's name.
template <class Edit>
class EditsByFile {
  public:
    explicit EditsByFile(std::vector<Edit>& edits) : edits_(edits) {
        for (std::size_t i = 0; i < edits.size(); ++i) {
            at_.emplace(edits[i].source.storedName, i);
        }
    }

    // The edit of `source` (the first of its stored file), added when there is none yet.
    Edit& of(const PrivacySource& source) {
        const auto [at, added] = at_.emplace(source.storedName, edits_.size());
        if (added) {
            edits_.push_back(Edit{source, {}});
        }
        return edits_[at->second];
    }

  private:
    std::vector<Edit>& edits_;
    StringMap<std::size_t> at_;
};

// Ticked property-list entries and cookies, by their file.
void tickedEntries(const PrivacyList& nodes, std::vector<EntryEdit>& edits,
                   std::size_t& withoutKey) {
    EditsByFile<EntryEdit> editOf(edits);
    for (const auto& node : nodes) {
        if (!node || !node->bSelected()) {
            continue;
        }
        const PrivacySourceRef source = node->recordSource();
        const bool named = node->recordKey() >= 0 || !node->recordName().isEmpty();
        if (!source || source->storedName.empty() || !named || node->recordDigest().isEmpty()) {
            ++withoutKey;
            continue;
        }
        editOf.of(*source).entries.push_back(
            {node->recordKey(), node->recordName().toStdString(), node->recordDigest()});
    }
}

// Ticked rows of history databases, by their database.
void tickedHistoryRows(const PrivacyList& nodes, std::vector<KeyedRecords>& edits,
                       std::size_t& withoutKey) {
    EditsByFile<KeyedRecords> editOf(edits);
    for (const auto& node : nodes) {
        if (!node || !node->bSelected()) {
            continue;
        }
        const PrivacySourceRef source = node->recordSource();
        if (!source || source->storedName.empty() || node->recordKey() <= 0) {
            ++withoutKey;
            continue;
        }
        editOf.of(*source).keys.push_back(node->recordKey());
    }
    for (KeyedRecords& edit : edits) {
        std::sort(edit.keys.begin(), edit.keys.end());
        edit.keys.erase(std::unique(edit.keys.begin(), edit.keys.end()), edit.keys.end());
    }
}

// Ticked whole files (each once), or photos.
void tickedFiles(const PrivacyList& nodes, std::vector<PrivacySource>& files,
                 std::size_t& withoutKey) {
    StringSet listed;
    for (const PrivacySource& file : files) {
        listed.insert(file.storedName);
    }
    for (const auto& node : nodes) {
        if (!node || !node->bSelected()) {
            continue;
        }
        const PrivacySourceRef source = node->recordSource();
        if (!source || source->storedName.empty()) {
            ++withoutKey;
            continue;
        }
        if (listed.insert(source->storedName).second) {
            files.push_back(*source);
        }
    }
}

}  // namespace

bool PrivacyCleanSelection::empty() const {
    return size() == 0;
}

std::size_t PrivacyCleanSelection::size() const {
    const PrivacyCleanCounts c = tickedRecords(*this);
    return c.messages + c.contacts + c.calls + c.notes + c.historyEntries + c.cookies +
           c.wifiNetworks + c.photoPositions + c.emptiedFiles;
}

PrivacyCleanCounts tickedRecords(const PrivacyCleanSelection& selection) {
    const auto rows = [](const std::optional<KeyedRecords>& records) {
        return records ? records->keys.size() : std::size_t{0};
    };
    const auto entries = [](const std::vector<EntryEdit>& edits) {
        std::size_t n = 0;
        for (const EntryEdit& edit : edits) {
            n += edit.entries.size();
        }
        return n;
    };
    PrivacyCleanCounts counts;
    counts.messages = rows(selection.messages);
    counts.contacts = rows(selection.contacts);
    counts.calls = rows(selection.calls);
    counts.notes = rows(selection.notes);
    counts.historyEntries = entries(selection.historyLists);
    for (const KeyedRecords& database : selection.historyDatabases) {
        counts.historyEntries += database.keys.size();
    }
    counts.cookies = entries(selection.cookieFiles);
    counts.wifiNetworks = entries(selection.wifiLists);
    counts.photoPositions = selection.photoPositions.size();
    counts.attachmentFiles = selection.attachmentFiles.size();
    counts.emptiedFiles = selection.attachmentFiles.size() + selection.webCacheFiles.size();
    return counts;
}

QString countedKindsText(std::initializer_list<CountedKind> kinds) {
    QStringList parts;
    for (const CountedKind& kind : kinds) {
        if (kind.count > 0) {
            parts.push_back(QStringLiteral("%1 %2").arg(
                QString::number(kind.count),
                QString::fromLatin1(kind.count == 1 ? kind.one : kind.many)));
        }
    }
    if (parts.size() < 2) {
        return parts.join(QString());
    }
    const QString last = parts.takeLast();
    return parts.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

PrivacyCleanQuestion privacyCleanQuestion(const PrivacyCleanSelection& selection) {
    const PrivacyCleanCounts c = tickedRecords(selection);
    const QString list = countedKindsText({
        {c.messages, "message", "messages"},
        {c.contacts, "contact", "contacts"},
        {c.calls, "call", "calls"},
        {c.notes, "note", "notes"},
        {c.historyEntries, "Safari history entry", "Safari history entries"},
        {c.cookies, "cookie", "cookies"},
        {c.wifiNetworks, "Wi-Fi network", "Wi-Fi networks"},
        {c.photoPositions, "photo position", "photo positions"},
        {c.attachmentFiles, "attachment file", "attachment files"},
        {selection.webCacheFiles.size(), "cache file", "cache files"},
    });
    const std::size_t total = selection.size();
    PrivacyCleanQuestion question;
    question.message = QStringLiteral("%1 %2 will be removed from a copy of the backup: %3.")
                           .arg(total)
                           .arg(QLatin1String(total == 1 ? "record" : "records"), list);
    question.informativeText = QStringLiteral(
        "Nimbara restores that copy onto the device, so they go from the device. Your own backup "
        "is kept as it is. Keep the device connected until it has finished.");
    if (selection.withoutKey > 0) {
        question.informativeText +=
            QStringLiteral("\n\n%1 ticked %2 can't be matched to the backup and %3.")
                .arg(selection.withoutKey)
                .arg(QLatin1String(selection.withoutKey == 1 ? "record" : "records"),
                     QLatin1String(selection.withoutKey == 1 ? "stays" : "stay"));
    }
    return question;
}

PrivacyCleanSelection snapshotPrivacySelection(const PrivacyScanResult& scan) {
    PrivacyCleanSelection selection;
    selection.backupFolder = scan.backupFolder;
    std::size_t& withoutKey = selection.withoutKey;

    // A message goes when it is ticked itself or its conversation is.
    std::set<std::int64_t> messageKeys;
    auto takeMessage = [&](const PRMessageNode& message) {
        if (message.rowId() > 0 && scan.messages.source) {
            messageKeys.insert(message.rowId());
        } else {
            ++withoutKey;
        }
    };
    std::set<const PRMessageNode*> taken;
    for (const auto& conversation : scan.messages.conversations) {
        if (!conversation || !conversation->bSelected()) {
            continue;
        }
        for (const auto& message : conversation->MessageNodeArray()) {
            if (message && taken.insert(message.get()).second) {
                takeMessage(*message);
            }
        }
    }
    for (const auto& message : scan.messages.messages) {
        if (message && message->bSelected() && taken.insert(message.get()).second) {
            takeMessage(*message);
        }
    }
    if (!messageKeys.empty()) {
        selection.messages = KeyedRecords{*scan.messages.source, sortedKeys(messageKeys)};
    }

    selection.contacts = tickedRows(
        scan.contacts.records, scan.contacts.source,
        [](const PRContactNode& c) { return std::int64_t{c.rowid()}; }, withoutKey);
    selection.calls = tickedRows(
        scan.calls.records, scan.calls.source,
        [](const PRCallHistoryNode& c) { return std::int64_t{c.rowid()}; }, withoutKey);
    selection.notes = tickedRows(
        scan.notes.records, scan.notes.source,
        [](const PRNoteNode& n) { return std::int64_t{n.uid()}; }, withoutKey);

    // History entries come from lists and from databases; each kind is removed its own way.
    PrivacyList listEntries;
    PrivacyList databaseRows;
    for (const auto& entry : scan.safariBroswerHistoryArray) {
        const PrivacySourceRef source = entry ? entry->recordSource() : nullptr;
        (source && source->format == PrivacyFileFormat::Sqlite ? databaseRows : listEntries)
            .push_back(entry);
    }
    tickedEntries(listEntries, selection.historyLists, withoutKey);
    tickedHistoryRows(databaseRows, selection.historyDatabases, withoutKey);
    tickedEntries(scan.safariSearchHistoryArray, selection.cookieFiles, withoutKey);
    tickedEntries(scan.wifiConnectArray, selection.wifiLists, withoutKey);
    tickedFiles(scan.files.safariWebCacheArray, selection.webCacheFiles, withoutKey);
    tickedFiles(scan.files.messageAttachmentArray, selection.attachmentFiles, withoutKey);
    tickedFiles(scan.gpsLocationArray, selection.photoPositions, withoutKey);
    selection.listed = listedRecords(scan);
    return selection;
}

}  // namespace nimbara::privacy

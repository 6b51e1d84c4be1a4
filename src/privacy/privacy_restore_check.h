// Whether a restore of a cleaned backup took on the device: the records the clean removed are
// looked for, by the keys the selection names them with, in a backup made of the device after the
// restore and read with the same readers as the scan.
//
// A removed record is still there when the read-back holds, in the same stored file (by domain
// and path), a row with its primary key, a list entry or cookie with its digest (or, for an entry
// of a dictionary, its name: an entry whose contents changed is still the same entry), a cache or
// attachment file that is not empty, or a photo with a position. A list or file the read-back
// does not hold at all holds none of the records. Positions in lists are not compared: they move
// when an entry before them goes.
//
// Only the safe mistake is possible: a key the device gave a new record after the restore counts
// as still there (the restore is not confirmed), never the other way. A kind whose file the
// read-back has but could not read to its end, whose database (of messages, contacts, calls or
// notes) the read-back does not hold, or whose rows it read from another database than the one
// (by domain and path) the removed rows came from, is named as unread: nothing is confirmed about
// it. A read-back without a file list, or refused, leaves every kind with removed records unread.
//
// The same look for the removed records, with a count of the kept ones and a comparison of the
// file lists, checks the cleaned working copy before anything is restored from it.
#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "privacy/privacy_clean_selection.h"
#include "privacy/privacy_cleaner.h"

namespace nimbara::backup {
class BackupFolder;
}

namespace nimbara::privacy {

struct PrivacyScanResult;

struct RestoreCheck {
    // Removed records that the device still holds, by kind (attachmentFiles is not counted: the
    // attachment rows go with their messages, whose rows are).
    PrivacyCleanCounts stillThere;
    // The kinds, in words ("messages", "cookies"), whose read-back could not be checked.
    QStringList unread;

    bool confirmed() const;
};

RestoreCheck checkRemovedRecords(const PrivacyCleanSelection& removed,
                                 const PrivacyScanResult& readBack);

// The records of each kind a scan lists, each row once however many nodes show it: messages,
// contacts, calls, notes, Safari history entries, cookies, Wi-Fi networks, photo positions and
// message attachment files (each file once; the cache files are not counted: the file list
// stands for them). A kind the scan did not read to its end (or read only in part) is kUncounted.
PrivacyCleanCounts listedRecords(const PrivacyScanResult& scan);

// The check of a cleaned working copy before it is restored, on `cleaned`, the copy read as the
// scan read the backup: none of the records `selection` removed is in it, and of each kind the
// scan counted (`selection.listed`) it lists exactly that count less the ticked records
// (tickedRecords()) and those the rules of the clean take with them (`goingWith`: the reactions
// and plug-in messages quoting a removed message, the attachment files no kept row names), never
// less what the clean's statements happened to remove. A kind the scan counted that the copy's
// reading cannot count is a fault too. Empty when the copy passes; otherwise what is wrong, in
// words for the user.
QString cleanedCopyProblem(const PrivacyCleanSelection& selection,
                           const PrivacyCleanCounts& goingWith, const PrivacyScanResult& cleaned);

// How many files the file list of `original` names that the list of its cleaned copy `copy` no
// longer does, those the clean removed on purpose (`removedKeys`) aside; a removed file that an
// attachment row of `cleaned` (the copy as read) still names counts as missing. nullopt (with
// `error`) when a list cannot be read to its end or `stop` ended the reading.
std::optional<std::size_t> filesMissingFromList(const backup::BackupFolder& original,
                                                const backup::BackupFolder& copy,
                                                std::set<std::string> removedKeys,
                                                const PrivacyScanResult& cleaned,
                                                const std::function<bool()>& stop,
                                                std::string& error);

// The records counted, for the user: "3 messages, 1 note and 2 cookies"; empty when none.
QString privacyCountsText(const PrivacyCleanCounts& counts);

}  // namespace nimbara::privacy

// The privacy clean: removes the records of a selection (taken on the GUI thread) from the
// working copy of the backup, file by file, then brings the copy's file list up to date, and
// last reads the cleaned copy as the scan read the backup to check it before it may be restored
// (privacy_restore_check.h): none of the removed records is left, every record of the scan the
// clean was to keep is still there (each kind is held to the scan's count less the ticked records
// and what goes with them), and the file list names every file the original's does but those the
// clean removed and no kept row names. All or nothing: the first step that fails ends the clean,
// the working copy is discarded, and the result names the step. Nothing is counted as removed that
// was not.
//
// Before the first edit the free disk space is checked against what the edits need (a private
// copy of every file to be rewritten, and room for compacting each database).
//
// Runs on the clean thread; reads only the selection and the working copy.
#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "privacy/privacy_clean_selection.h"

namespace nimbara::privacy {

class PrivacyWorkingCopy;

enum class PrivacyCleanStep {
    CheckBackup,
    DiskSpace,
    Messages,
    MessageAttachments,
    Calls,
    Contacts,
    SafariHistory,
    Cookies,
    WebCache,
    PhotoPositions,
    WifiNetworks,
    Notes,
    FileList,
    CheckCleanedCopy,
};

// The step in words, for the user ("removing the messages").
QString privacyCleanStepText(PrivacyCleanStep step);

struct PrivacyCleanResult {
    bool ok = false;
    PrivacyCleanStep failedStep = PrivacyCleanStep::CheckBackup;  // when !ok
    bool stopped = false;  // the stop check ended it (the working copy is discarded as well)
    QString message;       // when !ok: for the user, naming the step
    std::string error;     // when !ok: for the log
    PrivacyCleanCounts removed;
    // The stored files the clean rewrote or removed in the working copy (names inside it).
    std::vector<std::string> changedFiles;
};

struct PrivacyCleanOptions {
    // Told as each step starts, on the clean thread; may be empty.
    std::function<void(PrivacyCleanStep)> stepStarted;
    // Asked between steps and while a database statement runs; true ends the clean as a failure
    // (nothing is kept). May be empty.
    std::function<bool()> stop;
};

// Cleans the open working copy `copy` of the backup the selection was taken from; a copy of
// another backup is refused. On failure the working copy has been discarded.
PrivacyCleanResult cleanPrivacyWorkingCopy(PrivacyWorkingCopy& copy,
                                           const PrivacyCleanSelection& selection,
                                           const PrivacyCleanOptions& options = {});

}  // namespace nimbara::privacy

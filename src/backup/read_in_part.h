// A read cut short at a work budget, told in a user's words: what may be missing, and the file
// that asked for more work than its size allows.
#pragma once

#include <QString>

#include <vector>

#include "backup/backup_scan.h"

namespace nimbara::backup {

struct ShortRead {
    QString missing;  // "messages", "names"
    QString file;     // "the message database", "the address book"
    friend bool operator==(const ShortRead&, const ShortRead&) = default;
};

// The records of a family cut short in its own database ("calls", "the call history"); those of
// a step that recovers deleted ones are "deleted calls".
ShortRead shortReadOf(ScanStepKind kind, bool deleted = false);
// Names left out because the address book asked for more work than its size allows while the
// records were named.
ShortRead namesShortRead();

// What a scan's steps left out, in scan order: a step's own records cut short (a step after the
// first of its kind recovers deleted records), and names.
std::vector<ShortRead> shortReadsOf(const BackupScanSummary& summary);

// `namesInPart` (a step's records named only in part), said in the log for `family` when set.
bool noteNamesInPart(bool namesInPart, const char* family);

// "Some messages may be missing: the message database could not be read in full."
QString shortReadText(const ShortRead& read);
// The sentences of `reads` in order, each once, a line each; empty for none.
QString shortReadsText(const std::vector<ShortRead>& reads);

}  // namespace nimbara::backup

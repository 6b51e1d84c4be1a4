#include "backup/read_in_part.h"

#include <QStringList>

#include <algorithm>

#include "platform/log_categories.h"

namespace nimbara::backup {

ShortRead shortReadOf(ScanStepKind kind, bool deleted) {
    ShortRead read;
    switch (kind) {
        case ScanStepKind::Manifest:
            read = {QStringLiteral("backup files"), QStringLiteral("the list of files")};
            break;
        case ScanStepKind::Contacts:
            read = {QStringLiteral("contacts"), QStringLiteral("the address book")};
            break;
        case ScanStepKind::Messages:
            read = {QStringLiteral("messages"), QStringLiteral("the message database")};
            break;
        case ScanStepKind::Notes:
            read = {QStringLiteral("notes"), QStringLiteral("the notes database")};
            break;
        case ScanStepKind::CallHistory:
            read = {QStringLiteral("calls"), QStringLiteral("the call history")};
            break;
        case ScanStepKind::Bookmarks:
            read = {QStringLiteral("bookmarks"), QStringLiteral("the bookmarks database")};
            break;
        case ScanStepKind::Calendar:
            read = {QStringLiteral("events"), QStringLiteral("the calendar")};
            break;
    }
    if (deleted) {
        read.missing.prepend(QStringLiteral("deleted "));
    }
    return read;
}

ShortRead namesShortRead() {
    return {QStringLiteral("names"), QStringLiteral("the address book")};
}

std::vector<ShortRead> shortReadsOf(const BackupScanSummary& summary) {
    std::vector<ShortRead> reads;
    for (std::size_t i = 0; i < summary.steps.size(); ++i) {
        const ScanStepResult& step = summary.steps[i];
        if (step.readInPart) {
            const bool deleted = std::any_of(
                summary.steps.begin(), summary.steps.begin() + static_cast<std::ptrdiff_t>(i),
                [&step](const ScanStepResult& s) { return s.kind == step.kind; });
            reads.push_back(shortReadOf(step.kind, deleted));
        }
        if (step.namesInPart) {
            reads.push_back(namesShortRead());
        }
    }
    return reads;
}

bool noteNamesInPart(bool namesInPart, const char* family) {
    if (namesInPart) {
        qCWarning(lcBackup,
                  "Backup scan: %s: named only in part: the address book asked for more work "
                  "than its size allows",
                  family);
    }
    return namesInPart;
}

QString shortReadText(const ShortRead& read) {
    return QStringLiteral("Some %1 may be missing: %2 could not be read in full.")
        .arg(read.missing, read.file);
}

QString shortReadsText(const std::vector<ShortRead>& reads) {
    QStringList lines;
    for (const ShortRead& read : reads) {
        const QString line = shortReadText(read);
        if (!lines.contains(line)) {
            lines << line;
        }
    }
    return lines.join(u'\n');
}

}  // namespace nimbara::backup

// The transfer page's record exports into the user's Documents folder: contacts as vCards into
// "Contact", conversations as HTML or PDF pages into "Message" (their attachments beside them),
// notes as one list into "Note". Every file is new: a taken name gets a number, nothing is
// replaced, and a file is written whole or not at all. A PDF that could not be made is reported,
// never written empty; an attachment that could not be copied is named in the outcome. Pages link
// the attachment copies beside them by relative addresses. Worker thread (the PDF is drawn with
// Qt's text document, no window); a conversation export ends soon after its stop check says so.
#pragma once

#include <QByteArray>
#include <QLocale>
#include <QPageSize>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PRContactNode;
class PRMessageTreeNode;
class PRNoteNode;

namespace nimbara::transfer {

// The user's Documents folder.
std::filesystem::path documentsFolder();

struct RecordExportResult {
    std::filesystem::path folder;  // the export's folder; empty when it could not be made
    std::vector<std::filesystem::path> files;  // the files written
    // Files that could not be written or copied, attachments among them; the first of them as
    // "<item>: <reason>".
    std::size_t failures = 0;
    std::vector<QString> failed;
    bool stopped = false;  // ended by its stop check: the files listed are whole, the rest not made
    // What failed, one line for the user naming the first items; empty when all went well.
    QString message;

    bool ok() const { return !folder.empty() && failures == 0 && !stopped; }
};

// The most failed items a RecordExportResult lists (and its message names).
inline constexpr std::size_t kExportFailuresNamed = 3;

// Asked between steps of a long export: yes ends it.
using ExportStop = std::function<bool()>;

// What a conversation export reads besides the conversations.
struct ConversationExportSource {
    QString deviceName;        // the pages' title is "<device name>'s Message"
    std::string backupFolder;  // where attachments are copied from; empty: none
};

RecordExportResult exportContactsToDocuments(
    const std::filesystem::path& documents,
    const std::vector<std::shared_ptr<PRContactNode>>& contacts);
RecordExportResult exportConversationsHtml(
    const std::filesystem::path& documents,
    const std::vector<std::shared_ptr<PRMessageTreeNode>>& conversations,
    const ConversationExportSource& source, const ExportStop& stop = {});
RecordExportResult exportConversationsPdf(
    const std::filesystem::path& documents,
    const std::vector<std::shared_ptr<PRMessageTreeNode>>& conversations,
    const ConversationExportSource& source, const ExportStop& stop = {});
RecordExportResult exportNotesToDocuments(const std::filesystem::path& documents,
                                          const std::vector<std::shared_ptr<PRNoteNode>>& notes);

// The paper of a PDF: Letter where the locale measures in US units, A4 elsewhere.
QPageSize::PageSizeId pdfPageSize(const QLocale& locale);

// How htmlToPdf makes its document.
struct PdfOptions {
    std::filesystem::path folder;  // what the pictures' relative addresses are read from
    ExportStop stop;               // asked between blocks and between pages
};

// What htmlToPdf laid out: its pages, its blocks of text, the longest of them, the sum of the
// squares of their lengths (a block's layout and drawing cost grows faster than its length), and
// the edits that split its long paragraphs (each costs with the length of the paragraph it
// changed).
struct PdfLayoutCount {
    int pages = 0;
    std::size_t blocks = 0;
    std::size_t longestBlock = 0;
    std::uint64_t squaredLengths = 0;
    std::size_t splitEdits = 0;
};

// The most characters htmlToPdf lays out as one block: a longer paragraph is split before layout
// at a line break, else after a blank, else anywhere (the text stays the same), so that the
// document's cost follows its length.
inline constexpr int kPdfBlockChars = 2048;

// Where a paragraph longer than kPdfBlockChars is cut, relative to its start: the cut and whether
// the character there (a line break) is replaced by the cut.
struct PdfBlockCut {
    int at;
    bool replaces;
    bool operator==(const PdfBlockCut&) const = default;
};

// The cuts of a paragraph `text` into pieces of at most kPdfBlockChars characters: at its last
// line break that keeps a piece that short, else after its last blank, else at the limit itself
// (never between the two halves of a character).
std::vector<PdfBlockCut> pdfBlockCuts(const QString& text);

// A page of HTML laid out as a PDF document titled `title`, on the paper of the current locale,
// with 2 cm margins and page numbers, at the page's own sizes (CSS pixels, 96 to the inch: its text
// is 9-point print); the pictures it links by relative addresses are read from `options.folder`
// and drawn at most half the page wide. Laid out block by block and drawn page by page. Empty when
// no page came out, or when `options.stop` said to stop. `laidOut`, when given, counts the layout.
QByteArray htmlToPdf(const QString& html, const QString& title, const PdfOptions& options = {},
                     PdfLayoutCount* laidOut = nullptr);

}  // namespace nimbara::transfer

#include "transfer/pages/transfer_record_exports.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDebug>
#include <QFontMetrics>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextFrame>
#include <QUrl>

#include <algorithm>
#include <system_error>
#include <vector>

#include "backup/backup_folder.h"
#include "backup/pr_contact_node.h"
#include "backup/pr_message_node.h"
#include "backup/pr_message_tree_node.h"
#include "backup/pr_note_node.h"
#include "backup/writers/attachment_copy.h"
#include "backup/writers/export_file.h"
#include "backup/writers/pr_html_controller.h"
#include "backup/writers/pr_rtf_controller.h"
#include "backup/writers/pr_vcf_controller.h"
#include "backup/writers/record_formatters.h"
#include "platform/log_categories.h"

namespace nimbara::transfer {

namespace fs = std::filesystem;
using backup::ExportWriteResult;

namespace {

// <documents>/<name>, made where missing; the result's folder stays empty when it can't be.
RecordExportResult startExport(const fs::path& documents, const char* name) {
    RecordExportResult result;
    std::error_code ec;
    fs::create_directories(documents, ec);
    const fs::path root = fs::canonical(documents, ec);
    std::string why = ec ? ec.message() : std::string();
    if (!ec) {
        if (auto folder = backup::makeFolderInside(root, {name}, &why)) {
            result.folder = *folder;
            return result;
        }
    }
    result.message = QStringLiteral("The folder \"%1\" in Documents could not be made: %2")
                         .arg(QString::fromLatin1(name), QString::fromStdString(why));
    return result;
}

bool stopped(const ExportStop& stop) {
    return stop && stop();
}

// Counts a file written, or lists `item` as not written with the reason.
void count(RecordExportResult& result, const ExportWriteResult& written, const QString& item) {
    if (written) {
        result.files.push_back(written.path);
        return;
    }
    ++result.failures;
    qCWarning(lcTransfer).noquote()
        << "Transfer export:" << item
        << "could not be written:" << QString::fromStdString(written.error);
    if (result.failed.size() < kExportFailuresNamed) {
        result.failed.push_back(item + QStringLiteral(": ") +
                                backup::exportErrorReason(written.error, result.folder));
    }
}

// The outcome's line for the user: the failed items named, the first of them with their reasons.
RecordExportResult finished(RecordExportResult result) {
    if (result.failures == 0 || !result.message.isEmpty()) {
        return result;
    }
    QStringList named(result.failed.begin(), result.failed.end());
    const std::size_t more = result.failures - result.failed.size();
    if (more > 0) {
        named << QStringLiteral("and %1 more").arg(more);
    }
    const QString files = result.failures == 1 ? QStringLiteral("1 file")
                                               : QStringLiteral("%1 files").arg(result.failures);
    result.message =
        QStringLiteral("%1 could not be written: %2.").arg(files, named.join(QStringLiteral("; ")));
    return result;
}

template <class Write>
RecordExportResult exportConversations(
    const fs::path& documents, const std::vector<std::shared_ptr<PRMessageTreeNode>>& conversations,
    const ConversationExportSource& source, const ExportStop& stop, Write&& write) {
    const backup::ExportNaming naming;  // pages and attachments of one name numbered on
    RecordExportResult result = startExport(documents, "Message");
    if (result.folder.empty()) {
        return result;
    }
    // A backup that can't be opened copies nothing, and every attachment says so.
    const backup::BackupFolder backup = source.backupFolder.empty()
                                            ? backup::BackupFolder()
                                            : backup::BackupFolder::open(source.backupFolder);
    backup::ConversationAttachments attachments;
    attachments.backup = &backup;
    attachments.folder = result.folder;
    attachments.stopRequested = stop;
    // An attachment that could not be copied is a failure of the export, never passed over.
    attachments.copied = [&result](const PRMessageNode& message, const ExportWriteResult& written) {
        count(result, written, backup::attachmentLabel(message));
    };
    for (const auto& conversation : conversations) {
        if (!conversation) {
            continue;
        }
        // Each conversation's own page, its attachments copied beside it; a page whose copies
        // a stop cut short is not written.
        PRHtmlController html;
        html.initMessageHtmlHeader(backup::messageDocumentTitle(source.deviceName));
        if (!stopped(stop)) {
            backup::addConversationHtml(html, *conversation, attachments);
        }
        if (stopped(stop)) {
            result.stopped = true;
            break;
        }
        write(result, html, backup::conversationDocumentName(*conversation));
        if (result.stopped) {
            break;
        }
    }
    return finished(std::move(result));
}

constexpr int kCssPixelsPerInch = 96;

// Loads the pictures the page links into the document itself (the copy that printing lays out
// keeps them, but not the folder they are read from); those wider than `width` (device pixels)
// are drawn at that width, their shape kept.
void embedPictures(QTextDocument& document, int width) {
    QTextCursor cursor(&document);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextImageFormat format = fragment.charFormat().toImageFormat();
            if (!format.isValid()) {
                continue;
            }
            const QUrl name(format.name());
            const QVariant resource = document.resource(QTextDocument::ImageResource, name);
            if (!resource.isValid()) {
                continue;
            }
            document.addResource(QTextDocument::ImageResource, name, resource);
            const QImage image = resource.value<QImage>();
            const QSize size = image.isNull() ? resource.value<QPixmap>().size() : image.size();
            if (size.isEmpty() || size.width() <= width) {
                continue;
            }
            format.setWidth(width);
            format.setHeight(static_cast<qreal>(size.height()) * width / size.width());
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    }
}

}  // namespace

std::vector<PdfBlockCut> pdfBlockCuts(const QString& text) {
    std::vector<PdfBlockCut> cuts;
    int from = 0;
    while (text.size() - from > kPdfBlockChars) {
        const int limit = from + kPdfBlockChars;
        int at = static_cast<int>(text.lastIndexOf(QChar::LineSeparator, limit));
        if (at > from) {
            cuts.push_back({at, true});
            from = at + 1;
            continue;
        }
        at = limit - 1;
        while (at >= from && !text.at(at).isSpace()) {
            --at;
        }
        if (at >= from) {
            cuts.push_back({at + 1, false});
            from = at + 1;
            continue;
        }
        at = text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
        cuts.push_back({at, false});
        from = at;
    }
    return cuts;
}

namespace {

// Splits every paragraph of `document` longer than kPdfBlockChars into blocks of at most that
// length, which keep its format: laid out as one block, a long paragraph costs with the square of
// its length. The pieces lie against each other (no margin between them), so the paragraph looks
// as it did. False when `stop` said to stop.
bool splitLongBlocks(QTextDocument& document, const ExportStop& stop) {
    QTextCursor cursor(&document);
    // One edit: each edit of its own would cost with the length of the whole paragraph.
    cursor.beginEditBlock();
    const auto edited = qScopeGuard([&cursor] { cursor.endEditBlock(); });
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (block.length() - 1 <= kPdfBlockChars) {
            continue;
        }
        if (stopped(stop)) {
            return false;
        }
        const int start = block.position();
        const std::vector<PdfBlockCut> cuts = pdfBlockCuts(block.text());
        // From the last cut back, so that the positions of those before stay where they were.
        for (auto cut = cuts.rbegin(); cut != cuts.rend(); ++cut) {
            cursor.setPosition(start + cut->at);
            if (cut->replaces) {
                cursor.setPosition(start + cut->at + 1, QTextCursor::KeepAnchor);
            }
            cursor.insertBlock();
        }
        QTextBlock piece = document.findBlock(start);
        for (std::size_t i = 0; i <= cuts.size(); ++i, piece = piece.next()) {
            QTextBlockFormat format = piece.blockFormat();
            if (i > 0) {
                format.setTopMargin(0);
            }
            if (i < cuts.size()) {
                format.setBottomMargin(0);
            }
            QTextCursor(piece).setBlockFormat(format);
            block = piece;
        }
    }
    return true;
}

PdfLayoutCount countBlocks(const QTextDocument& document) {
    PdfLayoutCount count;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const auto length = static_cast<std::size_t>(block.length());
        ++count.blocks;
        count.longestBlock = std::max(count.longestBlock, length);
        count.squaredLengths += static_cast<std::uint64_t>(length) * length;
    }
    return count;
}

// Lays `document` out on the pages of `writer` (2 cm margins, as a printed document has them) a
// block at a time, then draws it a page at a time with the page's number below it. False when
// `stop` said to stop.
bool printPaged(QTextDocument& document, QPdfWriter& writer, const ExportStop& stop) {
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    layout->setPaintDevice(&writer);
    const int margin = static_cast<int>(2 / 2.54 * writer.logicalDpiY());
    QTextFrameFormat frame = document.rootFrame()->frameFormat();
    frame.setMargin(margin);
    document.rootFrame()->setFrameFormat(frame);
    const QSizeF page(writer.width(), writer.height());
    document.setPageSize(page);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (stopped(stop)) {
            return false;
        }
        layout->blockBoundingRect(block);  // lays the document out up to the block's end
    }
    QPainter painter(&writer);
    if (!painter.isActive()) {
        return false;
    }
    const QFont font = document.defaultFont();
    const QPointF numberAt(page.width() - margin, page.height() - margin +
                                                      QFontMetrics(font, &writer).ascent() +
                                                      5.0 * writer.logicalDpiY() / 72.0);
    const int pages = document.pageCount();
    for (int i = 0; i < pages; ++i) {
        if (stopped(stop) || (i > 0 && !writer.newPage())) {
            return false;
        }
        const QRectF view(0, i * page.height(), page.width(), page.height());
        painter.save();
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        context.palette.setColor(QPalette::Text, Qt::black);
        layout->draw(&painter, context);
        painter.setClipping(false);
        painter.setFont(font);
        const QString number = QString::number(i + 1);
        painter.drawText(QPointF(numberAt.x() - painter.fontMetrics().horizontalAdvance(number),
                                 numberAt.y() + view.top()),
                         number);
        painter.restore();
    }
    return true;
}

}  // namespace

fs::path documentsFolder() {
    return fs::path(
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
}

RecordExportResult exportContactsToDocuments(
    const fs::path& documents, const std::vector<std::shared_ptr<PRContactNode>>& contacts) {
    const backup::ExportNaming naming;  // cards of one name numbered on, not searched
    RecordExportResult result = startExport(documents, "Contact");
    if (result.folder.empty()) {
        return result;
    }
    for (const auto& contact : contacts) {
        if (contact) {
            count(result, backup::writeContactVCard(*contact, result.folder),
                  backup::vCardFileStem(*contact) + QLatin1String(".vcf"));
        }
    }
    return finished(std::move(result));
}

RecordExportResult exportConversationsHtml(
    const fs::path& documents, const std::vector<std::shared_ptr<PRMessageTreeNode>>& conversations,
    const ConversationExportSource& source, const ExportStop& stop) {
    return exportConversations(
        documents, conversations, source, stop,
        [](RecordExportResult& result, PRHtmlController& html, const QString& name) {
            count(result, html.writeHtmlInPath(result.folder, name), name + QLatin1String(".html"));
        });
}

RecordExportResult exportConversationsPdf(
    const fs::path& documents, const std::vector<std::shared_ptr<PRMessageTreeNode>>& conversations,
    const ConversationExportSource& source, const ExportStop& stop) {
    return exportConversations(
        documents, conversations, source, stop,
        [&stop](RecordExportResult& result, PRHtmlController& html, const QString& name) {
            // Drawn from that conversation's page straight into memory.
            const QByteArray pdf = htmlToPdf(html.strHtmlContent(), name, {result.folder, stop});
            const QString item = name + QLatin1String(".pdf");
            if (stopped(stop)) {
                result.stopped = true;  // nothing of it is written
                return;
            }
            if (pdf.isEmpty()) {
                ExportWriteResult failed;
                failed.error = "the PDF could not be made";
                count(result, failed, item);
                return;
            }
            count(result,
                  backup::writeExportFile(result.folder, name, ".pdf", pdf.toStdString(),
                                          QStringLiteral("Message")),
                  item);
        });
}

RecordExportResult exportNotesToDocuments(const fs::path& documents,
                                          const std::vector<std::shared_ptr<PRNoteNode>>& notes) {
    RecordExportResult result = startExport(documents, "Note");
    if (result.folder.empty()) {
        return result;
    }
    PRRtfController rtf;
    for (const auto& note : notes) {
        if (note) {
            recoverNoteNode(*note, rtf);
        }
    }
    count(result, rtf.writeRtfInPath(result.folder, QStringLiteral("Note")),
          PRRtfController::familyFileStem(QStringLiteral("Note")) + QLatin1String(".txt"));
    return finished(std::move(result));
}

QPageSize::PageSizeId pdfPageSize(const QLocale& locale) {
    return locale.measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter
                                                                   : QPageSize::A4;
}

QByteArray htmlToPdf(const QString& html, const QString& title, const PdfOptions& options,
                     PdfLayoutCount* laidOut) {
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        if (!buffer.open(QIODevice::WriteOnly)) {
            return {};
        }
        QPdfWriter writer(&buffer);
        writer.setTitle(title);
        writer.setPageSize(QPageSize(pdfPageSize(QLocale())));
        // The page's sizes are CSS pixels, and a PDF writer's pixels are tiny by default (1200
        // to the inch): laid out at 96 to the inch, the page prints as a browser prints it (its
        // 12-pixel text is 9-point print, its headings larger).
        writer.setResolution(kCssPixelsPerInch);
        QTextDocument document;
        document.setUndoRedoEnabled(false);
        if (!options.folder.empty()) {
            // The pictures are the copies beside the page, linked by their names.
            document.setBaseUrl(QUrl::fromLocalFile(
                QString::fromStdString(options.folder.string()) + QLatin1Char('/')));
        }
        document.setHtml(html);
        embedPictures(document, writer.width() / 2);
        std::size_t edits = 0;
        const QMetaObject::Connection counted =
            QObject::connect(&document, &QTextDocument::contentsChanged, [&edits] { ++edits; });
        const bool split = splitLongBlocks(document, options.stop);
        QObject::disconnect(counted);
        if (!split) {
            return {};
        }
        if (laidOut != nullptr) {
            *laidOut = countBlocks(document);
            laidOut->splitEdits = edits;
        }
        if (!printPaged(document, writer, options.stop)) {
            return {};
        }
        if (laidOut != nullptr) {
            laidOut->pages = document.pageCount();
        }
    }
    // A document without a page is no document.
    if (!bytes.startsWith("%PDF") || !bytes.contains("/Page")) {
        return {};
    }
    return bytes;
}

}  // namespace nimbara::transfer

// Measures the PDF of one long message, as the transfer page makes it: a conversation page of one
// message of N characters (words on lines of about 60 characters) drawn into a PDF, for N and
// its doubles up to 8 N. The time per megabyte stays flat when the cost follows the length.
//
//   nimbara-bench-message-pdf [--chars N]     default 500000
#include <QGuiApplication>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "backup/pr_message_node.h"
#include "backup/pr_message_tree_node.h"
#include "backup/writers/pr_html_controller.h"
#include "bench_options.h"
#include "transfer/pages/transfer_record_exports.h"

namespace {

using Clock = std::chrono::steady_clock;

// The conversation page of one received message of `chars` characters.
QString pageOf(int chars) {
    const QString line =
        QStringLiteral("the quick brown fox jumps over the lazy dog again and ok\n");
    auto message = std::make_shared<PRMessageNode>();
    message->setMessageName(QStringLiteral("Ann"));
    message->setMessageType(QStringLiteral("Received"));
    message->setMessageContent(line.repeated(chars / line.size() + 1).left(chars));
    PRMessageTreeNode conversation;
    conversation.setMessageTreeNodeName(QStringLiteral("Ann"));
    conversation.addMessageNode(message);
    PRHtmlController html;
    html.initMessageHtmlHeader(QStringLiteral("Bench's Message"));
    nimbara::backup::addConversationHtml(html, conversation);
    return html.strHtmlContent();
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    int chars = 500000;
    for (int i = 1; i < argc; ++i) {
        const auto value =
            i + 1 < argc ? nimbara::bench::parseNumber(argv[i + 1], 1, 64'000'000) : std::nullopt;
        if (std::string(argv[i]) != "--chars" || !value) {
            std::fprintf(stderr, "usage: nimbara-bench-message-pdf [--chars N]\n");
            return 2;
        }
        chars = *value;
        ++i;
    }
    for (int n = chars; n <= 8 * chars; n *= 2) {
        const QString page = pageOf(n);
        nimbara::transfer::PdfLayoutCount count;
        const auto start = Clock::now();
        const QByteArray pdf =
            nimbara::transfer::htmlToPdf(page, QStringLiteral("Ann"), {}, &count);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (pdf.isEmpty()) {
            std::fprintf(stderr, "no PDF came out of %d characters\n", n);
            return 1;
        }
        std::printf(
            "%9d characters: %7.3f s (%.3f s per MB), %d pages, %zu blocks of at most %zu\n", n,
            seconds, seconds * 1e6 / n, count.pages, count.blocks, count.longestBlock);
    }
    return 0;
}

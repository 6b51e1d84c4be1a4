// The picture of a conversation: PNG data of the messages the chat column shows (cut after the last
// whole one when too large), saved in the Desktop's "Ozzaro" folder under the conversation's name
// made safe, never replacing an earlier picture, what it holds said and every failure told instead
// of a picture.
#include "browser/conversation_picture.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../app/app_test_support.h"
#include "../backup/export_test_support.h"
#include "backup/pr_message_node.h"
#include "backup/pr_message_tree_node.h"
#include "browser/pages/conversation_picture_export.h"
#include "test_support.h"
#include "ui/chat_column_view.h"

namespace nimbara::browser {
namespace {

namespace fs = std::filesystem;
using nimbara::test::readText;
using nimbara::test::TempDir;

const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray("picture");

TEST(ConversationPictureTest, NamedAfterTheConversationMadeSafeAndNeverReplacing) {
    const std::pair<QString, std::string> rows[] = {
        {QStringLiteral("Mom"), "Mom_MessageImage"},
        {QStringLiteral("a/b"), "a_b_MessageImage"},
        {QStringLiteral(".."), "__MessageImage"},
        {QString(), "_MessageImage"},
        {QString(300, QChar(0xE9)), ""},  // 600 bytes of UTF-8: shortened, its ending kept
    };
    for (const auto& [name, stem] : rows) {
        TempDir desktop;
        const auto first = writeConversationPicture(desktop.path(), name, kPng);
        const auto second = writeConversationPicture(desktop.path(), name, kPng);
        ASSERT_TRUE(first.ok && second.ok) << first.error.toStdString();
        EXPECT_EQ(first.file.parent_path(), desktop / "Ozzaro");
        EXPECT_EQ(readText(first.file), kPng.toStdString());
        const std::string a = first.file.filename().string();
        const std::string b = second.file.filename().string();
        EXPECT_TRUE(stem.empty() ? a.ends_with("_MessageImage.png") : a == stem + ".png") << a;
        EXPECT_EQ(b, a.substr(0, a.size() - 4) + " (2).png") << "an earlier picture is kept";
        EXPECT_TRUE(b.size() <= 255 && nimbara::test::validUtf8(b)) << b;
    }
}

TEST(ConversationPictureTest, AFailureIsToldAndLeavesNoFile) {
    const std::pair<std::string, const char*> rows[] = {
        {"desktop is a file", "Desktop folder"},
        {"folder is a file", "folder for the picture could not be made"},
        {"disk full", "could not be saved"},
        {"not png", "could not be made"}};
    for (const auto& [why, told] : rows) {
        TempDir tmp;
        const fs::path desktop = tmp / (why == "desktop is a file" ? "Desktop" : "");
        if (why == "desktop is a file") {
            nimbara::test::writeText(desktop, "x");
        }
        if (why == "folder is a file") {
            nimbara::test::writeText(desktop / "Ozzaro", "x");
        }
        std::optional<nimbara::test::FileSizeLimit> full;
        if (why == "disk full") {
            full.emplace(4);
        }
        const auto result = writeConversationPicture(
            desktop, QStringLiteral("Mom"), why == "not png" ? QByteArray("GIF89a....") : kPng);
        full.reset();
        EXPECT_FALSE(result.ok) << why;
        EXPECT_TRUE(result.error.contains(QLatin1String(told))) << result.error.toStdString();
        EXPECT_TRUE(nimbara::test::filesBelow(desktop / "Ozzaro").empty()) << why;
    }
}

TEST(ConversationPictureTest, AMissingDesktopAndItsFolderAreMade) {
    TempDir tmp;
    const auto result =
        writeConversationPicture(tmp / "home" / "Desktop", QStringLiteral("Mom"), kPng);
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.file.parent_path().filename(), "Ozzaro");
    EXPECT_TRUE(fs::is_regular_file(result.file));
}

// Each message a text, or a contact card with that text (two bubbles a message).
std::shared_ptr<PRMessageTreeNode> conversation(int messages, int linesEach, bool cards = false) {
    auto tree = std::make_shared<PRMessageTreeNode>();
    tree->setMessageTreeNodeName(QStringLiteral("Mom"));
    for (int i = 0; i < messages; ++i) {
        auto m = std::make_shared<PRMessageNode>();
        m->setMessageType(QStringLiteral("Received"));
        m->setMessageContent(QStringLiteral("line\n").repeated(linesEach));
        m->setIsHasAttach(cards);
        m->setAttachType(cards ? QStringLiteral("Contact") : QString());
        tree->addMessageNode(m);
    }
    return tree;
}

// The picture holds the messages the column shows, within its limits whatever the column's width
// or length (cut before the first message it leaves out), and says how many.
TEST(ConversationPictureTest, ThePictureHoldsTheMessagesShownAndSaysHowMany) {
    nimbara::test::ensureApplication();
    const struct {
        const char* what;
        int messages, linesEach, width, morePresses;
        const char* said;
        bool cards = false;
    } rows[] = {
        {"all shown", 23, 1, 425, 0, "It holds all 23 messages of the conversation."},
        {"one message", 1, 1, 425, 0, "It holds the conversation's one message."},
        {"no message", 0, 1, 425, 0, "has no messages: the picture holds its name"},
        {"one batch of many", 30'912, 1, 425, 0,
         "It holds the 50 messages shown of the conversation's 30912: press \"More...\""},
        {"more pressed to the end", 120, 1, 425, 2, "It holds all 120 messages"},
        {"long column past the height", 30'912, 12, 425, 5,
         "of the conversation's 30912 messages: a picture of more would be too large."},
        {"wide column past the pixels", 30'912, 12, 4000, 1,
         "of the conversation's 30912 messages: a picture of more would be too large."},
        {"a message taller than a picture", 2, 1200, 4000, 0,
         "It holds only the start of the first message"},
        {"cards with their texts", 120, 1, 425, 0,
         "It holds the 50 messages shown of the conversation's 120", true},
        {"cards with their texts past the height", 30'912, 12, 425, 5,
         "of the conversation's 30912 messages: a picture of more would be too large.", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ChatColumnView column;
        column.setMaximumWidth(QWIDGETSIZE_MAX);  // wider than the page lets it be
        column.resize(row.width, 300);
        column.showConversation(conversation(row.messages, row.linesEach, row.cards));
        for (int press = 0; press < row.morePresses; ++press) {
            column.ClickMoreBtn();
        }
        const ColumnPicture picture = captureChatColumn(column);
        EXPECT_LE(qint64{picture.image.width()} * picture.image.height(), kMaxPicturePixels);
        EXPECT_LE(picture.image.height(), kMaxPictureHeight);
        const QString said = conversationPictureHoldsText(picture.held, picture.total, picture.cut);
        EXPECT_TRUE(said.contains(QLatin1String(row.said))) << said.toStdString();
        if (picture.cut && picture.held > 0) {
            ASSERT_LT(picture.held, static_cast<std::size_t>(column.haveAddChatNum()));
            const QList<QRect>& frames = column.messageFrames();
            EXPECT_LE(frames[static_cast<int>(picture.held) - 1].bottom() + 1,
                      picture.image.height())
                << "every message said held is whole";
            const int next = frames[static_cast<int>(picture.held)].y();
            EXPECT_LE(picture.image.height(), next + kPictureMargin) << "no half message";
        }
    }
}

}  // namespace
}  // namespace nimbara::browser

TEST(ConversationPictureTest, ThePictureHoldsEveryElementWhole) {
    struct Row {
        const char* what;
        QSize document;
        QList<QRect> elements;
        QSize expected;
    };
    const Row rows[] = {
        {"inside", {425, 500}, {{0, 0, 240, 80}, {167, 90, 240, 80}}, {425, 500}},
        {"sent past the right", {380, 500}, {{167, 90, 240, 80}}, {415, 500}},
        {"last past the bottom", {425, 300}, {{0, 250, 240, 80}}, {425, 338}},
        {"empty ignored", {425, 300}, {{900, 900, 0, 0}}, {425, 300}},
    };
    for (const Row& row : rows) {
        const QSize size = nimbara::browser::pictureSizeHolding(row.document, row.elements);
        EXPECT_EQ(size, row.expected) << row.what;
        for (const QRect& r : row.elements) {
            EXPECT_TRUE(r.isEmpty() || QRect(QPoint(), size).contains(r)) << row.what;
        }
    }
}

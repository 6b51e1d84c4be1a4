// Every message of a group chat, sent to it or written there by a member, joins the chat's
// conversation on each page that groups messages (the backup browser, the privacy page, the
// transfer page and the exports they write), named by the group or its members; a received one
// keeps its sender. A chat with one other party goes by address.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "address_book_fixture.h"
#include "backup/message_reader.h"
#include "backup/message_sender.h"
#include "backup/pr_contact_node.h"
#include "backup/record_notifications.h"
#include "backup/writers/pr_html_controller.h"
#include "browser/result_records.h"
#include "cost_bound.h"
#include "platform/notification_center.h"
#include "privacy/privacy_records.h"
#include "test_support.h"
#include "transfer/transfer_records.h"

namespace {

using namespace nimbara;
using Conversations = std::vector<std::shared_ptr<PRMessageTreeNode>>;
// A conversation as its export shows it: the heading, then its messages' senders and texts.
using Shown = std::pair<std::string, std::vector<std::string>>;

const char* const kMessages =
    "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT);"
    "CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text TEXT, handle_id INTEGER, "
    "is_from_me INTEGER);"
    "INSERT INTO handle VALUES (1, '+44 20 7946 0958'), (2, '+14155550188'), "
    "(3, 'dana@mail.example'), (4, '+390255501187'), (5, NULL), (6, '+33 1 45 55 01 99');"
    "INSERT INTO message VALUES (1, 'club hello', 0, 1), (2, 'club reply', 1, 0), "
    "(3, 'pair hello', 0, 1), (4, 'to chiara', 0, 1), (5, 'from chiara', 4, 0), "
    "(6, 'code', 0, 1), (7, 'twice', 0, 1), (8, 'pair again', NULL, 1), (9, 'from pierre', 6, 0), "
    "(10, 'trio hello', 0, 1), (11, 'to dana', 0, 1), (12, 'from dana', 3, 0), "
    "(13, 'from bruno', 2, 0), (14, 'dana alone', 3, 0), (15, 'pierre alone', 6, 0);";
const char* const kChats =
    // (a ROWID column of the table's own, which may repeat: its first row counts)
    "CREATE TABLE chat (ROWID INTEGER, style INTEGER, chat_identifier TEXT, "
    "display_name TEXT);"
    "CREATE TABLE chat_handle_join (chat_id INTEGER, handle_id INTEGER);"
    "CREATE TABLE chat_message_join (chat_id INTEGER, message_id INTEGER);"
    "INSERT INTO chat VALUES (1, 43, 'chat100', 'Book club'), (2, 43, 'chat200', NULL), "
    "(3, 45, '+390255501187', ''), (4, 45, '72404', NULL), (1, 43, 'chat100', 'Not it'), "
    "(5, NULL, 'chat500', NULL), (6, 45, 'dana@mail.example', NULL);"
    "INSERT INTO chat_handle_join VALUES (1, 1), (1, 2), (1, 5), (1, 3), (2, 2), (2, 3), (2, 3), "
    "(3, 4), (5, 4), (5, 6), (6, 3), (6, 2);"
    "INSERT INTO chat_message_join VALUES (1, 1), (1, 2), (2, 3), (3, 4), (3, 5), (4, 6), "
    "(2, 7), (1, 7), (2, 8), (5, 9), (5, 10), (6, 11), (2, 12), (2, 13), (6, 14);";

std::set<Shown> shown(const Conversations& conversations) {
    std::set<Shown> out;
    for (const auto& conversation : conversations) {
        PRHtmlController html;
        handleFatherMessageHtml(*conversation, html);
        std::vector<std::string> texts;
        for (const auto& message : conversation->MessageNodeArray()) {
            texts.push_back((backup::messageSenderLabel(*message) + QStringLiteral(": ") +
                             message->messageContent())
                                .toStdString());
        }
        out.emplace(html.strHtmlContent().toStdString(), texts);
    }
    return out;
}

std::string heading(const std::string& name, const std::string& address) {
    return "<p><h3>Name: " + name + " &nbsp;&nbsp;Phone: " + address + " </h3>";
}

TEST(GroupChatsTest, EveryPageFilesAGroupsMessagesUnderItsChat) {
    const std::string amelia = "+44 20 7946 0958";
    const std::string pierre = "+33 1 45 55 01 99";
    const std::string dana = "dana@mail.example";
    const std::set<Shown> unchatted{
        {heading("", ""),
         {"Me: club hello", "Me: pair hello", "Me: to chiara", "Me: code", "Me: twice",
          "Me: pair again", "Me: trio hello", "Me: to dana"}},
        {heading("Amelia Hartwell", amelia), {"Amelia Hartwell: club reply"}},
        {heading("Chiara", "+390255501187"), {"Chiara: from chiara"}},
        {heading("", pierre), {pierre + ": from pierre", pierre + ": pierre alone"}},
        {heading("", dana), {dana + ": from dana", dana + ": dana alone"}},
        {heading("Bruno Castellane", "+14155550188"), {"Bruno Castellane: from bruno"}}};
    struct Case {
        const char* name;
        std::string sql;
        const char* damaged;  // a table whose first page is then damaged
        std::set<Shown> expected;
    };
    const Case cases[] = {
        {"chats",
         std::string(kMessages) + kChats,
         nullptr,
         {{heading("Book club", amelia + ", +14155550188, " + dana),
           {"Me: club hello", "Amelia Hartwell: club reply"}},
          // dana's second member row names her once; "twice" is in the chat its first row names;
          // the members' own messages, by e-mail and by number, keep their senders
          {heading("Bruno Castellane, " + dana, "+14155550188, " + dana),
           {"Me: pair hello", "Me: twice", "Me: pair again", dana + ": from dana",
            "Bruno Castellane: from bruno"}},
          // a chat with one other party: by address, received and sent alike
          {heading("Chiara", "+390255501187"), {"Me: to chiara", "Chiara: from chiara"}},
          {heading("", "72404"), {"Me: code"}},
          // a chat without a style: a group of its two members, numbers only, opened by a
          // member's message and named by the group all the same; its address (the number of
          // its last member) takes in none of that member's messages outside it
          {heading("Chiara, " + pierre, "+390255501187, " + pierre),
           {pierre + ": from pierre", "Me: trio hello"}},
          {heading("", pierre), {pierre + ": pierre alone"}},
          // a chat of one other party, whatever its member rows: its own address
          {heading("", dana), {"Me: to dana", dana + ": dana alone"}}}},
        {"no chat tables", kMessages, nullptr, unchatted},
        {"a damaged member table", std::string(kMessages) + kChats, "chat_handle_join", unchatted},
    };
    std::vector<std::shared_ptr<PRContactNode>> people;
    for (const auto& [name, phone] : {std::pair{"Amelia Hartwell", amelia.c_str()},
                                      {"Bruno Castellane", "+14155550188"},
                                      {"Chiara", "+390255501187"}}) {
        people.push_back(std::make_shared<PRContactNode>());
        people.back()->setContactName(name);
        people.back()->setContactPhone(phone);
    }
    const auto browser = [&](const std::string& folder) {
        NotificationCenter center;
        browser::ResultRecords records;
        auto token = center.addObserver(backup::kScanMessageInfo, [&](const Notification& n) {
            records.addMessage(n.objectAs<std::shared_ptr<PRMessageNode>>());
        });
        backup::scanMessageThread(folder, &center, {people, {}, {}});
        return records.messageTreeArray();
    };
    for (const Case& c : cases) {
        test::TempDir tmp;
        test::SqlFixture(tmp / backup::kMessageDatabaseKey).exec(c.sql);
        if (c.damaged != nullptr) {
            ASSERT_TRUE(test::damageFirstPage(tmp / backup::kMessageDatabaseKey, c.damaged));
        }
        EXPECT_EQ(shown(browser(tmp.str())), c.expected) << c.name;
        EXPECT_EQ(shown(privacy::readMessageDBWithPath(tmp.str(), people, {}).conversations),
                  c.expected)
            << c.name;
        EXPECT_EQ(
            shown(*transfer::readTransferRecords(tmp.str(), transfer::RecordKind::Messages, &people)
                       .conversations),
            c.expected)
            << c.name;
    }
}

// Each group of a crafted database naming the same two long handles makes texts as long as them:
// they count against the database's budget, which ends the read before they outgrow it.
TEST(GroupChatsTest, CraftedGroupNamesCostWhatTheDatabaseHolds) {
    test::expectCostFollowsSize(
        [](int n) {
            auto tmp = std::make_shared<test::TempDir>();
            test::SqlFixture(*tmp / backup::kMessageDatabaseKey)
                .exec(std::string(kMessages) + kChats +
                      "DELETE FROM handle; DELETE FROM message; DELETE FROM chat; DELETE FROM "
                      "chat_handle_join; DELETE FROM chat_message_join; WITH RECURSIVE s(i) AS "
                      "(SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < " +
                      std::to_string(n) +
                      ") INSERT INTO chat (ROWID, style) SELECT i, 43 FROM s;"
                      "INSERT INTO handle SELECT h, hex(zeroblob(500 * " +
                      std::to_string(n) +
                      ")) || h FROM (SELECT 1 AS h UNION ALL SELECT 2);"
                      "INSERT INTO chat_handle_join SELECT chat.ROWID, handle.ROWID FROM chat, "
                      "handle; INSERT INTO message SELECT ROWID, 'm', 0, 1 FROM chat;"
                      "INSERT INTO chat_message_join SELECT ROWID, ROWID FROM chat;");
            return [tmp] {
                NotificationCenter center;
                EXPECT_TRUE(backup::scanTransferMessageThread(tmp->str(), {}, &center).readInPart);
            };
        },
        50);
}

}  // namespace

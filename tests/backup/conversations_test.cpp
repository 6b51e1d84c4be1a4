// Grouping messages into conversations: which conversation a message joins, deleted messages
// kept apart, duplicates dropped, and the counts.
#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "backup/conversations.h"
#include "cost_bound.h"

namespace {

using nimbara::backup::conversationAddressMatches;
using nimbara::backup::ConversationGrouping;

std::shared_ptr<PRMessageNode> message(const QString& phone, const QString& content = "hello",
                                       const char* date = "06-01-2021 12:00",
                                       const char* name = "") {
    auto node = std::make_shared<PRMessageNode>();
    node->setMessagePhone(phone);
    node->setMessageContent(content);
    node->setMessageDate(QString::fromUtf8(date));
    node->setMessageName(QString::fromUtf8(name));
    return node;
}

TEST(ConversationAddressTest, NumbersMatchByThePhoneMatchAndOtherAddressesByEquality) {
    const struct {
        const char* address;
        const char* phone;
        bool joins;
    } rows[] = {
        // A number with and without its country prefix, in any spelling, either way round.
        {"+14155550188", "4155550188", true},
        {"4155550188", "+14155550188", true},
        {"+44 20 7946 0958", "020 7946 0958", true},
        {"+14155550188", "+14155550199", false},
        // A short code joins only its equal, never a number holding its digits.
        {"72404", "+1 (272) 404-1234", false},
        {"+1 (272) 404-1234", "72404", false},
        {"72404", "72404", true},
        {"611", "6110", false},
        // E-mail addresses join their equals, whatever the case, never one holding them.
        {"Priya@Mailbox.example", "priya@mailbox.EXAMPLE", true},
        {"priya@mailbox.example", "ya@mailbox.example", false},
        {"ann1985@x.example", "1985", false},
        // An empty text matches only an empty one.
        {"+14155550188", "", false},
        {"", "+14155550188", false},
        {"", "", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(conversationAddressMatches(row.address, row.phone), row.joins)
            << row.address << " / " << row.phone;
    }
}

// A five-digit short code's conversation never swallows the numbers that hold its digits.
TEST(ConversationGroupingTest, AShortCodeKeepsItsOwnConversation) {
    ConversationGrouping grouping;
    const auto code = grouping.addMessage(message("72404"));
    const auto person = grouping.addMessage(message("+1 (272) 404-1234"));
    EXPECT_NE(person, code);
    EXPECT_EQ(grouping.addMessage(message("2724041234")), person);
    EXPECT_EQ(grouping.addMessage(message("72404")), code);
    EXPECT_EQ(code->messageCount(), 2u);
    EXPECT_EQ(person->messageCount(), 2u);
}

TEST(ConversationGroupingTest, ANumberWithAndWithoutItsCountryPrefixShareAConversation) {
    for (bool longFirst : {true, false}) {
        ConversationGrouping grouping;
        const auto first =
            message(longFirst ? "+14155550188" : "4155550188", "one", "d1", "Amelia Hartwell");
        const auto second = message(longFirst ? "4155550188" : "+14155550188", "two", "d2");
        const auto a = grouping.addMessage(first);
        const auto b = grouping.addMessage(second);
        ASSERT_EQ(grouping.conversations().size(), 1u) << longFirst;
        EXPECT_EQ(a, b);
        EXPECT_EQ(a->messageTreeNodeName(), QStringLiteral("Amelia Hartwell"));
        EXPECT_EQ(a->messageTreeNodeAdress(), first->messagePhone());
        EXPECT_EQ(a->MessageNodeArray(), (PRMessageTreeNode::MessageList{first, second}));
    }
}

TEST(ConversationGroupingTest, EmailsOfDifferentCaseShareAndEmptyPhonesKeepApart) {
    ConversationGrouping grouping;
    grouping.addMessage(message("Priya.Raman@mailbox.example"));
    grouping.addMessage(message("priya.raman@MAILBOX.example"));
    const auto empty1 = grouping.addMessage(message(""));
    const auto empty2 = grouping.addMessage(message(""));
    const auto other = grouping.addMessage(message("72404"));
    ASSERT_EQ(grouping.conversations().size(), 3u);
    EXPECT_EQ(grouping.conversations()[0]->messageCount(), 2u);
    EXPECT_EQ(empty1, empty2);
    EXPECT_EQ(empty1->messageTreeNodeAdress(), QString());
    EXPECT_NE(other, empty1);
    EXPECT_EQ(grouping.messageCount(), 5);
    EXPECT_EQ(grouping.messages().size(), 5u);
}

TEST(ConversationGroupingTest, APhoneContainedInTwoAddressesJoinsTheOlderConversation) {
    ConversationGrouping grouping;
    const auto older = grouping.addMessage(message("+15551234567"));
    const auto newer = grouping.addMessage(message("+44201234567"));
    ASSERT_NE(older, newer);
    ASSERT_EQ(grouping.conversations().size(), 2u);
    // "1234567" is found in both addresses: the first one wins, also on later messages.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(grouping.addMessage(message("1234567")), older);
    }
    EXPECT_EQ(older->messageCount(), 4u);
}

TEST(ConversationGroupingTest, DeletedMessagesGoToDeletedConversationsOnly) {
    ConversationGrouping grouping;
    const auto normal = grouping.addMessage(message("+14155550188", "listed", "d1"));
    // Same phone, other text: still a conversation of its own, marked deleted.
    const auto deleted = grouping.addDeletedMessage(message("+14155550188", "gone", "d0"));
    ASSERT_TRUE(deleted);
    EXPECT_NE(deleted, normal);
    EXPECT_TRUE(deleted->bdeleted());
    EXPECT_FALSE(normal->bdeleted());
    EXPECT_TRUE(deleted->MessageNodeArray().front()->bDeleted());
    // A second deleted message joins the deleted conversation; a normal one the older, normal one.
    EXPECT_EQ(grouping.addDeletedMessage(message("4155550188", "also gone", "d0")), deleted);
    EXPECT_EQ(grouping.addMessage(message("4155550188", "listed too", "d2")), normal);
    EXPECT_EQ(grouping.deletedMessageCount(), 2);
    EXPECT_EQ(grouping.messageCount(), 2);
    EXPECT_EQ(grouping.messages().size(), 4u);
}

TEST(ConversationGroupingTest, ANormalMessageMayJoinADeletedConversationOpenedBeforeIt) {
    ConversationGrouping grouping;
    const auto deleted = grouping.addDeletedMessage(message("+14155550188", "gone"));
    EXPECT_EQ(grouping.addMessage(message("+14155550188", "listed")), deleted);
}

TEST(ConversationGroupingTest, DeletedDuplicatesAndEmptyOnesAreDropped) {
    ConversationGrouping grouping;
    grouping.addMessage(message("+14155550188", "same", "06-01-2021 12:00"));
    EXPECT_FALSE(grouping.addDeletedMessage(message("+14155550188", "same", "06-01-2021 12:00")));
    EXPECT_FALSE(grouping.addDeletedMessage(message("", "")));
    // A different date is no duplicate.
    EXPECT_TRUE(grouping.addDeletedMessage(message("+14155550188", "same", "06-01-2021 12:01")));
    // Nor is a second copy of a deleted message once it is listed: it is dropped as well.
    EXPECT_FALSE(grouping.addDeletedMessage(message("+14155550188", "same", "06-01-2021 12:01")));
    EXPECT_EQ(grouping.deletedMessageCount(), 1);
}

TEST(ConversationGroupingTest, AShortDeletedPhoneIsFiledUnderUnknown) {
    ConversationGrouping grouping;
    const auto blanked = message("1 2", "text one");
    const auto conversation = grouping.addDeletedMessage(blanked);
    ASSERT_TRUE(conversation);
    EXPECT_EQ(blanked->messagePhone(), QStringLiteral("Unknown"));
    EXPECT_EQ(conversation->messageTreeNodeAdress(), QStringLiteral("Unknown"));
    // An empty phone with a text goes there too.
    EXPECT_EQ(grouping.addDeletedMessage(message("", "text two")), conversation);
    EXPECT_EQ(conversation->messageCount(), 2u);
}

TEST(ConversationGroupingTest, ManyMessagesKeepTheirFirstMatchWhenConversationsGrow) {
    // The per-address memory must give what a full walk gives, whatever arrives later.
    ConversationGrouping grouping;
    const auto a = grouping.addMessage(message("5550188"));
    const auto b = grouping.addMessage(message("+1 555 0199"));
    EXPECT_EQ(grouping.addMessage(message("+15550188")), a);
    const auto c = grouping.addMessage(message("555 0199"));  // found in "+1 555 0199"
    EXPECT_EQ(c, b);
    EXPECT_EQ(grouping.addMessage(message("+15550188")), a);
    grouping.clear();
    EXPECT_TRUE(grouping.conversations().empty());
    EXPECT_EQ(grouping.messageCount(), 0);
}

// Crafted addresses cost what they hold: one long address named by every message (its text shared,
// as the reader shares a handle's) is hashed once, not once a message; an address found only at
// the end of a long run of one letter costs the two lengths, not their product.
TEST(ConversationGroupingTest, LongAddressesCostTheirLengthNotItTimesTheMessages) {
    const auto oneLongAddress = [](int n) {
        const QString address(100 * n, u'7');
        std::vector<std::shared_ptr<PRMessageNode>> listed;
        std::vector<std::shared_ptr<PRMessageNode>> deleted;
        for (int i = 0; i < n; ++i) {
            listed.push_back(message(address, QString::number(i)));
            deleted.push_back(message(address, QStringLiteral("gone %1").arg(i)));
        }
        return std::function<void()>([listed, deleted] {
            ConversationGrouping grouping;
            for (const auto& m : listed) {
                grouping.addMessage(m);
            }
            for (const auto& m : deleted) {
                grouping.addDeletedMessage(m);
            }
            EXPECT_EQ(grouping.conversations().size(), 2u);
        });
    };
    const auto foundAtTheEndOfARun = [](int n) {
        const auto run = message(QString(2 * n, u'a'));
        const auto key = message(QString(u'b') + QString(n - 1, u'a'));
        return std::function<void()>([run, key] {
            ConversationGrouping grouping;
            grouping.addMessage(run);
            grouping.addMessage(key);
            EXPECT_EQ(grouping.conversations().size(), 2u);
        });
    };
    nimbara::test::expectCostFollowsSize(oneLongAddress, 200);
    nimbara::test::expectCostFollowsSize(foundAtTheEndOfARun, 3000);
}

}  // namespace

// Grouping messages into conversations: which conversation a message joins, deleted messages
// kept apart, duplicates dropped, and the counts.
#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/conversations.h"
#include "cost_bound.h"

namespace {

using nimbara::backup::conversationAddressMatches;
using nimbara::backup::ConversationGrouping;
using nimbara::backup::deletedMessageAddress;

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

// A deleted message's phone of at most two characters besides blanks names nobody: such messages
// are filed together under "Unknown". A short code of three digits is an address of its own.
TEST(ConversationGroupingTest, AShortDeletedPhoneIsFiledUnderUnknown) {
    const struct {
        const char* phone;
        const char* filedUnder;
    } rows[] = {
        {"1 2", "Unknown"}, {" 7 ", "Unknown"}, {"12", "Unknown"},
        {"123", "123"},     {"1 2 3", "1 2 3"}, {"7240", "7240"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.phone);
        EXPECT_EQ(deletedMessageAddress(row.phone), row.filedUnder);
        ConversationGrouping grouping;
        const auto deleted = message(row.phone, "text one");
        const auto conversation = grouping.addDeletedMessage(deleted);
        ASSERT_TRUE(conversation);
        EXPECT_EQ(deleted->messagePhone(), row.filedUnder);
        EXPECT_EQ(conversation->messageTreeNodeAdress(), row.filedUnder);
        // An empty phone with a text goes under "Unknown" too.
        const auto empty = grouping.addDeletedMessage(message("", "text two"));
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty == conversation, row.filedUnder == std::string("Unknown"));
        EXPECT_EQ(empty->messageTreeNodeAdress(), QStringLiteral("Unknown"));
    }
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

// The walks through the conversations of an address's key are charged what they compare, so
// that a database crafted with many addresses of one key that are costly to compare spends their
// allowance (a share for each message) and a later address opens a conversation of its own, even
// one that matches the first. Costly to compare: texts sharing a long run of hyphens, which only
// the comparison of the whole texts reads, or short numbers each searched for in one long number.
TEST(ConversationGroupingTest, WalksThatCompareTooMuchAreCut) {
    const auto sharedRun = [](int i) {
        const QChar letters[] = {QChar(u'a' + i / 26), QChar(u'a' + i % 26)};
        return QString(i == 0 ? 1 << 17 : 1 << 16, u'-') + QStringLiteral("5550") +
               QString(letters, 2) + QStringLiteral("188");
    };
    const auto shortInLong = [](int i) {
        return i == 0 ? QString(100'000, u'9') + QStringLiteral("5550188")
                      : QStringLiteral("+1 (41%1) 555-0188").arg(i, 3, 10, QChar(u'0'));
    };
    const struct {
        const char* what;
        std::function<QString(int)> address;  // the i-th, matching no other
        int addresses;
        QString sameAsFirst;
    } rows[] = {
        {"a shared run", sharedRun, 100, QString(1 << 17, u'-') + QStringLiteral("5550AA188")},
        {"short numbers searched in a long one", shortInLong, 1000, u'+' + shortInLong(0)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(conversationAddressMatches(row.address(0), row.sameAsFirst));
        ConversationGrouping grouping;
        for (int i = 0; i < row.addresses; ++i) {
            grouping.addMessage(message(row.address(i)));
        }
        ASSERT_EQ(grouping.conversations().size(), std::size_t(row.addresses));
        EXPECT_NE(grouping.addMessage(message(row.sameAsFirst)), grouping.conversations().front());
    }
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

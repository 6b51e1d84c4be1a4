// Tables keyed by texts a backup brings: texts crafted to share one bucket under a hash with a
// fixed seed cost what any other texts cost, counted in texts compared.
#include <gtest/gtest.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include "backup/conversations.h"
#include "cost_bound.h"
#include "text_comparisons.h"

namespace {

using nimbara::backup::ConversationGrouping;

// `count` texts of one length, `head`, nine digits and `tail`, all in one bucket of a table
// holding `count` keys under std::hash (seeded alike in every process): found by trying the
// numbers in turn, as a crafted file would be.
std::vector<QString> oneBucketTexts(const QString& head, const QString& tail, int count) {
    constexpr int kDigits = 9;
    std::unordered_set<int> table;  // as many keys, put in one by one
    for (int i = 0; i < count; ++i) {
        table.insert(i);
    }
    const std::size_t buckets = table.bucket_count();
    const std::hash<QString> fixedHash;
    QString text = head + QString(kDigits, u'0') + tail;
    const std::size_t bucket = fixedHash(text) % buckets;
    std::vector<QString> texts;
    for (std::uint32_t number = 0; texts.size() < static_cast<std::size_t>(count); ++number) {
        QChar* digits = text.data() + head.size();
        for (std::uint32_t rest = number, i = kDigits; i-- > 0; rest /= 10) {
            digits[i] = QChar(u'0' + rest % 10);
        }
        if (fixedHash(text) % buckets == bucket) {
            texts.push_back(text);
        }
    }
    return texts;
}

std::shared_ptr<PRMessageNode> message(const QString& phone) {
    auto node = std::make_shared<PRMessageNode>();
    node->setMessagePhone(phone);
    node->setMessageContent(QStringLiteral("hello"));
    node->setMessageDate(QStringLiteral("06-01-2021 12:00"));
    return node;
}

// Messages from addresses crafted to share a bucket, each address writing twice (filed, then looked
// up), each message with its own copy of its address as each row of a file brings.
TEST(CraftedCollisionsTest, AddressesOfOneFixedSeedBucketCostTheirNumberInComparisons) {
    const struct {
        const char* head;
        const char* tail;
    } shapes[] = {{"+44 7", ""}, {"h", "@icloud.example"}};
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.head);
        nimbara::test::expectCountFollowsSize(
            [&shape](int n) {
                const std::vector<QString> addresses =
                    oneBucketTexts(QString::fromUtf8(shape.head), QString::fromUtf8(shape.tail), n);
                ConversationGrouping grouping;
                const std::uint64_t before = nimbara::test::textComparisons();
                for (int pass = 0; pass < 2; ++pass) {
                    for (const QString& address : addresses) {
                        grouping.addMessage(message(QString(address.constData(), address.size())));
                    }
                }
                EXPECT_EQ(grouping.conversations().size(), addresses.size());
                return nimbara::test::textComparisons() - before;
            },
            500);
    }
}

}  // namespace

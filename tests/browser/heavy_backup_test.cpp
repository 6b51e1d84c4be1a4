// A heavy user's backup of today, small, scanned by the backup browser and compared with the truth
// its generator knows: every category's count, the owner of every address messages and calls
// name, and every conversation's messages and name.
#include <gtest/gtest.h>

#include <QString>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../app/app_test_support.h"
#include "browser_scan.h"
#include "heavy_counts.h"
#include "heavy_device.h"
#include "test_support.h"

namespace {

using nimbara::simdev::HeavyAddress;
using nimbara::simdev::HeavyTruth;

// Every shape of the large profile, a hundredth of its size.
nimbara::simdev::HeavyProfile smallProfile() {
    nimbara::simdev::HeavyProfile p;
    p.contacts = 60;
    p.messages = 2000;
    p.chats = 40;
    p.groups = 4;
    p.groupMembersMin = 8;
    p.groupMembersMax = 12;
    p.attachments = 100;
    p.calls = 300;
    p.notes = 20;
    p.events = 30;
    p.bookmarks = 40;
    p.photos = 30;
    return p;
}

// The small heavy backup and what the browser listed of it.
struct Scanned {
    nimbara::test::TempDir dir;
    nimbara::simdev::HeavyBackup backup;
    nimbara::test::BrowserScan scan;
};

class HeavyBackupTest : public ::testing::Test {
  protected:
    // Made once for the tests of one run.
    static void SetUpTestSuite() {
        nimbara::test::ensureApplication();
        scanned_ = std::make_unique<Scanned>();
        scanned_->backup =
            nimbara::simdev::writeHeavyBackup(scanned_->dir / "heavy", smallProfile());
        std::string error;
        ASSERT_TRUE(scanned_->scan.run(scanned_->backup.backup, 60, error)) << error;
    }
    static void TearDownTestSuite() { scanned_.reset(); }

    static const nimbara::browser::ResultRecords& records() { return scanned_->scan.records(); }
    static const HeavyTruth& truth() { return scanned_->backup.truth; }

    static inline std::unique_ptr<Scanned> scanned_;
};

std::string describe(const HeavyAddress& a) {
    return "\"" + a.address + "\" (" + a.shape + (a.trap.empty() ? "" : "; " + a.trap) + ")";
}

TEST_F(HeavyBackupTest, EveryCategoryCountsAsTheTruthSays) {
    for (const auto& row : nimbara::test::heavyCountRows(records(), truth())) {
        EXPECT_EQ(row.listed, row.truth) << row.category;
    }
}

TEST_F(HeavyBackupTest, EveryAddressIsNamedAfterItsOwner) {
    const auto& listed = records();
    std::map<std::string, std::set<std::string>> messageNames;
    for (const auto& m : listed.messageArray()) {
        if (!m->bDeleted()) {
            messageNames[m->messagePhone().toStdString()].insert(m->messageName().toStdString());
        }
    }
    std::map<std::string, std::set<std::string>> callNames;
    for (const auto& call : listed.callHistoryArray()) {
        if (!call->bDeleted()) {
            callNames[call->callPhone().toStdString()].insert(call->callName().toStdString());
        }
    }
    const struct {
        const char* what;
        const std::vector<HeavyAddress>& truth;
        std::map<std::string, std::set<std::string>>& named;
    } lists[] = {{"messages from", truth().handles, messageNames},
                 {"calls with", truth().callers, callNames}};
    for (const auto& list : lists) {
        for (const HeavyAddress& a : list.truth) {
            const std::set<std::string> owner{a.contact};
            EXPECT_EQ(list.named[a.address], owner) << list.what << " " << describe(a);
        }
    }
}

TEST_F(HeavyBackupTest, EveryConversationHoldsExactlyItsMessages) {
    const HeavyTruth& t = truth();
    // For each conversation of the truth, the browser's conversations its messages are in.
    std::vector<std::set<std::size_t>> placed(t.conversations.size());
    std::vector<std::map<int, int>> held;  // per browser conversation: truth's conversation, count
    const auto conversations = records().messageTreeArray();
    for (const auto& conversation : conversations) {
        std::map<int, int> holds;
        if (!conversation->bdeleted()) {
            for (const auto& m : conversation->MessageNodeArray()) {
                const int of = t.conversationOf.at(static_cast<std::size_t>(m->rowId() - 1));
                ++holds[of];
                placed[static_cast<std::size_t>(of)].insert(held.size());
            }
        }
        held.push_back(std::move(holds));
    }
    for (std::size_t c = 0; c < t.conversations.size(); ++c) {
        const auto& expected = t.conversations[c];
        const std::string who =
            (expected.group ? "the group chat \"" : "the conversation of \"") + expected.name +
            "\"" + (expected.members.empty() ? "" : " at \"" + expected.members[0].address + "\"") +
            (expected.trap.empty() ? "" : " (" + expected.trap + ")");
        ASSERT_FALSE(placed[c].empty()) << who << " is missing";
        EXPECT_EQ(placed[c].size(), 1u) << who << " is split over " << placed[c].size();
        const std::size_t at = *placed[c].begin();
        EXPECT_EQ(held[at].size(), 1u)
            << who << " shares its conversation with " << held[at].size() - 1 << " others";
        EXPECT_EQ(held[at][static_cast<int>(c)], expected.messages) << who;
        const QString name = conversations[at]->messageTreeNodeName();
        if (!expected.group || !expected.name.empty()) {
            EXPECT_EQ(name.toStdString(), expected.name) << who;
        } else {
            // Named by its members: each by its contact's name, or else its address.
            std::string missing;
            for (const HeavyAddress& member : expected.members) {
                const std::string shown = member.contact.empty() ? member.address : member.contact;
                if (!name.contains(QString::fromStdString(shown))) {
                    missing += (missing.empty() ? "" : ", ") + shown;
                }
            }
            EXPECT_EQ(missing, "") << who << " is named \"" << name.toStdString() << "\"";
        }
    }
}

}  // namespace

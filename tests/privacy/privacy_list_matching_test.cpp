// The clean matches its lists (ticked records with the files listed so far, removed records with
// the read-back, keys with a list's entries) by lookups, never record by record against the whole
// other list; a conversation's cell costs the same however many messages it holds.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "backup/pr_message_tree_node.h"
#include "cost_bound.h"
#include "platform/plist_value.h"
#include "privacy/pages/privacy_columns.h"
#include "privacy/privacy_clean_selection.h"
#include "privacy/privacy_file_edits.h"
#include "privacy/privacy_plists.h"
#include "privacy/privacy_restore_check.h"
#include "privacy/privacy_scan.h"

namespace {

using namespace nimbara;
using namespace nimbara::privacy;

// Entry `i`, ticked, of `file` or else of a file of its own (named alike the others but at the
// end).
std::shared_ptr<PRPrivacyNode> entry(int i, PrivacySourceRef file = nullptr) {
    char key[41];
    std::snprintf(key, sizeof key, "%040d", i);
    auto own = std::make_shared<PrivacySource>();
    own->relativePath = own->fileKey = own->storedName = key;
    auto node = std::make_shared<PRPrivacyNode>();
    node->setRecordSource(file ? file : own);
    node->setRecordKey(i);
    node->setRecordName(QString::number(i));
    node->setRecordDigest(QByteArray::number(i));
    node->setBSelected(true);
    return node;
}

TEST(PrivacyListMatching, CostsInProportionToTheLists) {
    using Prepare = std::function<std::function<void()>(int)>;
    const Prepare ticked = [](int n) {
        auto scan = std::make_shared<PrivacyScanResult>();
        for (int i = 0; i < n; ++i) {
            scan->files.messageAttachmentArray.push_back(entry(i));
            scan->safariSearchHistoryArray.push_back(entry(i));
        }
        return [scan, n] {
            const PrivacyCleanSelection selection = snapshotPrivacySelection(*scan);
            EXPECT_EQ(selection.attachmentFiles.size() + selection.cookieFiles.size(), 2u * n);
        };
    };
    const Prepare readBack = [](int n) {
        const PrivacySourceRef cookies = entry(-1)->recordSource();
        auto removed = std::make_shared<PrivacyCleanSelection>();
        removed->cookieFiles.push_back({*cookies, {}});
        auto back = std::make_shared<PrivacyScanResult>();
        back->backup.encryption = BackupEncryption::Plain;
        back->files.kind = backup::ManifestKind::Db;
        back->reports = {PrivacyReadReport("file list"), PrivacyReadReport("Safari cookies")};
        for (int i = 0; i < n; ++i) {
            removed->cookieFiles[0].entries.push_back(
                {i, std::to_string(i), QByteArray::number(i)});
            removed->attachmentFiles.push_back(*entry(i)->recordSource());
            const auto again = std::make_shared<PrivacySource>(*cookies);
            back->safariSearchHistoryArray.push_back(entry(n - 1 - i, again));
            back->files.messageAttachmentArray.push_back(entry(n - 1 - i));
        }
        return [removed, back, n] {
            const PrivacyCleanCounts still = checkRemovedRecords(*removed, *back).stillThere;
            EXPECT_EQ(still.cookies + still.emptiedFiles, 2u * n);
        };
    };
    // Every entry of a dictionary by its key, and of a list by its digest, none in its place.
    const Prepare lists = [](int n) {
        PlistValue root = PlistValue::dict();
        PlistValue::Array list;
        auto byName = std::make_shared<std::vector<ListEntryKey>>();
        auto byDigest = std::make_shared<std::vector<ListEntryKey>>();
        for (int i = 0; i < n; ++i) {
            const PlistValue value(std::int64_t{i});
            const std::string name = "wifi.network.ssid." + std::to_string(1000000 + i);
            root[name] = value;
            list.push_back(value);
            byName->push_back({-1, name, plistEntryDigest(value)});
            byDigest->push_back({-1, {}, plistEntryDigest(value)});
        }
        root["List"] = PlistValue(std::move(list));
        auto bytes = std::make_shared<std::string>(root.toXml());
        return [bytes, byName, byDigest, n] {
            for (const auto& [listKey, keys] : {std::pair{"List", byDigest}, {"", byName}}) {
                std::size_t removed = 0;
                std::string error;
                EXPECT_TRUE(withoutPlistEntries(*bytes, listKey, *keys, removed, error)) << error;
                EXPECT_EQ(removed, static_cast<std::size_t>(n));
            }
        };
    };
    for (const Prepare& prepare : {ticked, readBack, lists}) {
        test::expectCostFollowsSize(prepare, 4000, false);
    }
}

TEST(PrivacyListMatching, AConversationsCellCostsTheSameHoweverManyMessagesItHolds) {
    const auto cellCost = [](int messages) {
        PRMessageTreeNode conversation;
        for (int i = 0; i < messages; ++i) {
            conversation.addMessageNode(std::make_shared<PRMessageNode>());
        }
        const auto columns = privacyConversationColumns();
        return test::measureCost([&] {
                   for (const auto& column : columns) {
                       column.text(conversation);
                   }
               })
            .allocatedBytes;
    };
    EXPECT_EQ(cellCost(4000), cellCost(1000));
}

}  // namespace

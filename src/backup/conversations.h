// The messages of a scan grouped into conversations, one per group chat and one per other party
// of the rest, as they arrive: the
// flat list of every message, the conversations in order of creation, and the counts the result
// page shows. Messages recovered from deleted rows go into conversations of their own, marked
// deleted.
//
// Not thread-safe: one scan's handlers feed it on the scan thread; readers take copies of the
// lists once the scan has ended (or under the page's own lock).
#pragma once

#include <cstdint>

#include "backup/phone_match.h"
#include "backup/pr_message_node.h"
#include "backup/pr_message_tree_node.h"
#include "backup/text_place.h"
#include "platform/seeded_hash.h"

#include <QHash>
#include <QString>

#include <cstddef>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace nimbara::backup {

// Whether a message with the address `phone` belongs to a conversation with `address`: the two
// are equal without regard to case, or are numbers that match by the phone match (phone_match.h:
// the middle of the shorter found in the longer, and their last seven digits agree). So a number
// with and without its country prefix join, while a short code or an e-mail address joins only
// its equal. An empty phone joins only a conversation with an empty address.
bool conversationAddressMatches(const QString& address, const QString& phone);

// The address a deleted message is filed under: "Unknown" when the phone, without its blanks,
// has at most 2 characters; else the phone as it stands.
QString deletedMessageAddress(const QString& phone);

class ConversationGrouping {
  public:
    using Message = std::shared_ptr<PRMessageNode>;
    using Conversation = std::shared_ptr<PRMessageTreeNode>;

    // A message of the scan: listed, counted, and appended to the first conversation (deleted or
    // not) whose address matches, or to a new one named after it. Returns its conversation.
    // A message of a group chat (groupChat()), sent or received, joins that chat's conversation
    // instead, named by the group; the address walk passes the groups' conversations over, so
    // that a member's messages elsewhere never join a group for the members' addresses it lists.
    Conversation addMessage(const Message& message);

    // A message recovered from deleted rows. Ignored (null returned) when its phone and content
    // are both empty, or when a listed message has the same phone, content and date. A phone of
    // at most 2 characters without blanks becomes "Unknown". It joins only a deleted
    // conversation, or opens one; it is marked deleted, listed and counted.
    Conversation addDeletedMessage(const Message& message);

    // Every message in arrival order (messageArray).
    const std::vector<Message>& messages() const { return messages_; }
    // The conversations in order of creation (messageTreeArray).
    const std::vector<Conversation>& conversations() const { return conversations_; }

    // Messages of the scan (messageNum) and deleted ones taken in (delMessageNum).
    int messageCount() const { return messageCount_; }
    int deletedMessageCount() const { return deletedCount_; }

    void clear();

  private:
    // An address's number, phone and content, date.
    using Key = std::tuple<std::size_t, QString, QString>;
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    struct HeldAddress {
        QString text;  // held, so that no other text takes its place while it is known
        std::size_t number;
    };

    // The number of an address, the same for equal texts. The messages of one handle share one
    // text, which is found by where it lies: its characters are hashed once, not once a message.
    std::size_t addressNumber(const QString& address);
    Conversation findOrOpen(const Message& message, const QString& address, std::size_t number,
                            bool deletedOnly);

    // The conversation of a group chat, opened for `message` when the chat has none yet.
    Conversation groupConversation(const Message& message, const PRMessageGroupChat& group);
    // Whether the conversation at `index` is a group chat's.
    bool isGroup(std::size_t index) const { return index < groups_.size() && groups_[index]; }

    std::vector<Message> messages_;
    std::vector<Conversation> conversations_;
    // The conversation of each group chat, by the chat's key; and by the conversations' places,
    // whether each is a group's (up to the last group's place).
    nimbara::IdMap<std::size_t> groupChats_;
    std::vector<bool> groups_;
    // The conversation each address found last time, per walk (all / deleted only). A walk
    // always takes the first match and conversations are only ever appended, so an address keeps
    // its conversation: the walk is done once per address, not once per message.
    // (by the address's number)
    std::unordered_map<std::size_t, std::size_t> found_;
    std::unordered_map<std::size_t, std::size_t> foundDeleted_;
    // The conversations by the key of their address (phone_match.h), in order of creation: only
    // those under a message's key can match it. `keyed_` of them are filed.
    QHash<QString, std::vector<std::size_t>> byKey_;
    std::vector<PhoneText> addressTexts_;
    std::size_t keyed_ = 0;
    // Phone, content and date of every listed message, for the deleted messages' duplicate test.
    std::unordered_set<Key, KeyHash> listed_;
    std::unordered_map<TextPlace, HeldAddress, TextPlaceHash> addressesByPlace_;
    TextMap<std::size_t> addressNumbers_;
    // By number: whether the address has at most 2 characters besides blanks.
    std::vector<bool> fewCharacters_;
    // Characters the walks may still compare. Each message adds a share, so the walks of a
    // database crafted with as many addresses as messages cost in proportion to its messages;
    // once spent, a new address opens a conversation of its own without a walk.
    static constexpr std::uint64_t kWalkAllowanceAtStart = 64ull << 20;
    static constexpr std::uint64_t kWalkAllowancePerMessage = 8192;
    std::uint64_t walkAllowance_ = kWalkAllowanceAtStart;
    bool walksCut_ = false;
    int messageCount_ = 0;
    int deletedCount_ = 0;
};

}  // namespace nimbara::backup

// The chats of a message database (the layout with a `handle` table): which chat each message is
// in, and what a chat's conversation is called.
//
// Every message of a group chat joins the group's conversation, named by the group's display
// name or else by its members (chat_handle_join): those sent to it, which name no handle of their
// own (handle_id 0), and those its members wrote, which keep their sender's address. A chat with
// one other party has no conversation of its own: its messages go by their address, and a
// message sent there without one takes that party's.
#pragma once

#include "backup/pr_message_node.h"
#include "backup/sqlite_db.h"
#include "platform/seeded_hash.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace nimbara::backup {

// The style of a group chat in the chat table, and of a chat with one other party.
inline constexpr std::int64_t kGroupChatStyle = 43;
inline constexpr std::int64_t kOneToOneChatStyle = 45;

// What a chat's conversation is called.
struct ChatConversation {
    // A group (style 43; without a style, more than one member with an address): its name, its
    // display name or else its members' names (their addresses where no contact names them)
    // joined with ", "; its address, its members' addresses joined with ", " (its identifier
    // when it names none). Null for a chat with one other party.
    std::shared_ptr<const PRMessageGroupChat> group;
    // A chat with one other party: that party's address (its member's, else the identifier).
    // Empty: nothing names the chat.
    QString address;
    // A chat with one other party: the handle whose address it is, when a member row named it.
    std::optional<std::int64_t> member;
};

class MessageChats {
  public:
    // The address of each handle, by its key.
    using HandleAddresses = nimbara::IdMap<QString>;
    // A member's contact name, or an empty text where no contact names it.
    using MemberName = std::function<QString(std::int64_t handle, const QString& address)>;
    // Counts work against the database's budget: false once it is spent.
    using Spend = std::function<bool(std::uint64_t units)>;

    // Reads the three chat tables, each once; nothing where chat_message_join lacks its columns
    // (a database of an older device). False, with `error` saying why, when a table is there
    // and cannot be read. A stop ends the read early (the caller checks its stop).
    bool read(SqliteDb& db, const std::function<bool()>& stop, std::string& error);

    // The chat of a message by its row id: the first row of chat_message_join that names it.
    std::optional<std::int64_t> chatOf(std::int64_t message) const;

    // The conversation of `chat`, made the first time it is asked for and kept. The texts it
    // makes count against `spend` (may be empty) as if read from the database: the chats of a
    // crafted database, each naming the same long members, never hold much more than the
    // database does before its budget ends the read.
    const ChatConversation& conversation(std::int64_t chat, const HandleAddresses& handles,
                                         const MemberName& nameOf, const Spend& spend);

  private:
    struct Chat {
        QString displayName;
        QString identifier;
        std::optional<std::int64_t> style;
        std::vector<std::int64_t> members;  // handle keys, as chat_handle_join lists them
    };

    nimbara::IdMap<std::int64_t> chatOfMessage_;
    nimbara::IdMap<Chat> chats_;
    nimbara::IdMap<ChatConversation> conversations_;
};

}  // namespace nimbara::backup

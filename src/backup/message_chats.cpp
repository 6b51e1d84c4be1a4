#include "backup/message_chats.h"

#include "backup/record_database.h"
#include "platform/seeded_hash.h"

#include <QStringList>

#include <unordered_set>
#include <utility>

namespace nimbara::backup {

namespace {

// Runs `sql` to its end, handing each row on; false with `error` when the table broke off.
template <class OnRow>
bool readRows(SqliteDb& db, SqliteStatement st, const char* table,
              const std::function<bool()>& stop, std::string& error, OnRow&& onRow) {
    if (!st.valid()) {
        error = std::string(table) + " query failed: " + db.lastError();
        return false;
    }
    if (forEachRow(st, stop, onRow) == RowsEnd::Failed) {
        error = queryProblem(st, table, db);
        return false;
    }
    return true;
}

}  // namespace

bool MessageChats::read(SqliteDb& db, const std::function<bool()>& stop, std::string& error) {
    if (!hasColumnNamed(db, "chat_message_join", "chat_id") ||
        !hasColumnNamed(db, "chat_message_join", "message_id")) {
        return true;
    }
    // Read apart and joined through maps, as a join in SQL would multiply where keys repeat.
    const bool read =
        readRows(db, db.prepare("SELECT message_id, chat_id FROM chat_message_join"),
                 "chat_message_join", stop, error,
                 [this](const SqliteStatement& st) {
                     const auto message = joinKeyOf(st, 0);
                     const auto chat = joinKeyOf(st, 1);
                     if (message && chat) {
                         chatOfMessage_.try_emplace(*message, *chat);  // the first row counts
                     }
                 }) &&
        (db.objectKind("chat") != SqliteDb::ObjectKind::Table ||
         readRows(db,
                  prepareWantedColumns(db,
                                       {{"chat", "ROWID"},
                                        {"chat", "display_name"},
                                        {"chat", "chat_identifier"},
                                        {"chat", "style"}},
                                       "chat"),
                  "chat", stop, error,
                  [this](const SqliteStatement& st) {
                      const auto chat = joinKeyOf(st, 0);
                      if (!chat) {
                          return;
                      }
                      if (const auto [row, fresh] = chats_.try_emplace(*chat); fresh) {
                          row->second.displayName = st.columnText(1);
                          row->second.identifier = st.columnText(2);
                          row->second.style = joinKeyOf(st, 3);
                      }
                  })) &&
        (!hasColumnNamed(db, "chat_handle_join", "chat_id") ||
         !hasColumnNamed(db, "chat_handle_join", "handle_id") ||
         readRows(db, db.prepare("SELECT chat_id, handle_id FROM chat_handle_join"),
                  "chat_handle_join", stop, error, [this](const SqliteStatement& st) {
                      const auto chat = joinKeyOf(st, 0);
                      const auto handle = joinKeyOf(st, 1);
                      if (chat && handle) {
                          chats_[*chat].members.push_back(*handle);
                      }
                  }));
    if (!read) {
        *this = MessageChats();  // none of them: the messages keep their own addresses
    }
    return read;
}

std::optional<std::int64_t> MessageChats::chatOf(std::int64_t message) const {
    const auto found = chatOfMessage_.find(message);
    return found == chatOfMessage_.end() ? std::nullopt : std::optional(found->second);
}

const ChatConversation& MessageChats::conversation(std::int64_t chat,
                                                   const HandleAddresses& handles,
                                                   const MemberName& nameOf, const Spend& spend) {
    const auto [made, fresh] = conversations_.try_emplace(chat);
    ChatConversation& conversation = made->second;
    if (!fresh) {
        return conversation;
    }
    static const Chat kUnknown;
    const auto found = chats_.find(chat);
    const Chat& row = found == chats_.end() ? kUnknown : found->second;

    // The members with an address, each once, in the order the member table lists them.
    std::vector<std::pair<std::int64_t, QString>> members;
    nimbara::IdSet seen;
    for (const std::int64_t handle : row.members) {
        const auto address = handles.find(handle);
        if (address != handles.end() && !address->second.isEmpty() && seen.insert(handle).second) {
            members.emplace_back(handle, address->second);
        }
    }
    const bool group =
        row.style == kGroupChatStyle || (row.style != kOneToOneChatStyle && members.size() > 1);
    if (!group) {
        if (members.size() == 1 || (row.identifier.isEmpty() && !members.empty())) {
            conversation.address = members.front().second;
            conversation.member = members.front().first;
        } else {
            conversation.address = row.identifier;
        }
        return conversation;
    }

    const bool named = !row.displayName.trimmed().isEmpty();
    QStringList addresses;
    QStringList names;
    for (const auto& [handle, address] : members) {
        const QString name = named || !nameOf ? QString() : nameOf(handle, address);
        const QString shown = named ? QString() : name.trimmed().isEmpty() ? address : name;
        addresses.append(address);
        names.append(shown);
    }
    const QString separator = QStringLiteral(", ");
    auto described = std::make_shared<PRMessageGroupChat>();
    described->chat = chat;
    described->address = addresses.isEmpty() ? row.identifier : addresses.join(separator);
    described->name = named             ? row.displayName
                      : names.isEmpty() ? row.identifier
                                        : names.join(separator);
    if (spend) {
        spend(kSqliteWorkPerByte *
              static_cast<std::uint64_t>(described->address.size() + described->name.size()));
    }
    conversation.group = std::move(described);
    return conversation;
}

}  // namespace nimbara::backup

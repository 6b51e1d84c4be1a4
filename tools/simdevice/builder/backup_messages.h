// The message database of a simulated device's backup: HomeDomain/Library/SMS/sms.db with the
// tables and columns the device uses, and the attachment files under
// MediaDomain/Library/SMS/Attachments.
//
// The device keeps the layout of iOS 6 and later (a `handle` table, dates in nanoseconds since
// 2001). A backup made as if the device ran iOS 5 holds the older layout instead (`msg_group`,
// `group_member` and the "madrid" columns of iMessages; text-message dates in Unix seconds,
// iMessage dates in seconds since 2001): the backup writer asks for that form through
// writeBackupVariant.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "backup/sqlite_db.h"
#include "sim_device_builder.h"

namespace nimbara::simdev {

struct BackupMessageAttachment {
    std::string name;      // "IMG_0412.JPG", "Contact.vcf", "Current Location.loc.vcf"
    std::string mimeType;  // "image/jpeg", "text/vcard", ...
    std::string bytes;
};

// Where a message keeps its words: the `text` column, the archived `attributedBody` beside it, or
// the archive alone (as newer devices keep most messages).
enum class MessageBody { Text, TextAndArchive, ArchiveOnly };

struct BackupMessage {
    // The other party, or in a group the member who wrote: a phone number in any spelling, an
    // e-mail address or a short code. Empty for a message this device sent to a group.
    std::string address;
    std::string text;
    bool fromMe = false;
    bool imessage = true;        // else a text message
    std::int64_t unixTime = 0;   // when it was sent or received
    std::int64_t readAfter = 0;  // seconds until a received message was read (0: unread)
    std::optional<BackupMessageAttachment> attachment{};
    // The group chat the message belongs to (its identifier, added to the writer before); empty:
    // the chat with `address` alone.
    std::string groupChat{};
    MessageBody body = MessageBody::Text;
};

// A group chat: the device's chat of style 43, its members' handles joined to it.
struct BackupGroupChat {
    std::string identifier;                  // chat_identifier, "chat" and 18 digits
    std::optional<std::string> displayName;  // the name the members gave it; "" or none: unnamed
    std::vector<std::string> members;        // the other members' addresses (iMessage handles)
};

enum class MessageDatabaseLayout { Handle, GroupMember };

// A message database in the handle layout written message by message, in one transaction: one
// handle per address and service, and a chat of one (style 45) for each that has a message outside
// group chats; group chats (style 43) with their members; the attachment rows of message i naming
// "~/<messageAttachmentPath(i, ...)>". Message row ids count from 1 in the order added. Throws
// std::runtime_error when SQLite fails and std::invalid_argument for a group chat unknown or given
// twice.
class MessageDatabaseWriter {
  public:
    // A fresh database at `file`; `nanoseconds` picks the date unit of iOS 11 and later, else
    // seconds since 2001.
    explicit MessageDatabaseWriter(std::filesystem::path file, bool nanoseconds = true);
    ~MessageDatabaseWriter();
    MessageDatabaseWriter(const MessageDatabaseWriter&) = delete;
    MessageDatabaseWriter& operator=(const MessageDatabaseWriter&) = delete;

    // Returns the chat's row id.
    std::int64_t addGroupChat(const BackupGroupChat& group);
    // Returns the message's row id.
    std::int64_t add(const BackupMessage& message);
    // Commits what was written.
    void finish();

  private:
    struct Party {
        std::int64_t handle = 0;
        std::int64_t chat = 0;
    };
    struct Statements;
    // The handle of an address by service, added on first use.
    Party& handleOf(const std::string& address, bool imessage);
    // The chat of one with that handle, added (with the handle) on first use.
    std::int64_t chatOf(const std::string& address, bool imessage);

    std::filesystem::path file_;
    bool nanoseconds_;
    SqliteDb db_;
    std::unique_ptr<Statements> st_;
    std::map<std::pair<std::string, bool>, Party> parties_;
    std::map<std::string, std::int64_t> groups_;
    std::size_t written_ = 0;
};

// Writes a message database at `file` (replacing one there). Handle layout: as
// MessageDatabaseWriter writes it; like the device's, its attachment table has a trigger calling
// delete_attachment_path(), a function only the device has. Only the handle layout has attachment
// tables. Throws std::runtime_error when SQLite fails.
void writeMessageDatabase(const std::filesystem::path& file,
                          const std::vector<BackupMessage>& messages, MessageDatabaseLayout layout,
                          bool nanoseconds = true);

// Where the device keeps the attachment of message `index` (0-based), relative to its home
// folder and to MediaDomain: "Library/SMS/Attachments/<xx>/<yy>/<guid>/<name>".
std::string messageAttachmentPath(std::size_t index, const std::string& name);

// The local file of the backup's message database (its folder made).
std::filesystem::path messageDatabaseFile(const SimDeviceBuilder& b);
// The attachment file of message `index` (0-based) in backup-source/.
void addMessageAttachmentFile(const SimDeviceBuilder& b, std::size_t index,
                              const BackupMessageAttachment& attachment);

// The message database and its attachment files in backup-source/ (replacing earlier ones).
void addBackupMessages(const SimDeviceBuilder& b, const std::vector<BackupMessage>& messages);

// For a backup made for `productVersion`: writes to `target` the form of the backed-up file
// `local` (domain, relative path) that such a device would hold, when it differs from the file
// itself, and says so. Only the message database differs (before iOS 6).
bool writeBackupVariant(const std::string& domain, const std::string& relativePath,
                        const std::filesystem::path& local, const std::string& productVersion,
                        const std::filesystem::path& target);

// The demo iPhone's conversations.
std::vector<BackupMessage> demoMessages();
void addDemoMessages(const SimDeviceBuilder& b);

}  // namespace nimbara::simdev

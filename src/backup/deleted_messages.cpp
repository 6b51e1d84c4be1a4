// Deleted messages: carved message rows of the layout with a `handle` table, their address from
// the live or carved handle row they name, their words from `text` or, where that is empty, from
// `attributedBody`, named from the contacts as the message reader names its messages.
#include <span>
#include <unordered_map>
#include <utility>

#include "backup/attributed_body.h"
#include "backup/deleted_families.h"
#include "backup/message_reader.h"
#include "backup/pr_message_node.h"
#include "backup/record_dates.h"
#include "backup/record_notifications.h"
#include "platform/seeded_hash.h"

namespace nimbara::backup::deleted {

const std::vector<CarvedTable> kMessageTables = {{"message", "guid"}, {"handle"}};

namespace {

QString directionOf(std::int64_t isFromMe) {
    return isFromMe == 0   ? QStringLiteral("Received")
           : isFromMe == 1 ? QStringLiteral("Send")
                           : QStringLiteral("unknown");
}

// The columns read, found once per table.
struct MessageColumns {
    explicit MessageColumns(DeletedRowSource& source)
        : text(columnIndex(source.table("message"), "text")),
          attributedBody(columnIndex(source.table("message"), "attributedBody")),
          hasAttachments(columnIndex(source.table("message"), "cache_has_attachments")),
          date(columnIndex(source.table("message"), "date")),
          isFromMe(columnIndex(source.table("message"), "is_from_me")),
          service(columnIndex(source.table("message"), "service")),
          handleId(columnIndex(source.table("message"), "handle_id")),
          handleAddress(columnIndex(source.table("handle"), "id")),
          handleService(columnIndex(source.table("handle"), "service")) {}
    int text, attributedBody, hasAttachments, date, isFromMe, service, handleId;
    int handleAddress, handleService;
};

// The message's words: its text, else the text archived in its attributed body.
QString wordsOf(const TableRow& row, const MessageColumns& columns) {
    if (const QString text = textOf(row.value(columns.text)); !text.isEmpty()) {
        return text;
    }
    const carver::Value* body = row.value(columns.attributedBody);
    if (body == nullptr || body->kind != carver::Value::Kind::Blob) {
        return {};
    }
    const auto decoded = attributedBodyText(
        std::span(reinterpret_cast<const std::uint8_t*>(body->bytes.data()), body->bytes.size()));
    return decoded ? QString::fromStdString(*decoded) : QString();
}

// The join of messages with their handles and their parties' names: each name is looked up once.
class MessageJoin {
  public:
    MessageJoin(DeletedRowSource& source, const ContactList& contacts)
        : source_(source),
          columns_(source),
          names_(std::make_shared<ContactIndex>(
              contacts, [&source](std::uint64_t units) { return source.budget().spend(units); })),
          nameOf_(contactNameLookup(names_)) {}

    // The address book's budget was spent: some parties went without a name.
    bool namesInPart() const { return names_->bookSpent(); }

    std::shared_ptr<PRMessageNode> messageOf(const TableRow& row) {
        auto node = std::make_shared<PRMessageNode>();
        if (row.rowid) {
            node->setRowId(static_cast<int>(*row.rowid));
        }
        if (const auto has = integerOf(row.value(columns_.hasAttachments))) {
            node->setIsHasAttach(*has != 0);
        }
        if (const QString words = wordsOf(row, columns_); !words.isEmpty()) {
            node->setMessageContent(words);
        }
        if (const auto date = numberOf(row.value(columns_.date))) {
            node->setMessageDate(recordDateText(referenceDateSeconds(*date)));
        }
        if (const auto fromMe = integerOf(row.value(columns_.isFromMe))) {
            node->setMessageType(directionOf(*fromMe));
        }
        QString service = textOf(row.value(columns_.service));
        const Party* party = nullptr;
        if (const auto handleId = integerOf(row.value(columns_.handleId))) {
            node->setHandle_id(static_cast<int>(*handleId));
            Handle& handle = handleOf(*handleId);
            if (!handle.address.isEmpty()) {
                node->setMessagePhone(handle.address);
                party = &partyOf(handle);
            }
            if (service.isEmpty()) {
                service = handle.service;
            }
        }
        if (!service.isEmpty()) {
            node->setBImessage(service != QLatin1String("SMS"));
        }
        if (party != nullptr) {
            const auto& [name, picture] = *party;
            if (!name.isEmpty()) {
                node->setMessageName(name);
            }
            node->setContactImageData(name.isNull() ? QByteArray() : picture);
        }
        return node;
    }

  private:
    // The name and picture the contacts give an address.
    using Party = std::pair<QString, QByteArray>;

    struct Handle {
        QString address;
        QString service;
        const Party* party = nullptr;  // once looked up
    };

    // The handle row a message names: the live one, else a carved one. Its texts are made once
    // and shared by every message that names it.
    Handle& handleOf(std::int64_t id) {
        auto it = handles_.find(id);
        if (it == handles_.end()) {
            Handle handle;
            if (const TableRow* row = source_.row("handle", id)) {
                handle = {textOf(row->value(columns_.handleAddress)),
                          textOf(row->value(columns_.handleService))};
            }
            it = handles_.emplace(id, std::move(handle)).first;
        }
        return it->second;
    }

    // The name and picture of a handle's address, found by the address once per handle: an
    // address many messages name is not hashed again for each of them.
    const Party& partyOf(Handle& handle) {
        if (handle.party == nullptr) {
            auto it = parties_.find(handle.address);
            if (it == parties_.end()) {
                QByteArray picture;
                QString name = nameOf_(handle.address, picture);
                it = parties_.emplace(handle.address, Party{std::move(name), std::move(picture)})
                         .first;
            }
            handle.party = &it->second;
        }
        return *handle.party;
    }

    DeletedRowSource& source_;
    const MessageColumns columns_;
    const std::shared_ptr<ContactIndex> names_;
    const MessageNameLookup nameOf_;
    TextMap<Party> parties_;
    nimbara::IdMap<Handle> handles_;
};

}  // namespace

std::size_t postDeletedMessages(FamilyRun& run) {
    DeletedPoster<PRMessageNode> poster(run.center, kScanDelMessageInfo);
    const carver::Table* message = run.source.table("message");
    // Only the layout with handles is read: the older one keeps its addresses elsewhere.
    if (message == nullptr || message->columnIndex("handle_id") < 0) {
        return 0;
    }
    MessageJoin join(run.source, run.inputs.contacts);
    for (const TableRow& row : run.source.carved("message")) {
        if (!run.goOn()) {
            break;
        }
        auto node = join.messageOf(row);
        if (node->messagePhone().isEmpty() && node->messageContent().isEmpty()) {
            continue;  // neither who nor what: nothing to show
        }
        poster.post(node, recordKey({node->messagePhone(), node->messageContent(),
                                     node->messageDate(), node->messageType()}));
    }
    run.namesInPart = join.namesInPart();
    return poster.posted();
}

}  // namespace nimbara::backup::deleted

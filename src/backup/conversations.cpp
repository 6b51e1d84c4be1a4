#include "backup/conversations.h"

#include <QHash>

#include "platform/log_categories.h"

namespace nimbara::backup {

namespace {

// Whether the text, without its blanks, has at most 2 characters: read until a third one.
bool fewCharacters(const QString& text) {
    int characters = 0;
    for (const QChar c : text) {
        if (c != u' ' && ++characters > 2) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool conversationAddressMatches(const QString& address, const QString& phone) {
    return addressesMatch(phoneText(address), phoneText(phone));
}

QString deletedMessageAddress(const QString& phone) {
    return fewCharacters(phone) ? QStringLiteral("Unknown") : phone;
}

std::size_t ConversationGrouping::KeyHash::operator()(const Key& key) const {
    return SeededHash::combined(std::get<0>(key), std::get<1>(key), std::get<2>(key));
}

std::size_t ConversationGrouping::addressNumber(const QString& address) {
    const TextPlace place = placeOf(address);
    if (const auto known = addressesByPlace_.find(place); known != addressesByPlace_.end()) {
        return known->second.number;
    }
    const auto [entry, made] = addressNumbers_.try_emplace(address, addressNumbers_.size());
    if (made) {
        fewCharacters_.push_back(fewCharacters(address));
    }
    addressesByPlace_.emplace(place, HeldAddress{address, entry->second});
    return entry->second;
}

ConversationGrouping::Conversation ConversationGrouping::findOrOpen(const Message& message,
                                                                    const QString& phone,
                                                                    std::size_t number,
                                                                    bool deletedOnly) {
    auto& found = deletedOnly ? foundDeleted_ : found_;
    const auto known = found.find(number);
    if (known != found.end()) {
        const Conversation& conversation = conversations_[known->second];
        conversation->addMessageNode(message);
        return conversation;
    }
    // Conversations opened since the last walk are filed under their address's key.
    for (; keyed_ < conversations_.size(); ++keyed_) {
        addressTexts_.push_back(phoneText(conversations_[keyed_]->messageTreeNodeAdress()));
        byKey_[addressTexts_.back().key].push_back(keyed_);
    }
    static const std::vector<std::size_t> kNoConversations;
    const PhoneText text = phoneText(phone);
    const auto filed = byKey_.constFind(text.key);
    const auto& candidates = filed == byKey_.constEnd() ? kNoConversations : *filed;
    for (const std::size_t i : candidates) {
        const Conversation& conversation = conversations_[i];
        // A conversation passed over costs a step, one compared the characters compared.
        const bool passedOver = (deletedOnly && !conversation->bdeleted()) || isGroup(i);
        const std::uint64_t cost = passedOver ? 1 : addressesMatchCost(addressTexts_[i], text);
        if (cost > walkAllowance_) {
            if (!walksCut_) {
                walksCut_ = true;
                qCInfo(lcBackup,
                       "Messages: so many addresses that later ones are grouped only with their "
                       "own spelling");
            }
            break;
        }
        walkAllowance_ -= cost;
        if (passedOver) {
            continue;
        }
        if (addressesMatch(addressTexts_[i], text)) {
            found.emplace(number, i);
            conversation->addMessageNode(message);
            return conversation;
        }
    }
    auto conversation = std::make_shared<PRMessageTreeNode>();
    conversation->setBdeleted(deletedOnly);
    conversation->setMessageTreeNodeName(message->messageName());
    conversation->setMessageTreeNodeAdress(deletedOnly ? deletedMessageAddress(phone) : phone);
    conversation->addMessageNode(message);
    found.emplace(number, conversations_.size());
    conversations_.push_back(conversation);
    return conversation;
}

ConversationGrouping::Conversation ConversationGrouping::addMessage(const Message& message) {
    if (!message) {
        return nullptr;
    }
    messages_.push_back(message);
    const QString phone = message->messagePhone();
    const std::size_t number = addressNumber(phone);
    listed_.insert({number, message->messageContent(), message->messageDate()});
    ++messageCount_;
    walkAllowance_ += kWalkAllowancePerMessage;
    if (const auto group = message->groupChat()) {
        return groupConversation(message, *group);
    }
    return findOrOpen(message, phone, number, false);
}

ConversationGrouping::Conversation ConversationGrouping::groupConversation(
    const Message& message, const PRMessageGroupChat& group) {
    const auto [known, fresh] = groupChats_.try_emplace(group.chat, conversations_.size());
    if (!fresh) {
        const Conversation& conversation = conversations_[known->second];
        conversation->addMessageNode(message);
        return conversation;
    }
    auto conversation = std::make_shared<PRMessageTreeNode>();
    conversation->setMessageTreeNodeName(group.name);
    conversation->setMessageTreeNodeAdress(group.address);
    conversation->setChat_id(static_cast<int>(group.chat));
    conversation->addMessageNode(message);
    groups_.resize(conversations_.size() + 1);
    groups_.back() = true;
    conversations_.push_back(conversation);
    return conversation;
}

ConversationGrouping::Conversation ConversationGrouping::addDeletedMessage(const Message& message) {
    if (!message) {
        return nullptr;
    }
    QString phone = message->messagePhone();
    if (phone.isEmpty() && message->messageContent().isEmpty()) {
        return nullptr;
    }
    std::size_t number = addressNumber(phone);
    if (fewCharacters_[number]) {
        phone = QStringLiteral("Unknown");
        message->setMessagePhone(phone);
        number = addressNumber(phone);
    }
    const Key key{number, message->messageContent(), message->messageDate()};
    if (listed_.contains(key)) {
        return nullptr;
    }
    walkAllowance_ += kWalkAllowancePerMessage;
    Conversation conversation = findOrOpen(message, phone, number, true);
    message->setBDeleted(true);
    messages_.push_back(message);
    listed_.insert(key);
    ++deletedCount_;
    return conversation;
}

void ConversationGrouping::clear() {
    messages_.clear();
    conversations_.clear();
    found_.clear();
    foundDeleted_.clear();
    groupChats_.clear();
    groups_.clear();
    byKey_.clear();
    addressTexts_.clear();
    keyed_ = 0;
    listed_.clear();
    addressesByPlace_.clear();
    addressNumbers_.clear();
    fewCharacters_.clear();
    messageCount_ = 0;
    deletedCount_ = 0;
    walkAllowance_ = kWalkAllowanceAtStart;
    walksCut_ = false;
}

}  // namespace nimbara::backup

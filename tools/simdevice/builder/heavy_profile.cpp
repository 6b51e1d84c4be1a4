// The heavy profile's sizes and checks, and the truth written as JSON.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "heavy_device.h"
#include "heavy_parts.h"
#include "platform/text_format.h"

namespace nimbara::simdev {

using heavy::NameSource;

namespace {

QJsonObject jsonOf(const HeavyAddress& a) {
    QJsonObject o;
    o["address"] = QString::fromStdString(a.address);
    o["shape"] = QString::fromStdString(a.shape);
    o["contact"] = a.contact.empty() ? QJsonValue() : QJsonValue(QString::fromStdString(a.contact));
    if (!a.trap.empty()) {
        o["trap"] = QString::fromStdString(a.trap);
    }
    return o;
}

QJsonObject jsonOf(const std::map<std::string, int>& counts) {
    QJsonObject o;
    for (const auto& [name, count] : counts) {
        o[QString::fromStdString(name)] = count;
    }
    return o;
}

}  // namespace

std::string heavyProfileProblem(const HeavyProfile& p) {
    const std::pair<const char*, int> counts[] = {
        {"contacts", p.contacts}, {"messages", p.messages},       {"chats", p.chats},
        {"groups", p.groups},     {"attachments", p.attachments}, {"calls", p.calls},
        {"notes", p.notes},       {"events", p.events},           {"bookmarks", p.bookmarks},
        {"photos", p.photos}};
    for (const auto& [name, count] : counts) {
        if (count < 0 || count > kMaxHeavySize) {
            return std::string(name) + " must be from 0 to " + std::to_string(kMaxHeavySize);
        }
    }
    const std::size_t people = static_cast<std::size_t>(p.contacts) + p.contacts / 300 + 2;
    if (p.contacts < 8 || people > NameSource::capacity()) {
        return "contacts must be from 8 to " +
               std::to_string(NameSource::capacity() * 300 / 301 - 2);
    }
    if (p.chats < p.groups + 10) {
        return "there must be at least 10 chats more than group chats";
    }
    if (p.messages < p.chats) {
        return "there must be at least one message per chat";
    }
    if (p.attachments > p.messages) {
        return "there cannot be more attachments than messages";
    }
    if (p.groupMembersMin < 2 || p.groupMembersMax < p.groupMembersMin ||
        p.groupMembersMax > 1000) {
        return "group chats need from 2 to 1000 members, the fewest no more than the most";
    }
    return {};
}

namespace {

struct HeavySize {
    const char* name;
    int HeavyProfile::*field;
};

const HeavySize kHeavySizes[] = {
    {"contacts", &HeavyProfile::contacts},
    {"messages", &HeavyProfile::messages},
    {"chats", &HeavyProfile::chats},
    {"groups", &HeavyProfile::groups},
    {"group-members-min", &HeavyProfile::groupMembersMin},
    {"group-members-max", &HeavyProfile::groupMembersMax},
    {"attachments", &HeavyProfile::attachments},
    {"calls", &HeavyProfile::calls},
    {"notes", &HeavyProfile::notes},
    {"events", &HeavyProfile::events},
    {"bookmarks", &HeavyProfile::bookmarks},
    {"photos", &HeavyProfile::photos},
};

}  // namespace

std::vector<std::pair<std::string, std::uint64_t>> heavyProfileSizes(const HeavyProfile& profile) {
    std::vector<std::pair<std::string, std::uint64_t>> sizes;
    for (const HeavySize& size : kHeavySizes) {
        sizes.emplace_back(size.name, static_cast<std::uint64_t>(profile.*(size.field)));
    }
    sizes.emplace_back("seed", profile.seed);
    return sizes;
}

std::optional<std::string> setHeavyProfileSize(HeavyProfile& profile, const std::string& name,
                                               const std::string& value) {
    const std::optional<std::int64_t> number = parseInt64(value);
    if (name == "seed") {
        if (!number || *number < 0) {
            return "--seed needs a whole number, not \"" + value + "\"";
        }
        profile.seed = static_cast<std::uint64_t>(*number);
        return std::nullopt;
    }
    for (const HeavySize& size : kHeavySizes) {
        if (name == size.name) {
            if (!number || *number < 0 || *number > kMaxHeavySize) {
                return "--" + name + " needs a number from 0 to " + std::to_string(kMaxHeavySize) +
                       ", not \"" + value + "\"";
            }
            profile.*(size.field) = static_cast<int>(*number);
            return std::nullopt;
        }
    }
    return "unknown option --" + name;
}

std::string heavyTruthJson(const HeavyTruth& truth) {
    // The sizes by their option names, as `nimbara-simdevice heavy` takes them.
    QJsonObject profile;
    for (const auto& [name, value] : heavyProfileSizes(truth.profile)) {
        profile[QString::fromStdString(name)] = static_cast<qint64>(value);
    }
    const HeavyCounts& c = truth.counts;
    QJsonObject counts{{"contacts", c.contacts},
                       {"messages", c.messages},
                       {"conversations", c.conversations},
                       {"calls", c.calls},
                       {"notes", c.notes},
                       {"calendarItems", c.calendarItems},
                       {"bookmarks", c.bookmarks},
                       {"photosAndVideos", c.photosAndVideos},
                       {"heic", c.heic},
                       {"deviceChats", truth.deviceChats},
                       {"groupChats", truth.groupChats}};
    QJsonArray handles;
    for (const HeavyAddress& a : truth.handles) {
        handles.append(jsonOf(a));
    }
    QJsonArray callers;
    for (const HeavyAddress& a : truth.callers) {
        callers.append(jsonOf(a));
    }
    QJsonArray conversations;
    for (const HeavyConversation& conversation : truth.conversations) {
        QJsonArray members;
        for (const HeavyAddress& a : conversation.members) {
            members.append(jsonOf(a));
        }
        QJsonObject o{{"group", conversation.group},
                      {"name", QString::fromStdString(conversation.name)},
                      {"members", members},
                      {"messages", conversation.messages}};
        if (!conversation.trap.empty()) {
            o["trap"] = QString::fromStdString(conversation.trap);
        }
        conversations.append(o);
    }
    const QJsonObject root{{"profile", profile},
                           {"counts", counts},
                           {"attachments", jsonOf(truth.attachments)},
                           {"deleted", jsonOf(truth.deleted)},
                           {"handles", handles},
                           {"callers", callers},
                           {"conversations", conversations}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

}  // namespace nimbara::simdev

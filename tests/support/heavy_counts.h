// What the backup browser listed of a heavy backup (heavy_device.h), category by category, beside
// what the generator knows the backup holds: for the test that compares them and the benchmark
// that prints them.
#pragma once

#include <QString>

#include <initializer_list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "backup/pr_book_mark_node.h"
#include "backup/pr_calender_node.h"
#include "backup/pr_call_history_node.h"
#include "backup/pr_contact_node.h"
#include "backup/pr_message_node.h"
#include "backup/pr_message_tree_node.h"
#include "backup/pr_note_node.h"
#include "backup/pr_photo_and_video_node.h"
#include "browser/result_records.h"
#include "heavy_device.h"

namespace nimbara::test {

struct HeavyCountRow {
    const char* category;
    int truth;
    int listed;
};

// How many of a list's records are live and how many deleted.
template <class Node>
std::pair<int, int> liveAndDeleted(const std::vector<std::shared_ptr<Node>>& list) {
    int deleted = 0;
    for (const auto& node : list) {
        deleted += node->bDeleted() ? 1 : 0;
    }
    return {static_cast<int>(list.size()) - deleted, deleted};
}

inline std::vector<HeavyCountRow> heavyCountRows(const browser::ResultRecords& listed,
                                                 const simdev::HeavyTruth& t) {
    const auto contacts = liveAndDeleted(listed.contactArray());
    const auto messages = liveAndDeleted(listed.messageArray());
    const auto calls = liveAndDeleted(listed.callHistoryArray());
    const auto notes = liveAndDeleted(listed.noteArray());
    const auto items = liveAndDeleted(listed.calenderArray());
    const auto bookmarks = liveAndDeleted(listed.bookMarkArray());
    int conversations = 0;
    for (const auto& conversation : listed.messageTreeArray()) {
        conversations += conversation->bdeleted() ? 0 : 1;
    }
    const auto photos = listed.photoAndVideoArray();
    int heic = 0;
    for (const auto& photo : photos) {
        heic += photo->fileNodeName().endsWith(QLatin1String(".HEIC"), Qt::CaseInsensitive);
    }
    std::map<QString, int> byType;
    int attached = 0;
    for (const auto& m : listed.messageArray()) {
        if (!m->bDeleted() && !m->attachmentPath().isEmpty()) {
            ++attached;
            ++byType[m->attachType()];
        }
    }
    auto kinds = [&t](std::initializer_list<const char*> names) {
        int sum = 0;
        for (const char* name : names) {
            const auto it = t.attachments.find(name);
            sum += it == t.attachments.end() ? 0 : it->second;
        }
        return sum;
    };
    auto deleted = [&t](const char* category) {
        const auto it = t.deleted.find(category);
        return it == t.deleted.end() ? 0 : it->second;
    };
    return {
        {"contacts", t.counts.contacts, contacts.first},
        {"deleted contacts", deleted("contacts"), contacts.second},
        {"messages", t.counts.messages, messages.first},
        {"deleted messages", deleted("messages"), messages.second},
        {"conversations", t.counts.conversations, conversations},
        {"calls", t.counts.calls, calls.first},
        {"deleted calls", deleted("calls"), calls.second},
        {"notes", t.counts.notes, notes.first},
        {"deleted notes", deleted("notes"), notes.second},
        {"calendar items (events and reminders)", t.counts.calendarItems, items.first},
        {"deleted calendar items", deleted("calendar items"), items.second},
        {"bookmarks (folders and history too)", t.counts.bookmarks, bookmarks.first},
        {"deleted bookmarks", deleted("bookmarks"), bookmarks.second},
        {"photos and videos", t.counts.photosAndVideos, static_cast<int>(photos.size())},
        {"HEIC photos among them", t.counts.heic, heic},
        {"messages with their attachment's file", kinds({"JPEG", "HEIC", "MOV", "PDF", "vCard"}),
         attached},
        {"attachments shown as pictures (JPEG, HEIC)", kinds({"JPEG", "HEIC"}),
         byType[QStringLiteral("Image")]},
        {"attachments shown as films (MOV)", kinds({"MOV"}), byType[QStringLiteral("Mov")]},
        {"attachments shown as contact cards (vCard)", kinds({"vCard"}),
         byType[QStringLiteral("Contact")]},
    };
}

}  // namespace nimbara::test

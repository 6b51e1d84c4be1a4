// The iPhone of a heavy user of today, and the truth about its backup.
//
// Its databases have the layouts and the shapes of a current device: an address book whose people
// have one to four numbers in national, international, spaced, bracketed and hyphenated forms and
// e-mail addresses; a message database whose handles come in every form (short codes and e-mail
// addresses among them), with group chats (style 43, some named) that hold the members' messages
// and this device's own (no handle, joined to the chat), half of the messages' words only in
// `attributedBody`, and attachments (JPEG, HEIC, MOV, PDF, vCard) with a caption beside most; a
// call history with FaceTime calls to e-mail addresses; notes, events with alarms beside them and
// reminders, bookmarks with a history, a camera roll mostly of HEIC photos; and of every kind a
// few rows deleted but still in the databases' free space.
//
// The truth is the generator's own knowledge, never what a reader makes of the backup: which
// person owns each number, what each conversation holds. Every number's last seven digits are its
// own, so a number in any of its forms belongs to exactly one person (or to no one). A few
// addresses are made to catch known mistakes (a stranger whose number's middle digits lie across
// two numbers of one card, a short code whose digits lie inside another number, ...): their
// `trap` says so.
//
// Conversations are as the user holds them: one per group chat, holding its whole exchange (the
// messages this device sent to it and those its members wrote there), named by the chat's name
// or, without one, by its members; and one per other party of the chats of one (a number in any
// of its forms, an e-mail address, a short code), holding the messages of those chats.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbara::simdev {

// The largest size of each kind.
inline constexpr int kMaxHeavySize = 10'000'000;

struct HeavyProfile {
    int contacts = 6000;
    int messages = 400000;
    int chats = 3000;  // the device's conversations, the group chats among them
    int groups = 300;
    int groupMembersMin = 10;
    int groupMembersMax = 30;
    int attachments = 20000;
    int calls = 60000;
    int notes = 1500;
    int events = 4000;
    int bookmarks = 1000;
    int photos = 2000;  // the camera roll
    std::uint64_t seed = 52;
};

// Why a profile cannot be made (plain words); empty when it can.
std::string heavyProfileProblem(const HeavyProfile& profile);

// The profile's sizes by the names the command line gives them ("messages", "group-members-min",
// ..., "seed"), each with its value in `profile`.
std::vector<std::pair<std::string, std::uint64_t>> heavyProfileSizes(const HeavyProfile& profile);
// Sets the size called `name` to the whole number `value`; the reason (plain words) when there is
// no such size or the value is no number it can take.
std::optional<std::string> setHeavyProfileSize(HeavyProfile& profile, const std::string& name,
                                               const std::string& value);

// An address the backup holds, and whose it is.
struct HeavyAddress {
    std::string address;
    std::string shape;    // "international", "national", ..., "e-mail", "short code", "withheld"
    std::string contact;  // the owner's name as the browser shows it; empty: no one's
    std::string trap;     // the mistake the address was made to catch; empty for most
};

struct HeavyConversation {
    bool group = false;
    // A party's contact name; a group chat's name (empty: it has none and is named by members).
    std::string name;
    // A party: the handles of its chats of one. A group chat: its members.
    std::vector<HeavyAddress> members;
    int messages = 0;
    std::string trap{};
};

// Live records by category as the backup browser lists them.
struct HeavyCounts {
    int contacts = 0;
    int messages = 0;
    int conversations = 0;
    int calls = 0;
    int notes = 0;
    int calendarItems = 0;    // events and reminders
    int bookmarks = 0;        // bookmarks and their folders, and the history's entries
    int photosAndVideos = 0;  // the camera roll and the pictures and films sent in messages
    int heic = 0;             // of those, HEIC photos
};

struct HeavyTruth {
    HeavyProfile profile;
    HeavyCounts counts;
    int deviceChats = 0;  // chats of the message database, group chats included
    int groupChats = 0;
    std::map<std::string, int> attachments;  // message attachments by kind: "JPEG", "HEIC", ...
    std::map<std::string, int> deleted;      // rows left deleted, by category
    std::vector<HeavyAddress> handles;       // every address a live message names
    std::vector<HeavyAddress> callers;       // every address a call names
    std::vector<HeavyConversation> conversations;
    // The conversation of each message, by its row id - 1.
    std::vector<std::int32_t> conversationOf;
};

// Writes the heavy device (its identity and what its backup holds) into `dir`, a folder being
// built, and returns the truth about its backup. Throws std::invalid_argument for a profile
// heavyProfileProblem refuses and std::runtime_error (or std::filesystem::filesystem_error) when
// writing fails.
HeavyTruth writeHeavyDevice(const std::filesystem::path& dir, const HeavyProfile& profile);

struct HeavyBackup {
    HeavyTruth truth;
    std::filesystem::path device;     // the simulated device
    std::filesystem::path backup;     // its backup
    std::filesystem::path truthFile;  // the truth as JSON
};

// Writes into `dir` the heavy device (dir/device), its backup (dir/backups/<UDID>) and the truth
// beside it (dir/truth.json). `dir` may be missing, empty or hold an earlier heavy backup, which
// is replaced; anything else in it is refused with std::runtime_error. Throws as
// writeHeavyDevice.
HeavyBackup writeHeavyBackup(const std::filesystem::path& dir, const HeavyProfile& profile);

// The truth as JSON: the profile, the counts, the attachments and deleted rows by kind, every
// handle and caller with its owner, every conversation with its members and message count.
std::string heavyTruthJson(const HeavyTruth& truth);

// The heavy device's name and identifier.
inline constexpr const char* kHeavyDeviceName = "Heavy iPhone";
inline constexpr const char* kHeavyDeviceUdid = "52a0e7c1d9b84f36a2c5e8d1b0f9a7c6e5d4c3b2";

}  // namespace nimbara::simdev

// The heavy user's iPhone: its people, parties and chats are made first (all from one seed), then
// each database is written in one pass, the messages streamed into their database without being
// kept, and the truth is taken from what was made.
#include "heavy_device.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "backup_calls.h"
#include "backup_messages.h"
#include "backup_source.h"
#include "backup_writer.h"
#include "demo_device_parts.h"
#include "device_folder.h"
#include "file_writer.h"
#include "generated_images.h"
#include "heavy_parts.h"
#include "heavy_records.h"
#include "leftover_rows.h"

namespace nimbara::simdev {

namespace fs = std::filesystem;
using namespace heavy;

namespace {

// The key the phone rule of the browser cuts from the shorter of two numbers (without "-", "(",
// ")" and blanks): from a quarter in, half plus a quarter long. The traps are made around it.
std::string phoneKey(const std::string& cleaned) {
    const std::size_t n = cleaned.size();
    return cleaned.substr(n / 4, n / 2 + n / 4);
}

// "Amelia.Hartwell@Mailbox.example" for "amelia.hartwell@mailbox.example": as some people type
// their address into a card.
std::string capitalised(std::string address) {
    bool start = true;
    for (char& c : address) {
        if (start && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        start = c == '.' || c == '@' || c == '_';
    }
    return address;
}

// Picks indices by weight.
class WeightedPick {
  public:
    explicit WeightedPick(const std::vector<double>& weights) {
        double sum = 0;
        for (double w : weights) {
            sum += w;
            cumulative_.push_back(sum);
        }
    }
    std::size_t operator()(Random& random) const {
        const double at = static_cast<double>(random.next() >> 11) * 0x1.0p-53 * cumulative_.back();
        const auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), at);
        return std::min<std::size_t>(static_cast<std::size_t>(it - cumulative_.begin()),
                                     cumulative_.size() - 1);
    }

  private:
    std::vector<double> cumulative_;
};

// Weights that fall with rank: a few parties have most of the messages.
std::vector<double> zipfWeights(std::size_t count, Random& random) {
    std::vector<std::size_t> rank(count);
    for (std::size_t i = 0; i < count; ++i) {
        rank[i] = i;
    }
    for (std::size_t i = count; i > 1; --i) {
        std::swap(rank[i - 1], rank[random.below(i)]);
    }
    std::vector<double> weights(count);
    for (std::size_t i = 0; i < count; ++i) {
        weights[i] = 1.0 / std::pow(static_cast<double>(rank[i] + 1), 0.9);
    }
    return weights;
}

struct Person {
    NameSource::Name name;
    std::vector<PhoneNumber> numbers;
    std::vector<NumberShape> shapes;  // how each number is written on the card
    std::vector<std::string> emails;  // as written on the card
    bool picture = false;
    bool decoy = false;  // made around another party's key: its numbers take part in nothing else
};

struct Party {
    enum class Kind { Number, Email, ShortCode };
    Kind kind = Kind::Number;
    PhoneNumber number{};
    std::string text{};  // the e-mail address or short code
    int person = -1;     // its owner
    std::string trap{};
    int conversation = -1;
};

struct Handle {
    std::string address;
    bool imessage = true;
    std::string shape;
    int party = -1;
    std::string trap;
    bool live = false;      // a live message names it
    bool oneToOne = false;  // a live message of its chat of one names it
};

struct Group {
    BackupGroupChat chat;
    std::vector<int> members;  // handles
    int conversation = -1;
    bool sent = false;
};

struct Chat {
    int handle = -1;  // a chat with one party
    int group = -1;   // or a group chat
};

class HeavyMaker {
  public:
    HeavyMaker(const HeavyProfile& profile, SimDeviceBuilder& b)
        : p_(profile),
          b_(b),
          random_(profile.seed),
          numbers_(random_),
          names_(random_),
          emails_(random_) {
        truth_.profile = profile;
    }

    HeavyTruth make() {
        makePeople();
        makeParties();
        makeGroups();
        writeMessages();
        writeAddressBook();
        writeCalls();
        writeHeavyNotes(b_, p_, random_, truth_);
        writeHeavyCalendar(b_, p_, random_, truth_);
        writeHeavyBookmarks(b_, p_, random_, truth_);
        writeHeavyCameraRoll(b_, p_, random_, truth_);
        finishTruth();
        return std::move(truth_);
    }

  private:
    // People, numbers and cards.

    Person newPerson() {
        Person person;
        person.name = names_.next();
        const int numbers = random_.chance(0.5)    ? 1
                            : random_.chance(0.6)  ? 2
                            : random_.chance(0.75) ? 3
                                                   : 4;
        for (int k = 0; k < numbers; ++k) {
            person.numbers.push_back(numbers_.next());
            person.shapes.push_back(static_cast<NumberShape>(random_.between(0, 5)));
        }
        const int emails = random_.chance(0.4) ? 0 : random_.chance(0.8) ? 1 : 2;
        for (int k = 0; k < emails; ++k) {
            person.emails.push_back(emails_.forPerson(person.name));
        }
        person.picture = random_.chance(0.05);
        return person;
    }

    // A person whose two numbers, written without a country code, run together hold `key`
    // across them: a rule that searches all of a card's numbers as one text finds the key there.
    Person decoyAround(const std::string& key) {
        Person person;
        person.name = names_.next();
        person.decoy = true;
        const std::size_t half = key.size() / 2;
        for (const auto& [part, atEnd] :
             {std::pair{key.substr(0, half), true}, std::pair{key.substr(half), false}}) {
            PhoneNumber number = numbers_.usNumberAround(part, atEnd);
            if (number.nsn.empty()) {
                throw std::runtime_error("no number could be made around a trap's key");
            }
            person.numbers.push_back(std::move(number));
            person.shapes.push_back(NumberShape::Bracketed);
        }
        return person;
    }

    void makePeople() {
        // Two places at the front of the book are kept for the decoys, which must come before
        // the cards they are made to be confused with.
        people_.resize(2);
        for (int i = 2; i < p_.contacts; ++i) {
            people_.push_back(newPerson());
        }
        // A person later in the book with a US number (the trap of a number named as someone
        // else), and a stranger with one.
        targetPerson_ = 2 + (p_.contacts - 2) / 3;
        Person& target = people_[static_cast<std::size_t>(targetPerson_)];
        target.numbers.insert(target.numbers.begin(), numbers_.next(Country::US));
        target.shapes.insert(target.shapes.begin(), NumberShape::CardStyle);
        strangerSpanning_ = numbers_.next(Country::US);
        people_[0] = decoyAround(phoneKey(strangerSpanning_.written(NumberShape::International)));
        people_[1] = decoyAround(phoneKey(target.numbers[0].written(NumberShape::International)));
        // Someone who typed an e-mail address into a card with capitals.
        for (Person& person : people_) {
            if (!person.decoy && !person.emails.empty() && &person != &target) {
                person.emails[0] = capitalised(person.emails[0]);
                casePerson_ = static_cast<int>(&person - people_.data());
                break;
            }
        }
    }

    // Parties and their handles.

    int addNumberParty(const PhoneNumber& number, int person = -1, std::string trap = {}) {
        Party party;
        party.number = number;
        party.person = person;
        party.trap = std::move(trap);
        parties_.push_back(std::move(party));
        return static_cast<int>(parties_.size() - 1);
    }

    // An e-mail address or a short code.
    int addTextParty(Party::Kind kind, std::string text, int person = -1, std::string trap = {}) {
        Party party;
        party.kind = kind;
        party.text = std::move(text);
        party.person = person;
        party.trap = std::move(trap);
        parties_.push_back(std::move(party));
        return static_cast<int>(parties_.size() - 1);
    }

    int addHandle(const std::string& address, bool imessage, const std::string& shape, int party) {
        const auto key = std::make_pair(address, imessage);
        if (const auto it = handleByAddress_.find(key); it != handleByAddress_.end()) {
            return it->second;
        }
        handles_.push_back(
            {address, imessage, shape, party, parties_[static_cast<std::size_t>(party)].trap});
        const int at = static_cast<int>(handles_.size() - 1);
        handleByAddress_.emplace(key, at);
        return at;
    }

    // A number party's handle as a device of today writes it.
    int numberHandle(int party, std::optional<NumberShape> forced = std::nullopt,
                     std::optional<bool> imessage = std::nullopt) {
        const int roll = random_.between(0, 99);
        const NumberShape shape = forced      ? *forced
                                  : roll < 60 ? NumberShape::International
                                  : roll < 80 ? NumberShape::National
                                  : roll < 87 ? NumberShape::Spaced
                                  : roll < 94 ? NumberShape::Bracketed
                                              : NumberShape::Hyphenated;
        const bool overIMessage =
            imessage ? *imessage : shape == NumberShape::International && random_.chance(0.7);
        const PhoneNumber& number = parties_[static_cast<std::size_t>(party)].number;
        return addHandle(number.written(shape), overIMessage, shapeName(shape), party);
    }

    int emailHandle(int party) {
        return addHandle(lowerAscii(parties_[static_cast<std::size_t>(party)].text), true, "e-mail",
                         party);
    }

    int personNumberParty(int person, std::size_t number, std::string trap = {}) {
        const auto key = std::make_pair(person, number);
        if (const auto it = partyOfNumber_.find(key); it != partyOfNumber_.end()) {
            return it->second;
        }
        const int at = addNumberParty(people_[static_cast<std::size_t>(person)].numbers[number],
                                      person, std::move(trap));
        partyOfNumber_.emplace(key, at);
        return at;
    }

    // The people's numbers and e-mail addresses not taken yet, shuffled.
    void shuffleFreeContacts() {
        for (std::size_t person = 2; person < people_.size(); ++person) {
            for (std::size_t k = 0; k < people_[person].numbers.size(); ++k) {
                freeNumbers_.emplace_back(static_cast<int>(person), k);
            }
            for (std::size_t k = 0; k < people_[person].emails.size(); ++k) {
                freeEmails_.emplace_back(static_cast<int>(person), k);
            }
        }
        for (auto* list : {&freeNumbers_, &freeEmails_}) {
            for (std::size_t i = list->size(); i > 1; --i) {
                std::swap((*list)[i - 1], (*list)[random_.below(i)]);
            }
        }
    }

    // The next free number of a person as a party; -1 when none is left.
    int takePersonNumber() {
        while (!freeNumbers_.empty()) {
            const auto [person, k] = freeNumbers_.back();
            freeNumbers_.pop_back();
            if (!partyOfNumber_.contains({person, k})) {
                return personNumberParty(person, k);
            }
        }
        return -1;
    }

    int takePersonEmail() {
        while (!freeEmails_.empty()) {
            const auto [person, k] = freeEmails_.back();
            freeEmails_.pop_back();
            if (person != casePerson_ || k != 0) {
                return addTextParty(Party::Kind::Email,
                                    people_[static_cast<std::size_t>(person)].emails[k], person);
            }
        }
        return -1;
    }

    void makeParties() {
        shuffleFreeContacts();
        const int oneToOne = p_.chats - p_.groups;
        const int partyCount = std::max(1, static_cast<int>(std::lround(oneToOne / 1.12)));
        int secondHandles = oneToOne - partyCount;

        // The traps first.
        const int stranger = addNumberParty(strangerSpanning_, -1,
                                            "a stranger whose number's middle digits lie across "
                                            "two numbers of one card");
        oneToOneHandles_.push_back(numberHandle(stranger, NumberShape::International, true));
        const int named = personNumberParty(targetPerson_, 0,
                                            "a number whose middle digits lie across two numbers "
                                            "of an earlier card");
        oneToOneHandles_.push_back(numberHandle(named, NumberShape::International, true));
        for (int digits : {5, 6}) {
            const int inside = takePersonNumber();
            if (inside < 0) {
                break;
            }
            oneToOneHandles_.push_back(numberHandle(inside, NumberShape::International));
            Party& owner = parties_[static_cast<std::size_t>(inside)];
            owner.trap = "a number holding the digits of a short code that wrote first";
            handles_.back().trap = owner.trap;
            const std::string code = owner.number.nsn.substr(3, static_cast<std::size_t>(digits));
            shortCodes_.insert(code);
            const int shortParty =
                addTextParty(Party::Kind::ShortCode, code, -1,
                             std::to_string(digits) + "-digit short code inside another's number");
            trapShortCodes_.push_back(addHandle(code, false, "short code", shortParty));
            oneToOneHandles_.push_back(trapShortCodes_.back());
        }
        if (const int mail = takePersonEmail(); mail >= 0) {
            parties_[static_cast<std::size_t>(mail)].trap = "a person's e-mail address";
            oneToOneHandles_.push_back(emailHandle(mail));
        }
        if (casePerson_ >= 0) {
            const int mail = addTextParty(
                Party::Kind::Email, people_[static_cast<std::size_t>(casePerson_)].emails[0],
                casePerson_, "an e-mail address the card spells with capitals");
            oneToOneHandles_.push_back(emailHandle(mail));
        }
        if (const int both = takePersonNumber(); both >= 0) {
            parties_[static_cast<std::size_t>(both)].trap =
                "one number as two handles: international by iMessage, national by text";
            oneToOneHandles_.push_back(numberHandle(both, NumberShape::International, true));
            oneToOneHandles_.push_back(numberHandle(both, NumberShape::National, false));
            --secondHandles;
        }

        // Then the rest, in the shares of a heavy user's messages.
        std::vector<int> numberHandles;
        const int left = std::max(0, partyCount - static_cast<int>(parties_.size()));
        const int codes = std::max(1, left * 15 / 1000);
        const int strangerMails = std::max(1, left * 3 / 100);
        const int personMails = left * 10 / 100;
        const int strangerNumbers = std::max(1, left * 8 / 100);
        for (int i = 0; i < left; ++i) {
            int party = -1;
            if (i < codes) {
                const int shortParty =
                    addTextParty(Party::Kind::ShortCode,
                                 shortCode(random_, random_.chance(0.6) ? 5 : 6, shortCodes_));
                oneToOneHandles_.push_back(
                    addHandle(parties_.back().text, false, "short code", shortParty));
                continue;
            }
            if (i < codes + strangerMails) {
                party = addTextParty(Party::Kind::Email, emails_.forStranger());
                oneToOneHandles_.push_back(emailHandle(party));
                continue;
            }
            if (i < codes + strangerMails + personMails) {
                party = takePersonEmail();
                if (party >= 0) {
                    oneToOneHandles_.push_back(emailHandle(party));
                    continue;
                }
            }
            if (i >= codes + strangerMails + personMails + strangerNumbers) {
                party = takePersonNumber();
            }
            if (party < 0) {
                party = addNumberParty(numbers_.next());
            }
            oneToOneHandles_.push_back(numberHandle(party));
            numberHandles.push_back(oneToOneHandles_.back());
        }
        // Some numbers write by iMessage and by text message: a second handle, the same text
        // for the other service or the number written another way.
        for (std::size_t k = 0; k < numberHandles.size() && secondHandles > 0;
             ++k, --secondHandles) {
            const Handle first = handles_[static_cast<std::size_t>(numberHandles[k])];
            if (first.imessage && random_.chance(0.5)) {
                oneToOneHandles_.push_back(
                    addHandle(first.address, false, first.shape, first.party));
            } else {
                oneToOneHandles_.push_back(numberHandle(
                    first.party,
                    first.shape == shapeName(NumberShape::National) ? NumberShape::International
                                                                    : NumberShape::National,
                    false));
            }
        }
    }

    void makeGroups() {
        if (p_.groups == 0) {
            return;
        }
        // Members: the parties of the chats of one, and people and strangers met only in groups.
        std::vector<int> pool;
        for (std::size_t i = 0; i < parties_.size(); ++i) {
            if (parties_[i].kind != Party::Kind::ShortCode) {
                pool.push_back(static_cast<int>(i));
            }
        }
        const int extra = std::max(p_.groupMembersMax, (p_.chats - p_.groups) / 5);
        for (int i = 0; i < extra; ++i) {
            int party = random_.chance(0.8) ? takePersonNumber() : -1;
            if (party < 0) {
                party = addNumberParty(numbers_.next());
            }
            pool.push_back(party);
        }
        std::unordered_set<std::string> identifiers;
        for (int g = 0; g < p_.groups; ++g) {
            Group group;
            std::string identifier;
            do {
                identifier = "chat";
                for (int d = 0; d < 18; ++d) {
                    identifier += static_cast<char>('0' + random_.between(0, 9));
                }
            } while (!identifiers.insert(identifier).second);
            group.chat.identifier = identifier;
            // Half have a name; the others none, kept as NULL or as an empty text.
            if (g % 2 == 0) {
                group.chat.displayName = groupName(random_, g);
            } else if (g % 4 == 1) {
                group.chat.displayName = std::string();
            }
            const int size = std::min<int>(random_.between(p_.groupMembersMin, p_.groupMembersMax),
                                           static_cast<int>(pool.size()));
            for (int k = 0; k < size; ++k) {
                std::swap(pool[static_cast<std::size_t>(k)],
                          pool[static_cast<std::size_t>(k) + random_.below(pool.size() - k)]);
                const int party = pool[static_cast<std::size_t>(k)];
                const int handle =
                    parties_[static_cast<std::size_t>(party)].kind == Party::Kind::Email
                        ? emailHandle(party)
                        : numberHandle(party, NumberShape::International, true);
                group.members.push_back(handle);
                group.chat.members.push_back(handles_[static_cast<std::size_t>(handle)].address);
            }
            groups_.push_back(std::move(group));
        }
    }

    // Messages.

    int conversationOfParty(int party) {
        Party& owner = parties_[static_cast<std::size_t>(party)];
        if (owner.conversation < 0) {
            owner.conversation = static_cast<int>(truth_.conversations.size());
            HeavyConversation conversation;
            conversation.name = owner.person >= 0
                                    ? people_[static_cast<std::size_t>(owner.person)].name.full()
                                    : std::string();
            conversation.trap = owner.trap;
            truth_.conversations.push_back(std::move(conversation));
        }
        return owner.conversation;
    }

    int conversationOfGroup(Group& group) {
        if (group.conversation < 0) {
            group.conversation = static_cast<int>(truth_.conversations.size());
            HeavyConversation conversation;
            conversation.group = true;
            conversation.name = group.chat.displayName.value_or(std::string());
            for (int handle : group.members) {
                conversation.members.push_back(addressOf(handle));
            }
            truth_.conversations.push_back(std::move(conversation));
        }
        return group.conversation;
    }

    HeavyAddress addressOf(int handle) const {
        const Handle& h = handles_[static_cast<std::size_t>(handle)];
        const Party& party = parties_[static_cast<std::size_t>(h.party)];
        return {h.address, h.shape,
                party.person >= 0 ? people_[static_cast<std::size_t>(party.person)].name.full()
                                  : std::string(),
                h.trap};
    }

    // Which chat each message goes to, in time order: the trap short codes write first, every
    // chat has a message, the rest falls to chats by weight (group chats with an eighth of all).
    std::vector<std::int32_t> chatSequence(const std::vector<Chat>& chats) {
        std::vector<double> weights = zipfWeights(chats.size(), random_);
        double groupSum = 0;
        double soloSum = 0;
        for (std::size_t c = 0; c < chats.size(); ++c) {
            (chats[c].group >= 0 ? groupSum : soloSum) += weights[c];
        }
        if (groupSum > 0 && soloSum > 0) {
            for (std::size_t c = 0; c < chats.size(); ++c) {
                if (chats[c].group >= 0) {
                    weights[c] *= 0.12 / 0.88 * soloSum / groupSum;
                }
            }
        }
        const WeightedPick pick(weights);
        std::vector<std::int32_t> sequence;
        sequence.reserve(static_cast<std::size_t>(p_.messages));
        std::set<int> first;
        for (std::size_t c = 0; c < chats.size(); ++c) {
            if (std::find(trapShortCodes_.begin(), trapShortCodes_.end(), chats[c].handle) !=
                trapShortCodes_.end()) {
                sequence.push_back(static_cast<std::int32_t>(c));
                first.insert(static_cast<int>(c));
            }
        }
        const std::size_t fixed = sequence.size();
        for (std::size_t c = 0; c < chats.size(); ++c) {
            if (!first.contains(static_cast<int>(c))) {
                sequence.push_back(static_cast<std::int32_t>(c));
            }
        }
        while (sequence.size() < static_cast<std::size_t>(p_.messages)) {
            sequence.push_back(static_cast<std::int32_t>(pick(random_)));
        }
        for (std::size_t i = sequence.size(); i > fixed + 1; --i) {
            std::swap(sequence[i - 1], sequence[fixed + random_.below(i - fixed)]);
        }
        return sequence;
    }

    BackupMessageAttachment attachmentFor(std::size_t index) {
        static const std::vector<double> kKindWeights = {45, 20, 20, 5, 10};
        static const WeightedPick kKinds(kKindWeights);
        const auto kind = static_cast<FileKind>(kKinds(random_));
        const int number = static_cast<int>(1000 + index % 9000);
        char name[32];
        std::string card;
        switch (kind) {
            case FileKind::Jpeg:
                std::snprintf(name, sizeof name,
                              random_.chance(0.8) ? "IMG_%04d.JPG" : "IMG_%04d.jpeg", number);
                break;
            case FileKind::Heic:
                std::snprintf(name, sizeof name, "IMG_%04d.HEIC", number);
                break;
            case FileKind::Mov:
                std::snprintf(name, sizeof name, "IMG_%04d.MOV", number);
                break;
            case FileKind::Pdf:
                std::snprintf(name, sizeof name, "%s", pdfName(random_).c_str());
                break;
            case FileKind::VCard:
                card = people_[2 + random_.below(people_.size() - 2)].name.full();
                std::snprintf(name, sizeof name, "%s.vcf", card.c_str());
                break;
        }
        ++truth_.attachments[fileKindName(kind)];
        if (kind == FileKind::Heic) {
            ++truth_.counts.heic;
        }
        if (kind == FileKind::Jpeg || kind == FileKind::Heic || kind == FileKind::Mov) {
            ++truth_.counts.photosAndVideos;
        }
        return {name, mimeTypeOf(kind), standInFile(kind, index, card)};
    }

    void writeMessages() {
        std::vector<Chat> chats;
        for (int handle : oneToOneHandles_) {
            chats.push_back({handle, -1});
        }
        for (std::size_t g = 0; g < groups_.size(); ++g) {
            chats.push_back({-1, static_cast<int>(g)});
        }
        truth_.deviceChats = static_cast<int>(chats.size());
        truth_.groupChats = static_cast<int>(groups_.size());
        const std::vector<std::int32_t> sequence = chatSequence(chats);

        const int deletedCount = p_.messages > 0 ? std::max(3, p_.messages / 1000) : 0;
        const std::vector<std::size_t> deletedAt =
            deletedPlaces(sequence.size(), deletedCount, random_);
        std::vector<std::int64_t> deletedRows;
        const std::int64_t start = demo::utc(2019, 1, 7, 8, 0);
        const std::int64_t step =
            std::max<std::int64_t>(2, (demo::utc(2025, 6, 1) - start) / std::max(1, p_.messages));
        std::int64_t attachmentsLeft = p_.attachments;
        truth_.conversationOf.reserve(sequence.size() + deletedAt.size());
        {
            MessageDatabaseWriter writer(messageDatabaseFile(b_));
            for (const Group& group : groups_) {
                writer.addGroupChat(group.chat);
            }
            std::size_t nextDeleted = 0;
            for (std::size_t i = 0; i < sequence.size(); ++i) {
                const std::int64_t when = start + static_cast<std::int64_t>(i) * step;
                for (; nextDeleted < deletedAt.size() && deletedAt[nextDeleted] == i;
                     ++nextDeleted) {
                    // A message of a chat of one, deleted once all are written.
                    const Handle& h =
                        handles_[static_cast<std::size_t>(random_.pick(oneToOneHandles_))];
                    deletedRows.push_back(
                        writer.add({.address = h.address,
                                    .text = "Deleted message " + std::to_string(nextDeleted + 1) +
                                            ": " + messageText(random_),
                                    .fromMe = nextDeleted % 2 == 0,
                                    .imessage = h.imessage,
                                    .unixTime = when - 1,
                                    .body = MessageBody::TextAndArchive}));
                    truth_.conversationOf.push_back(-1);
                }
                BackupMessage m;
                const int conversation =
                    fillMessage(m, chats[static_cast<std::size_t>(sequence[i])]);
                m.unixTime = when + static_cast<std::int64_t>(
                                        random_.below(static_cast<std::uint64_t>(step - 1)));
                m.readAfter = m.fromMe || random_.chance(0.2) ? 0 : random_.between(20, 3600);
                m.body =
                    random_.chance(0.5) ? MessageBody::ArchiveOnly : MessageBody::TextAndArchive;
                const std::uint64_t remaining = sequence.size() - i;
                if (attachmentsLeft > 0 &&
                    random_.below(remaining) < static_cast<std::uint64_t>(attachmentsLeft)) {
                    --attachmentsLeft;
                    m.attachment = attachmentFor(i);
                    m.text = random_.chance(0.75) ? captionText(random_) : std::string();
                } else {
                    m.text = messageText(random_);
                }
                const std::int64_t rowid = writer.add(m);
                if (m.attachment) {
                    addMessageAttachmentFile(b_, static_cast<std::size_t>(rowid - 1),
                                             *m.attachment);
                }
                ++truth_.conversations[static_cast<std::size_t>(conversation)].messages;
                truth_.conversationOf.push_back(conversation);
            }
            writer.finish();
        }
        truth_.counts.messages = static_cast<int>(sequence.size());
        LeftoverRows database(messageDatabaseFile(b_));
        for (const std::int64_t rowid : deletedRows) {
            database.deleteWhere("chat_message_join", "message_id", rowid);
            database.deleteWhere("message", "ROWID", rowid);
        }
        database.finish();
        truth_.deleted["messages"] = deletedCount;
    }

    // Who writes a message of `chat` and to whom; returns the conversation it belongs to.
    int fillMessage(BackupMessage& m, const Chat& chat) {
        int handle = chat.handle;
        int conversation = -1;
        if (chat.group >= 0) {
            Group& group = groups_[static_cast<std::size_t>(chat.group)];
            m.groupChat = group.chat.identifier;
            // This device opens each group chat.
            m.fromMe = !group.sent || random_.chance(0.4);
            group.sent = true;
            handle = m.fromMe ? -1 : random_.pick(group.members);
            // Sent or written by a member, a group's message is the group's.
            conversation = conversationOfGroup(group);
        } else {
            Handle& h = handles_[static_cast<std::size_t>(handle)];
            const Party& party = parties_[static_cast<std::size_t>(h.party)];
            m.fromMe = random_.chance(party.kind == Party::Kind::ShortCode ? 0.05 : 0.45);
            h.oneToOne = true;
            conversation = conversationOfParty(h.party);
        }
        if (handle >= 0) {
            Handle& h = handles_[static_cast<std::size_t>(handle)];
            h.live = true;
            m.address = h.address;
            m.imessage = h.imessage;
        }
        return conversation;
    }

    BackupContact cardOf(const Person& person, std::size_t index) {
        BackupContact card;
        card.first = person.name.first;
        card.last = person.name.last;
        for (std::size_t k = 0; k < person.numbers.size(); ++k) {
            card.phones.push_back(person.numbers[k].written(person.shapes[k]));
        }
        card.emails = person.emails;
        if (person.picture) {
            card.imagePng = pictures_[index % pictures_.size()];
        }
        return card;
    }

    // The address book, with a few cards deleted among the others.
    void writeAddressBook() {
        for (int k = 0; k < 4; ++k) {
            pictures_.push_back(makeAppIconPng("Heavy" + std::to_string(k),
                                               "heavy-contact-" + std::to_string(k), 64));
        }
        std::vector<BackupContact> cards;
        cards.reserve(people_.size());
        for (const Person& person : people_) {
            cards.push_back(cardOf(person, cards.size()));
        }
        std::vector<BackupContact> deleted;
        const int count = std::max(2, p_.contacts / 300);
        for (int i = 0; i < count; ++i) {
            deleted.push_back(cardOf(newPerson(), static_cast<std::size_t>(i)));
        }
        const std::vector<std::size_t> positions = spreadAmong(cards, std::move(deleted), random_);
        addBackupAddressBook(b_, cards);
        deleteWritten(
            backupDatabaseFile(b_.dir(), "HomeDomain", "Library/AddressBook/AddressBook.sqlitedb"),
            {{"ABMultiValue", "record_id"}, {"ABPerson", "ROWID"}}, positions);
        truth_.counts.contacts = p_.contacts;
        truth_.deleted["contacts"] = count;
    }

    // Calls.

    void addCaller(std::vector<HeavyAddress>& pool, std::unordered_set<std::string>& seen,
                   HeavyAddress caller) {
        if (seen.insert(caller.address).second) {
            pool.push_back(std::move(caller));
        }
    }

    void writeCalls() {
        if (p_.calls == 0) {
            truth_.deleted["calls"] = 0;
            return;
        }
        std::vector<HeavyAddress> pool;
        std::unordered_set<std::string> seen;
        const Person& target = people_[static_cast<std::size_t>(targetPerson_)];
        addCaller(pool, seen,
                  {strangerSpanning_.written(NumberShape::International), "international", "",
                   parties_[0].trap});
        addCaller(pool, seen,
                  {target.numbers[0].written(NumberShape::National), "national", target.name.full(),
                   parties_[1].trap});
        if (casePerson_ >= 0) {
            const Person& person = people_[static_cast<std::size_t>(casePerson_)];
            addCaller(pool, seen,
                      {lowerAscii(person.emails[0]), "e-mail", person.name.full(),
                       "a FaceTime call to an e-mail address the card spells with capitals"});
        }
        const int size = std::max(10, p_.calls / 40);
        if (size >= 20) {
            addCaller(pool, seen, {"", "withheld", "", ""});
        }
        for (int i = 0; static_cast<int>(pool.size()) < size && i < size * 4; ++i) {
            const int roll = random_.between(0, 99);
            if (roll < 12) {
                const bool known = random_.chance(0.75);
                const Person& person = people_[2 + random_.below(people_.size() - 2)];
                if (known && !person.emails.empty()) {
                    addCaller(pool, seen,
                              {lowerAscii(person.emails[0]), "e-mail", person.name.full(), ""});
                } else if (!known) {
                    addCaller(pool, seen, {emails_.forStranger(), "e-mail", "", ""});
                }
                continue;
            }
            const int shapeRoll = random_.between(0, 99);
            const NumberShape shape = shapeRoll < 40   ? NumberShape::International
                                      : shapeRoll < 75 ? NumberShape::National
                                      : shapeRoll < 85 ? NumberShape::Spaced
                                      : shapeRoll < 93 ? NumberShape::Bracketed
                                                       : NumberShape::Hyphenated;
            if (roll < 20) {
                addCaller(pool, seen, {numbers_.next().written(shape), shapeName(shape), "", ""});
                continue;
            }
            const Person& person = people_[2 + random_.below(people_.size() - 2)];
            const PhoneNumber& number = person.numbers[random_.below(person.numbers.size())];
            addCaller(pool, seen,
                      {number.written(shape), shapeName(shape), person.name.full(), ""});
        }
        const WeightedPick pick(zipfWeights(pool.size(), random_));
        std::vector<BackupCall> calls;
        calls.reserve(static_cast<std::size_t>(p_.calls));
        std::vector<bool> used(pool.size(), false);
        const std::int64_t start = demo::utc(2019, 1, 7, 9, 0);
        const std::int64_t step =
            std::max<std::int64_t>(2, (demo::utc(2025, 6, 1) - start) / p_.calls);
        for (int i = 0; i < p_.calls; ++i) {
            // Every caller once, then by weight.
            const std::size_t at = static_cast<std::size_t>(i) < pool.size()
                                       ? static_cast<std::size_t>(i)
                                       : pick(random_);
            used[at] = true;
            const HeavyAddress& caller = pool[at];
            const bool email = caller.address.find('@') != std::string::npos;
            calls.push_back(
                {caller.address,
                 start + static_cast<std::int64_t>(i) * step +
                     static_cast<std::int64_t>(
                         random_.below(static_cast<std::uint64_t>(step / 2))) *
                         2,
                 random_.chance(0.2) ? 0.0 : static_cast<double>(random_.between(5, 3600)),
                 random_.chance(0.5), email || random_.chance(0.05)});
        }
        for (std::size_t i = 0; i < pool.size(); ++i) {
            if (used[i]) {
                truth_.callers.push_back(pool[i]);
            }
        }
        std::vector<BackupCall> deleted;
        const int count = std::max(2, p_.calls / 1000);
        for (int i = 0; i < count; ++i) {
            // Before the first live call: no listed call has the same time.
            deleted.push_back({pool[random_.below(pool.size())].address,
                               start - static_cast<std::int64_t>(i + 1) * 3601, 42.0, i % 2 == 0});
        }
        const std::vector<std::size_t> positions = spreadAmong(calls, std::move(deleted), random_);
        addBackupCallHistory(b_, calls);
        deleteWritten(backupDatabaseFile(b_.dir(), "HomeDomain",
                                         "Library/CallHistoryDB/CallHistory.storedata"),
                      {{"ZCALLRECORD", "Z_PK"}}, positions);
        truth_.counts.calls = p_.calls;
        truth_.deleted["calls"] = count;
    }

    void finishTruth() {
        // Each party's conversation holds the handles of its chats of one.
        for (std::size_t h = 0; h < handles_.size(); ++h) {
            const Handle& handle = handles_[h];
            if (!handle.live) {
                continue;
            }
            const HeavyAddress address = addressOf(static_cast<int>(h));
            truth_.handles.push_back(address);
            if (handle.oneToOne) {
                const int conversation =
                    parties_[static_cast<std::size_t>(handle.party)].conversation;
                truth_.conversations[static_cast<std::size_t>(conversation)].members.push_back(
                    address);
            }
        }
        std::sort(
            truth_.handles.begin(), truth_.handles.end(),
            [](const HeavyAddress& a, const HeavyAddress& b) { return a.address < b.address; });
        truth_.handles.erase(std::unique(truth_.handles.begin(), truth_.handles.end(),
                                         [](const HeavyAddress& a, const HeavyAddress& b) {
                                             return a.address == b.address;
                                         }),
                             truth_.handles.end());
        for (HeavyConversation& conversation : truth_.conversations) {
            if (!conversation.group) {
                auto& members = conversation.members;
                std::sort(members.begin(), members.end(),
                          [](const auto& a, const auto& b) { return a.address < b.address; });
                members.erase(std::unique(members.begin(), members.end(),
                                          [](const auto& a, const auto& b) {
                                              return a.address == b.address;
                                          }),
                              members.end());
            }
        }
        truth_.counts.conversations = static_cast<int>(truth_.conversations.size());
    }

    const HeavyProfile& p_;
    SimDeviceBuilder& b_;
    HeavyTruth truth_;
    Random random_;
    NumberSource numbers_;
    NameSource names_;
    EmailSource emails_;
    std::vector<Person> people_;
    std::vector<Party> parties_;
    std::vector<Handle> handles_;
    std::vector<Group> groups_;
    std::vector<int> oneToOneHandles_;
    std::vector<int> trapShortCodes_;
    std::unordered_set<std::string> shortCodes_;
    std::map<std::pair<std::string, bool>, int> handleByAddress_;
    std::map<std::pair<int, std::size_t>, int> partyOfNumber_;
    std::vector<std::pair<int, std::size_t>> freeNumbers_;
    std::vector<std::pair<int, std::size_t>> freeEmails_;
    PhoneNumber strangerSpanning_;
    int targetPerson_ = -1;
    int casePerson_ = -1;
    std::vector<std::string> pictures_;
};

}  // namespace

HeavyTruth writeHeavyDevice(const fs::path& dir, const HeavyProfile& profile) {
    if (const std::string problem = heavyProfileProblem(profile); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    SimDeviceBuilder b(dir);
    b.setIdentity(kHeavyDeviceName, kHeavyDeviceUdid, "iPhone15,2", "17.5.1");
    b.setValue("Global", "PhoneNumber", "+1 (415) 555-0142");
    HeavyTruth truth = HeavyMaker(profile, b).make();
    if (!b.write()) {
        throw std::runtime_error("cannot write device.plist in " + dir.string());
    }
    return truth;
}

HeavyBackup writeHeavyBackup(const fs::path& dir, const HeavyProfile& profile) {
    if (const std::string problem = heavyProfileProblem(profile); !problem.empty()) {
        throw std::invalid_argument(problem);
    }
    static const std::set<std::string> kOwn = {"device", "backups", "truth.json"};
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // (what an interrupted run leaves: the device being built, the truth being written)
        if (!kOwn.contains(name) && name.rfind(".device.building", 0) != 0 &&
            name != ".truth.json.partial") {
            throw std::runtime_error(dir.string() + " holds " + name +
                                     ", which no heavy backup holds; not writing there");
        }
    }
    HeavyBackup made;
    made.device = dir / "device";
    made.truthFile = dir / "truth.json";
    std::string error;
    const bool built = installDevice(
        made.device,
        [&](const fs::path& folder, std::string* why) {
            try {
                made.truth = writeHeavyDevice(folder, profile);
                return true;
            } catch (const std::exception& e) {
                *why = e.what();
                return false;
            }
        },
        &error);
    if (!built) {
        throw std::runtime_error(error);
    }
    const BackupResult backup = writeBackup(made.device, dir / "backups");
    if (!backup.ok) {
        throw std::runtime_error("cannot write the backup: " + backup.error);
    }
    made.backup = backup.folder;
    const fs::path partial = dir / ".truth.json.partial";
    writeBytes(partial, heavyTruthJson(made.truth));
    fs::rename(partial, made.truthFile);
    return made;
}

}  // namespace nimbara::simdev

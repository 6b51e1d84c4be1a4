// Measures how long the readers take to name their records from a large address book, each read
// once without contacts (the rows alone) and once with them:
//  1. a backup with many contacts and many calls;
//  2. a heavy user's address book (1 to 4 numbers a person in national, international, spaced and
//     bracketed forms, and e-mail addresses) with calls and messages over addresses in every form
//     and length (busy_address_book.h): the time naming takes, whether a read was cut short, and
//     the records named otherwise than as their address's owner;
//  3. the same shapes at 2,500 and 5,000 contacts with 3,000 and 5,000 calls over 500 and 600
//     addresses: every call is listed.
//
//   nimbara-bench-contact-names [--contacts N] [--calls M] [--numbers D] [--busy-contacts N]
//                               [--busy-addresses A] [--busy-records R]
//   defaults: 5000 contacts, 20000 calls over 20000 numbers (half of them a contact's); a busy
//   book of 10000 contacts with 20000 calls and 20000 messages over 5000 addresses
//   --numbers 1: every call from one number that no contact has
#include <sys/resource.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "backup/call_history_reader.h"
#include "backup/contact_reader.h"
#include "backup/message_reader.h"
#include "backup/record_notifications.h"
#include "backup_calls.h"
#include "backup_messages.h"
#include "backup_source.h"
#include "backup_writer.h"
#include "bench_options.h"
#include "busy_address_book.h"
#include "platform/notification_center.h"
#include "platform/scratch_dir.h"
#include "sim_device_builder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

// Contact i's number as the address book shows it, and as a call to it is dialled.
std::string listedNumber(int i) {
    return "+1 (4" + std::to_string(10 + i / 10000) + ") 555-" + std::to_string(10000 + i % 10000);
}
std::string dialledNumber(int i) {
    return "4" + std::to_string(10 + i / 10000) + "555" + std::to_string(10000 + i % 10000);
}

// The backup of a device with `people`, `calls` and `messages`, written below `work`; empty when
// it could not be written.
std::string writeBackup(const fs::path& work,
                        const std::vector<nimbara::simdev::BackupContact>& people,
                        const std::vector<nimbara::simdev::BackupCall>& calls,
                        const std::vector<nimbara::simdev::BackupMessage>& messages) {
    fs::remove_all(work);
    nimbara::simdev::SimDeviceBuilder builder(work / "device");
    builder.setIdentity("Bench iPhone", "bench-contact-names-0001", "iPhone10,4", "12.4.1");
    if (!builder.write()) {
        std::fprintf(stderr, "cannot write the device\n");
        return {};
    }
    nimbara::simdev::addBackupAddressBook(builder, people);
    nimbara::simdev::addBackupCallHistory(builder, calls);
    if (!messages.empty()) {
        nimbara::simdev::addBackupMessages(builder, messages);
    }
    const auto backup = nimbara::simdev::writeBackup(work / "device", work / "backups");
    if (!backup.ok) {
        std::fprintf(stderr, "cannot write the backup: %s\n", backup.error.c_str());
        return {};
    }
    return backup.folder.string();
}

// What reading one family with and without names gave.
struct Named {
    std::size_t records = 0;
    std::size_t misnamed = 0;  // named otherwise than as the address's owner
    double bareSeconds = 0;
    double namedSeconds = 0;
    bool readInPart = false;
    bool namesInPart = false;
};

void print(const char* family, const Named& named) {
    std::printf(
        "  %s: %zu listed, %zu misnamed; naming took %.3f s (%.3f s with names, %.3f s "
        "without)%s%s\n",
        family, named.records, named.misnamed, named.namedSeconds - named.bareSeconds,
        named.namedSeconds, named.bareSeconds, named.readInPart ? "; READ IN PART" : "",
        named.namesInPart ? "; NAMED IN PART" : "");
}

// Calls and messages to the addresses of `book`, `records` of each, named from its people.
bool nameBusyBook(const fs::path& work, const nimbara::simdev::BusyAddressBook& book, int records,
                  bool withMessages) {
    std::map<QString, QString> owner;
    std::vector<nimbara::simdev::BackupCall> calls;
    std::vector<nimbara::simdev::BackupMessage> messages;
    for (std::size_t i = 0; i < book.addresses.size(); ++i) {
        owner[QString::fromStdString(book.addresses[i])] = QString::fromStdString(book.names[i]);
    }
    for (int j = 0; j < records; ++j) {
        const std::string& address =
            book.addresses[static_cast<std::size_t>(j) % book.addresses.size()];
        calls.push_back({address, 1'600'000'000 + j * 60, double(j % 7), j % 2 == 0});
        if (withMessages) {
            messages.push_back({address, "Message " + std::to_string(j), j % 3 == 0});
            messages.back().unixTime = 1'600'000'000 + j * 60;
        }
    }
    const std::string folder = writeBackup(work, book.people, calls, messages);
    if (folder.empty()) {
        return false;
    }
    nimbara::NotificationCenter quiet;
    const auto people = nimbara::backup::scanContactThread(folder, &quiet);
    std::printf("%zu contacts, %d calls%s over %zu addresses\n", people.contacts.size(), records,
                withMessages ? " and as many messages" : "", book.addresses.size());

    Named named;
    auto start = Clock::now();
    const auto bare = nimbara::backup::scanCallHistoryThread(folder, {}, &quiet);
    named.bareSeconds = seconds(Clock::now() - start);
    start = Clock::now();
    const auto read = nimbara::backup::scanCallHistoryThread(folder, people.contacts, &quiet);
    named.namedSeconds = seconds(Clock::now() - start);
    named.records = read.records.size();
    named.readInPart = read.readInPart;
    named.namesInPart = read.namesInPart;
    for (const auto& call : read.records) {
        named.misnamed += call->callName() != owner[call->callPhone()];
    }
    print("calls", named);
    bool whole = bare.records.size() == read.records.size() && !read.readInPart &&
                 !read.namesInPart && named.misnamed == 0;
    if (!withMessages) {
        return whole;
    }

    std::vector<std::shared_ptr<PRMessageNode>> listed;
    const auto token = quiet.addObserver(
        nimbara::backup::kScanMessageInfo, [&listed](const nimbara::Notification& n) {
            listed.push_back(n.objectAs<std::shared_ptr<PRMessageNode>>());
        });
    Named texts;
    start = Clock::now();
    nimbara::backup::scanMessageThread(folder, &quiet, {});
    texts.bareSeconds = seconds(Clock::now() - start);
    listed.clear();
    nimbara::backup::MessageScanInputs inputs;
    inputs.contacts = people.contacts;
    start = Clock::now();
    const auto messageRead = nimbara::backup::scanMessageThread(folder, &quiet, inputs);
    texts.namedSeconds = seconds(Clock::now() - start);
    texts.records = listed.size();
    texts.readInPart = messageRead.readInPart;
    texts.namesInPart = messageRead.namesInPart;
    for (const auto& message : listed) {
        texts.misnamed += message->messageName() != owner[message->messagePhone()];
    }
    print("messages", texts);
    return whole && texts.records == messages.size() && !texts.readInPart && !texts.namesInPart &&
           texts.misnamed == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int contacts = 5000;
    int calls = 20000;
    int numbers = 20000;
    int busyContacts = 10000;
    int busyAddresses = 5000;
    int busyRecords = 20000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int* target = arg == "--contacts"         ? &contacts
                      : arg == "--calls"          ? &calls
                      : arg == "--numbers"        ? &numbers
                      : arg == "--busy-contacts"  ? &busyContacts
                      : arg == "--busy-addresses" ? &busyAddresses
                      : arg == "--busy-records"   ? &busyRecords
                                                  : nullptr;
        const auto value =
            i + 1 < argc ? nimbara::bench::parseNumber(argv[i + 1], 1, 1'000'000) : std::nullopt;
        if (target == nullptr || !value) {
            std::fprintf(stderr,
                         "usage: nimbara-bench-contact-names [--contacts N] [--calls M] "
                         "[--numbers D] [--busy-contacts N] [--busy-addresses A] "
                         "[--busy-records R]\n");
            return 2;
        }
        *target = *value;
        ++i;
    }
    const fs::path work = nimbara::scratchFolder("contact-names-bench");
    if (work.empty()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }

    std::vector<nimbara::simdev::BackupContact> people;
    for (int i = 0; i < contacts; ++i) {
        nimbara::simdev::BackupContact person;
        person.first = "Person";
        person.last = std::to_string(i);
        person.phones.push_back(listedNumber(i));
        if (i % 3 == 0) {
            person.phones.push_back("+1 (650) 555-" + std::to_string(10000 + i % 10000));
        }
        people.push_back(std::move(person));
    }
    std::vector<nimbara::simdev::BackupCall> log;
    for (int j = 0; j < calls; ++j) {
        const int n = j % numbers;
        nimbara::simdev::BackupCall call;
        call.address = numbers == 1 ? "+44 20 7946 0958"
                       : n % 2 == 0 ? dialledNumber((n / 2) % contacts)
                                    : "+44 20 79" + std::to_string(100000 + n);
        call.unixTime = 1'600'000'000 + j * 60;
        call.seconds = j % 7;
        call.outgoing = j % 2 == 0;
        log.push_back(std::move(call));
    }
    const std::string folder = writeBackup(work / "listed", people, log, {});
    if (folder.empty()) {
        return 1;
    }

    nimbara::NotificationCenter quiet;
    const auto book = nimbara::backup::scanContactThread(folder, &quiet);
    std::printf("%zu contacts, %d calls over %d numbers\n", book.contacts.size(), calls, numbers);

    const auto bareStart = Clock::now();
    const auto bare = nimbara::backup::scanCallHistoryThread(folder, {}, &quiet);
    const double bareSeconds = seconds(Clock::now() - bareStart);

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto namedStart = Clock::now();
    const auto named = nimbara::backup::scanCallHistoryThread(folder, book.contacts, &quiet);
    const double namedSeconds = seconds(Clock::now() - namedStart);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    std::size_t withName = 0;
    for (const auto& call : named.records) {
        withName += !call->callName().isEmpty();
    }
    std::printf("calls without contacts: %zu in %.3f s\n", bare.records.size(), bareSeconds);
    std::printf("calls named from the contacts: %zu (%zu with a name) in %.3f s\n",
                named.records.size(), withName, namedSeconds);
    std::printf("naming took %.3f s; peak memory %ld KB before, %ld KB after\n",
                namedSeconds - bareSeconds, before.ru_maxrss, after.ru_maxrss);

    std::printf("\nA heavy user's address book:\n");
    bool whole =
        nameBusyBook(work / "busy", nimbara::simdev::busyAddressBook(busyContacts, busyAddresses),
                     busyRecords, true);
    std::printf("\nCall histories over a few hundred addresses:\n");
    for (const auto& [people, records, addresses] :
         {std::tuple{2500, 3000, 500}, std::tuple{5000, 5000, 600}}) {
        whole = nameBusyBook(work / "calls", nimbara::simdev::busyAddressBook(people, addresses),
                             records, false) &&
                whole;
    }
    return named.ok && whole ? 0 : 1;
}

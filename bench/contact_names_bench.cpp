// Measures how long the call history reader takes to name its calls from a large address book:
// a backup with many contacts and many calls, read once without contacts (the rows alone) and once
// with them.
//
//   nimbara-bench-contact-names [--contacts N] [--calls M] [--numbers D]
//   defaults: 5000 contacts, 20000 calls over 20000 numbers (half of them a contact's)
//   --numbers 1: every call from one number that no contact has
#include <sys/resource.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/call_history_reader.h"
#include "backup/contact_reader.h"
#include "backup_calls.h"
#include "backup_source.h"
#include "backup_writer.h"
#include "bench_options.h"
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int contacts = 5000;
    int calls = 20000;
    int numbers = 20000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int* target = arg == "--contacts"  ? &contacts
                      : arg == "--calls"   ? &calls
                      : arg == "--numbers" ? &numbers
                                           : nullptr;
        const auto value =
            i + 1 < argc ? nimbara::bench::parseNumber(argv[i + 1], 1, 1'000'000) : std::nullopt;
        if (target == nullptr || !value) {
            std::fprintf(stderr,
                         "usage: nimbara-bench-contact-names [--contacts N] [--calls M] "
                         "[--numbers D]\n");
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
    nimbara::simdev::SimDeviceBuilder builder(work / "device");
    builder.setIdentity("Bench iPhone", "bench-contact-names-0001", "iPhone10,4", "12.4.1");
    if (!builder.write()) {
        std::fprintf(stderr, "cannot write the device\n");
        return 1;
    }
    nimbara::simdev::addBackupAddressBook(builder, people);
    nimbara::simdev::addBackupCallHistory(builder, log);
    const auto backup = nimbara::simdev::writeBackup(work / "device", work / "backups");
    if (!backup.ok) {
        std::fprintf(stderr, "cannot write the backup: %s\n", backup.error.c_str());
        return 1;
    }
    const std::string folder = backup.folder.string();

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
    return named.ok ? 0 : 1;
}

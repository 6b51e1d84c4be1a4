// The backup browser over a heavy user's backup of today (nimbara-simdevice heavy): the backup is
// written in a private scratch folder, scanned by the result page as the window scans it, and the
// bench prints the scan's time, the process's peak memory during the scan, what each category
// lists beside the truth the generator wrote, how many addresses are named as their owner's and
// how many conversations hold exactly their messages, and each database's use of its work budget.
//
//   nimbara-bench-heavy-backup [--NAME N]...   the heavy profile's sizes (nimbara-simdevice help)
//   defaults: the heavy profile, 400,000 messages; e.g. --messages 800000 for twice as many
#include <malloc.h>

#include <QApplication>
#include <QLabel>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

#include "bench_options.h"
#include "browser_scan.h"
#include "heavy_counts.h"
#include "heavy_device.h"
#include "platform/scratch_dir.h"
#include "sql_work_report.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nimbara::bench::statusKb;

double seconds(Clock::duration elapsed) {
    return std::chrono::duration<double>(elapsed).count();
}

double mib(long kb) {
    return static_cast<double>(kb) / 1024.0;
}

// Lets the peak resident memory start again from what is resident now (Linux 4.0 and later).
bool resetPeak() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

// Addresses named as their owners, of all the truth lists.
std::pair<int, int> namedAsOwners(const nimbara::browser::ResultRecords& listed,
                                  const nimbara::simdev::HeavyTruth& truth) {
    std::map<QString, std::set<QString>> names;
    for (const auto& m : listed.messageArray()) {
        if (!m->bDeleted()) {
            names[m->messagePhone()].insert(m->messageName());
        }
    }
    for (const auto& call : listed.callHistoryArray()) {
        if (!call->bDeleted()) {
            names[call->callPhone()].insert(call->callName());
        }
    }
    int right = 0;
    int all = 0;
    for (const auto* list : {&truth.handles, &truth.callers}) {
        for (const auto& a : *list) {
            ++all;
            const auto& seen = names[QString::fromStdString(a.address)];
            right += seen.size() == 1 && *seen.begin() == QString::fromStdString(a.contact);
        }
    }
    return {right, all};
}

// The truth's conversations that are one conversation of the browser holding exactly their
// messages.
int conversationsAsTruth(const nimbara::browser::ResultRecords& listed,
                         const nimbara::simdev::HeavyTruth& truth) {
    std::vector<std::set<std::size_t>> placed(truth.conversations.size());
    std::vector<std::map<int, int>> held;
    for (const auto& conversation : listed.messageTreeArray()) {
        std::map<int, int> holds;
        if (!conversation->bdeleted()) {
            for (const auto& m : conversation->MessageNodeArray()) {
                const auto row = static_cast<std::size_t>(m->rowId() - 1);
                const int of = row < truth.conversationOf.size() ? truth.conversationOf[row] : -1;
                if (of >= 0) {
                    ++holds[of];
                    placed[static_cast<std::size_t>(of)].insert(held.size());
                }
            }
        }
        held.push_back(std::move(holds));
    }
    int whole = 0;
    for (std::size_t c = 0; c < truth.conversations.size(); ++c) {
        if (placed[c].size() == 1) {
            const auto& holds = held[*placed[c].begin()];
            whole += holds.size() == 1 && holds.begin()->second == truth.conversations[c].messages;
        }
    }
    return whole;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    }
    QApplication app(argc, argv);
    nimbara::simdev::HeavyProfile profile;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto problem =
            arg.rfind("--", 0) != 0 || i + 1 >= argc
                ? std::optional<std::string>("unknown argument " + arg)
                : nimbara::simdev::setHeavyProfileSize(profile, arg.substr(2), argv[++i]);
        if (problem) {
            std::fprintf(stderr, "%s\nusage: nimbara-bench-heavy-backup [--NAME N]...\n",
                         problem->c_str());
            return 2;
        }
    }
    if (const std::string problem = nimbara::simdev::heavyProfileProblem(profile);
        !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 2;
    }
    const fs::path folder = nimbara::scratchFolder("heavy-backup-bench");
    if (folder.empty()) {
        std::fprintf(stderr, "no scratch folder\n");
        return 1;
    }
    int status = 0;
    try {
        const auto made = Clock::now();
        const nimbara::simdev::HeavyBackup heavy =
            nimbara::simdev::writeHeavyBackup(folder / "heavy", profile);
        std::printf(
            "heavy backup of %d contacts, %d messages in %d chats (%d group chats), %d "
            "calls written in %.1f s (peak %.0f MiB)\n",
            profile.contacts, profile.messages, heavy.truth.deviceChats, heavy.truth.groupChats,
            profile.calls, seconds(Clock::now() - made), mib(statusKb("VmHWM")));
#ifdef __GLIBC__
        malloc_trim(0);
#endif
        const bool reset = resetPeak();
        const long startKb = statusKb("VmRSS");

        nimbara::bench::SqlWorkReport work;
        nimbara::test::BrowserScan scan;
        std::string error;
        const auto started = Clock::now();
        if (!scan.run(heavy.backup, 3600, error)) {
            throw std::runtime_error(error);
        }
        const double scanSeconds = seconds(Clock::now() - started);
        const long peakKb = statusKb("VmHWM");
        std::printf("\nscan of the backup by the result page: %.1f s\n", scanSeconds);
        std::printf("memory: %.0f MiB resident before the scan, peak %.0f MiB%s, %.0f MiB after\n",
                    mib(startKb), mib(peakKb), reset ? "" : " (of the whole run)",
                    mib(statusKb("VmRSS")));

        const auto& listed = scan.records();
        std::printf("\n  %-46s %10s %10s\n", "category", "truth", "listed");
        for (const auto& row : nimbara::test::heavyCountRows(listed, heavy.truth)) {
            const bool same = row.truth == row.listed;
            std::printf("  %-46s %10d %10d%s\n", row.category, row.truth, row.listed,
                        same ? "" : "  DIFFERS");
        }
        const auto [named, addresses] = namedAsOwners(listed, heavy.truth);
        std::printf("  %-46s %10d %10d%s\n", "addresses named as their owner's", addresses, named,
                    named == addresses ? "" : "  DIFFERS");
        const int whole = conversationsAsTruth(listed, heavy.truth);
        std::printf("  %-46s %10d %10d%s\n", "conversations holding exactly their messages",
                    heavy.truth.counts.conversations, whole,
                    whole == heavy.truth.counts.conversations ? "" : "  DIFFERS");
        const QString inPart = scan.page().readInPartNoticelab->isHidden()
                                   ? QString()
                                   : scan.page().readInPartNoticelab->text();
        std::printf("%s%s\n", inPart.isEmpty() ? "every step was read whole" : "",
                    inPart.toUtf8().constData());

        std::printf("\nwork budgets of the scan's databases:\n");
        const double worst = work.print();
        std::printf("the largest use: %.2f%% of its budget\n", worst * 100.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return status;
}

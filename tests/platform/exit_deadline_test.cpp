// Quitting always quits: a program told to end (SIGTERM at log-out, Ctrl-C, its window closed)
// whose worker never returns still ends, with the code it was going to return and without its
// private copies; one whose workers end in time ends as soon as its own clean-up is through, all
// of which runs. Each case runs this test program again as a child that plays such a program.
#include "platform/exit_deadline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "platform/owned_thread.h"
#include "platform/quit_on_signals.h"
#include "platform/scratch_dir.h"
#include "test_child.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "NIMBARA_EXIT_DEADLINE_CHILD";
constexpr int kReadyFd = 3;

// The child: a private copy, a worker, and the event loop, which a signal or (with "quit" and
// "in time") the closing window ends. The worker's owner's join never returns (it ignores its
// stop), except "in time", where it ends when asked and the deadline's grace is longer than any
// test runs. It writes the scratch root's path on a line to kReadyFd once it is ready for the
// signal; main()'s way out follows, and the last thing the child does when its own clean-up ran
// to its end is to write "ended by itself" there.
[[noreturn]] void playAProgram(const std::string& how) {
    const bool inTime = how == "in time";
    std::atexit([] {
        const std::string last = "ended by itself";
        [[maybe_unused]] const ssize_t n = ::write(kReadyFd, last.data(), last.size());
    });
    std::optional<nimbara::ExitDeadline> deadline;
    int rc = 0;
    {
        int argc = 1;
        char name[] = "child";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        nimbara::QuitOnSignals quitOnSignals;
        static std::promise<void> never;
        nimbara::OwnedThread worker;
        (void)worker.start([inTime](const nimbara::OwnedThread::StopCheck& stop) {
            if (!inTime) {
                never.get_future().wait();
            }
            while (!stop()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        std::ofstream(nimbara::scratchFolder("DB") / "sms.db") << "a private copy";
        if (how != "signal") {
            QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
        }
        const std::string ready = nimbara::scratchRoot().string() + "\n";
        [[maybe_unused]] const ssize_t written = ::write(kReadyFd, ready.data(), ready.size());
        rc = QCoreApplication::exec();
        deadline.emplace(inTime ? std::chrono::hours(1) : std::chrono::milliseconds(100), rc);
        worker.stop();  // returns only in time
    }
    nimbara::removeScratchRoot();
    deadline.reset();
    std::exit(rc);
}

struct Ended {
    std::string root;  // the child's scratch root
    std::string said;  // what it wrote after that
    int status = 0;    // as waitpid tells it
};

// Runs the child with its temporary folder in `tmp`, ends it with `signal` (none: it quits by
// itself) once it is ready, and waits for it to end.
Ended runChild(const fs::path& tmp, const char* how, int signal) {
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);  // the child keeps only its copy at kReadyFd
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], kReadyFd);
    const pid_t child = nimbara::test::startTestChild(
        "ExitDeadlineTest.*", {{kChildVariable, how}, {"TMPDIR", tmp.string()}}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    EXPECT_GT(child, 0);
    Ended ended;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        ended.root += c;
    }
    if (signal != 0 && child > 0) {
        ::kill(child, signal);
    }
    if (child > 0) {
        ended.status = nimbara::test::waitForChild(child);
    }
    while (::read(out[0], &c, 1) == 1) {
        ended.said += c;
    }
    ::close(out[0]);
    return ended;
}

// The row whose worker ends in time would wait an hour for a deadline that waited out its grace,
// and would not say it ended by itself after one that ended the program without its clean-up.
TEST(ExitDeadlineTest, AProgramWhoseWorkerNeverReturnsEndsWhenToldAndLeavesNoCopy) {
    struct Row {
        const char* name;
        const char* how;
        int signal;
        int code;
    };
    const Row rows[] = {
        {"SIGTERM", "signal", SIGTERM, 128 + SIGTERM},
        {"Ctrl-C", "signal", SIGINT, 128 + SIGINT},
        {"the window closed", "quit", 0, 0},
        {"its worker ending in time", "in time", 0, 0},
    };
    if (const char* how = std::getenv(kChildVariable)) {
        playAProgram(how);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        nimbara::test::TempDir tmp;
        const Ended ended = runChild(tmp.path(), row.how, row.signal);
        ASSERT_FALSE(ended.root.empty());
        EXPECT_EQ(fs::path(ended.root).parent_path(), tmp.path());
        ASSERT_TRUE(WIFEXITED(ended.status)) << ended.status;
        EXPECT_EQ(WEXITSTATUS(ended.status), row.code);
        EXPECT_EQ(ended.said, std::string(row.how) == "in time" ? "ended by itself" : "");
        EXPECT_FALSE(fs::exists(ended.root));
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}

}  // namespace

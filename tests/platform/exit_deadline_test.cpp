// Quitting always quits: a program told to end (SIGTERM at log-out, Ctrl-C, its window closed)
// whose worker never returns still ends, with the code it was going to return and without its
// private copies. Each case runs this test program again as a child that plays such a program.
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
#include "test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "NIMBARA_EXIT_DEADLINE_CHILD";
constexpr int kReadyFd = 3;

// The child: a private copy, a worker whose owner's join never returns (it ignores its stop),
// and the event loop, which a signal or (with "quit") the closing window ends. It writes the
// scratch root's path on a line to kReadyFd once it is ready for the signal; main()'s way out
// follows.
[[noreturn]] void playAStuckProgram(const std::string& how) {
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    nimbara::QuitOnSignals quitOnSignals;
    static std::promise<void> never;
    nimbara::OwnedThread worker;
    (void)worker.start([](const nimbara::OwnedThread::StopCheck&) { never.get_future().wait(); });
    std::ofstream(nimbara::scratchFolder("DB") / "sms.db") << "a private copy";
    if (how == "quit") {
        QTimer::singleShot(0, &app, [] { QCoreApplication::exit(0); });
    }
    const std::string ready = nimbara::scratchRoot().string() + "\n";
    [[maybe_unused]] const ssize_t written = ::write(kReadyFd, ready.data(), ready.size());
    ::close(kReadyFd);
    std::optional<nimbara::ExitDeadline> deadline;
    const int rc = QCoreApplication::exec();
    deadline.emplace(std::chrono::milliseconds(100), rc);
    worker.stop();  // never returns
    std::_Exit(99);
}

struct Ended {
    std::string root;  // the child's scratch root
    int status = 0;    // as waitpid tells it
};

// Runs the child with its temporary folder in `tmp`, ends it with `signal` (none: it quits by
// itself) once it is ready, and waits for it to end.
Ended runChild(const fs::path& tmp, const char* how, int signal) {
    const std::string oldTmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    ::setenv(kChildVariable, how, 1);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);  // the child keeps only its copy at kReadyFd
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], kReadyFd);
    // This test again, which plays the child when told to.
    char self[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=ExitDeadlineTest.*";
    char* argv[] = {self, filter, nullptr};
    pid_t child = -1;
    EXPECT_EQ(posix_spawn(&child, self, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::unsetenv(kChildVariable);
    oldTmp.empty() ? ::unsetenv("TMPDIR") : ::setenv("TMPDIR", oldTmp.c_str(), 1);
    ::close(out[1]);
    Ended ended;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
        ended.root += c;
    }
    ::close(out[0]);
    if (signal != 0) {
        ::kill(child, signal);
    }
    // A child that never ends fails the test instead of hanging it.
    pid_t done = 0;
    for (int i = 0; i < 6000 && (done = ::waitpid(child, &ended.status, WNOHANG)) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done != child) {
        ADD_FAILURE() << "the child did not end";
        ::kill(child, SIGKILL);
        ::waitpid(child, &ended.status, 0);
    }
    return ended;
}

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
    };
    if (const char* how = std::getenv(kChildVariable)) {
        playAStuckProgram(how);
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        nimbara::test::TempDir tmp;
        const Ended ended = runChild(tmp.path(), row.how, row.signal);
        ASSERT_FALSE(ended.root.empty());
        EXPECT_EQ(fs::path(ended.root).parent_path(), tmp.path());
        ASSERT_TRUE(WIFEXITED(ended.status)) << ended.status;
        EXPECT_EQ(WEXITSTATUS(ended.status), row.code);
        EXPECT_FALSE(fs::exists(ended.root));
        EXPECT_TRUE(fs::is_empty(tmp.path()));
    }
}

}  // namespace

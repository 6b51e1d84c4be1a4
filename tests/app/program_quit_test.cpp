// The program as main() runs it ends when told to although a worker it handed on never ends (a
// page's job stuck in a device call): with the code its event loop returned, without its private
// copies, and after a grace shorter than the five seconds a session's end gives it. The test runs
// this test program again as a child that runs the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QRegularExpression>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "app/program.h"
#include "platform/scratch_dir.h"
#include "platform/worker_reaper.h"
#include "test_child.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "NIMBARA_PROGRAM_QUIT_CHILD";

// In the child, as the program's application is made: once its event loop runs, a worker that
// never ends is handed to the application, a private copy is written and SIGTERM comes.
void whenTheProgramRuns() {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            static std::promise<void> never;
            auto reaper = std::make_unique<nimbara::WorkerReaper>();
            reaper->retire(std::thread([] { never.get_future().wait(); }),
                           std::make_shared<std::atomic<bool>>(false));
            nimbara::outliveOwner(std::move(reaper));
            std::ofstream(nimbara::scratchFolder("DB") / "sms.db") << "a private copy";
            ::raise(SIGTERM);
        },
        Qt::QueuedConnection);
}

TEST(ProgramQuitTest, AProgramWhoseWorkerNeverEndsEndsWhenToldWithinItsGrace) {
    if (const char* devices = std::getenv(kChildVariable)) {
        qAddPreRoutine(whenTheProgramRuns);
        std::string name = "nimbara", option = "--simulated-devices", folder = devices;
        char* argv[] = {name.data(), option.data(), folder.data(), nullptr};
        std::_Exit(nimbara::app::runProgram(3, argv, "1.0"));
    }
    const nimbara::test::TempDir tmp, home;
    fs::create_directories(home / "devices");
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all);
    const fs::path log = home / "log.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const pid_t child =
        nimbara::test::startTestChild("ProgramQuitTest.*",
                                      {{kChildVariable, (home / "devices").string()},
                                       {"TMPDIR", tmp.str()},
                                       {"HOME", home.str()},
                                       {"XDG_CONFIG_HOME", (home / "config").string()},
                                       {"XDG_DATA_HOME", (home / "data").string()},
                                       {"XDG_RUNTIME_DIR", (home / "runtime").string()},
                                       {"NIMBARA_BACKUP_ROOT", (home / "backups").string()},
                                       {"QT_QPA_PLATFORM", "offscreen"},
                                       {"QT_LOGGING_RULES", "nimbara.platform.warning=true"}},
                                      &actions);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_GT(child, 0);
    // A grace of a minute would still end within this limit, and be told by the line it logs.
    const int status = nimbara::test::waitForChild(child, std::chrono::seconds(100));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_TRUE(fs::is_empty(tmp.path()));  // the scratch root went
    const QRegularExpressionMatch said =
        QRegularExpression(QStringLiteral("did not end within (\\d+) ms of quitting"))
            .match(QString::fromStdString(nimbara::test::readText(log)));
    ASSERT_TRUE(said.hasMatch()) << nimbara::test::readText(log);
    EXPECT_LT(said.captured(1).toLongLong(), 5000);
}

}  // namespace

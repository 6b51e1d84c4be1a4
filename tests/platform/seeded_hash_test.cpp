// Keys a file can choose (row ids, page numbers) crowd no bucket of the tables that hold them.
#include "platform/seeded_hash.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kChildVariable = "NIMBARA_SEEDED_HASH_CHILD";
constexpr int kSeedFd = 3;

// The most keys one bucket holds after `count` multiples of the table's bucket count went in: the
// row ids a crafted file would give to put every one into one bucket of a number's own hash.
template <class Set>
std::size_t crowdedBucket(std::int64_t count) {
    Set set;
    set.reserve(static_cast<std::size_t>(count));
    const auto buckets = static_cast<std::int64_t>(set.bucket_count());
    for (std::int64_t i = 1; i <= count; ++i) {
        set.insert(i * buckets);
    }
    EXPECT_EQ(static_cast<std::int64_t>(set.bucket_count()), buckets);  // no rehash spread them
    std::size_t most = 0;
    for (std::size_t b = 0; b < set.bucket_count(); ++b) {
        most = std::max(most, set.bucket_size(b));
    }
    return most;
}

TEST(SeededHashTest, RowIdsOfOneBucketOfTheNumbersOwnHashSpreadOut) {
    ASSERT_GT(crowdedBucket<std::unordered_set<std::int64_t>>(4096), 4000u);  // the attack
    EXPECT_LT(crowdedBucket<nimbara::IdSet>(4096), 32u);
}

// The seed this test program draws when run again as a child, with Qt's own hash seed made
// repeatable (as a debugging session may): what the child writes to kSeedFd.
std::string seedOfAnotherRun() {
    std::vector<std::string> variables{std::string(kChildVariable) + "=1", "QT_HASH_SEED=0"};
    for (char** v = environ; *v != nullptr; ++v) {
        const std::string variable = *v;
        if (variable.rfind("QT_HASH_SEED=", 0) != 0 && variable.rfind(kChildVariable, 0) != 0) {
            variables.push_back(variable);
        }
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], kSeedFd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char self[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=SeededHashTest.EachRunDrawsItsOwnSeed";
    char* argv[] = {self, filter, nullptr};
    pid_t child = -1;
    const int spawned = posix_spawn(&child, self, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ADD_FAILURE() << "the child did not start: " << spawned;
        ::close(out[0]);
        return {};
    }
    std::string seed;
    char c = 0;
    while (::read(out[0], &c, 1) == 1) {
        seed += c;
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return seed;
}

// A file crafted against one seed works against every run with that seed: each run draws its own.
TEST(SeededHashTest, EachRunDrawsItsOwnSeed) {
    if (std::getenv(kChildVariable) != nullptr) {
        const std::string seed = std::to_string(nimbara::SeededHash::seed());
        std::_Exit(::write(kSeedFd, seed.data(), seed.size()) == ssize_t(seed.size()) ? 0 : 1);
    }
    const std::string first = seedOfAnotherRun();
    const std::string second = seedOfAnotherRun();
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    EXPECT_NE(first, std::to_string(nimbara::SeededHash::seed()));
}

}  // namespace

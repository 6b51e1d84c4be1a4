// Tests that need a process of their own (one that ends the program, or that a test ends) run
// their test program again as a child, which plays its part when it finds the test's setting.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace nimbara::test {

// This test program again, running the tests `filter` names, with the environment's `settings`
// on top of ours and the file actions `actions` (null: none). The child's process id, or -1 when
// it could not be started.
pid_t startTestChild(const std::string& filter,
                     const std::vector<std::pair<std::string, std::string>>& settings,
                     const posix_spawn_file_actions_t* actions = nullptr);

// Waits for a child to end: its status as waitpid tells it. A child still there after `limit`
// fails the test and is killed: a safety net for a test that failed, never a measure.
int waitForChild(pid_t child, std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace nimbara::test

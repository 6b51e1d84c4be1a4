#include "test_child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace nimbara::test {

pid_t startTestChild(const std::string& filter,
                     const std::vector<std::pair<std::string, std::string>>& settings,
                     const posix_spawn_file_actions_t* actions) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string setting = *entry;
        const std::string name = setting.substr(0, setting.find('='));
        if (std::none_of(settings.begin(), settings.end(),
                         [&](const auto& changed) { return changed.first == name; })) {
            environment.push_back(setting);
        }
    }
    for (const auto& [name, value] : settings) {
        environment.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& setting : environment) {
        envp.push_back(setting.data());
    }
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filterOption = "--gtest_filter=" + filter;
    char* argv[] = {self.data(), filterOption.data(), nullptr};
    pid_t child = -1;
    return ::posix_spawn(&child, self.c_str(), actions, nullptr, argv, envp.data()) == 0 ? child
                                                                                         : -1;
}

int waitForChild(pid_t child, std::chrono::seconds limit) {
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (done == 0) {
        ADD_FAILURE() << "the child did not end";
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    return status;
}

}  // namespace nimbara::test

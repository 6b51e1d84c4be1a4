#include "platform/exit_deadline.h"

#include <unistd.h>

#include "platform/log_categories.h"
#include "platform/scratch_dir.h"

#include <system_error>

namespace nimbara {

ExitDeadline::ExitDeadline(std::chrono::milliseconds grace, int exitCode) {
    const auto watch = [this, grace, exitCode] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wake_.wait_for(lock, grace, [this] { return ended_; })) {
            return;
        }
        qCWarning(lcPlatform,
                  "A worker did not end within %lld ms of quitting: the program ends "
                  "without it",
                  static_cast<long long>(grace.count()));
        removeScratchRoot();
        ::_exit(exitCode);
    };
    try {
        watch_ = std::thread(watch);
    } catch (const std::system_error&) {
        // No thread to watch with: the program ends as it would have without one.
    }
}

ExitDeadline::~ExitDeadline() {
    if (!watch_.joinable()) {
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    wake_.notify_all();
    watch_.join();
}

}  // namespace nimbara

// Quitting always quits. Once the event loop has returned, the program stops its jobs and joins
// their workers; a worker that does not end (stuck in a device call, or in work that looks at its
// stop too seldom) would keep the process alive with its private copies. An ExitDeadline made then
// ends the process when its grace has passed and it is still there: the scratch root (every
// private copy) is removed and the process exits at once with the code it was going to return,
// leaving the worker to the exit. Nothing of the process's own clean-up runs after that moment,
// so whatever else was left (a privacy working copy beside the backups) is removed at the next
// start, as a killed program's leftovers are.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace nimbara {

// How long a quitting program waits for its workers: within the five seconds a session's end
// gives a program before it is killed.
inline constexpr std::chrono::milliseconds kQuitGrace{4000};

class ExitDeadline {
  public:
    ExitDeadline(std::chrono::milliseconds grace, int exitCode);
    // The program ended in time: nothing happens. Returns at once.
    ~ExitDeadline();
    ExitDeadline(const ExitDeadline&) = delete;
    ExitDeadline& operator=(const ExitDeadline&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ended_ = false;
    std::thread watch_;
};

}  // namespace nimbara

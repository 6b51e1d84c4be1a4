// A stand-in for a view's picture decoder: every decode waits until the test opens the gate, and
// the gate counts the decodes that started (by file name) and the most that ran at once. Tests
// wait on what it counts, never on time.
#pragma once

#include <QFileInfo>
#include <QImage>
#include <QString>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nimbara::test {

class DecodeGate {
  public:
    // On the view's worker: waits for the gate, then gives an 8 x 8 picture.
    QImage decode(const QString& path) {
        std::unique_lock<std::mutex> lock(mutex_);
        started_.push_back(QFileInfo(path).fileName().toStdString());
        most_ = std::max(most_, ++running_);
        changed_.wait(lock, [this] { return open_; });
        --running_;
        return QImage(8, 8, QImage::Format_RGB32);
    }
    void open() {
        const std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Decodes from now on wait again, counted afresh.
    void close() {
        const std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
        most_ = running_;
        started_.clear();
    }
    std::vector<std::string> started() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return started_;
    }
    int most() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return most_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int running_ = 0;
    int most_ = 0;
    std::vector<std::string> started_;
};

// Opens `gate` when the holder goes, so a test that ends early leaves no decode waiting.
inline std::shared_ptr<void> openWhenDone(const std::shared_ptr<DecodeGate>& gate) {
    return std::shared_ptr<void>(nullptr, [gate](void*) { gate->open(); });
}

}  // namespace nimbara::test

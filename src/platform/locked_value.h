// A value guarded by a mutex, for the text and data fields of nodes shared between threads: a
// worker and the GUI may get and set a field at the same time.
//
// A backup's scan makes millions of such fields (eight in each message), so a field holds no
// mutex of its own: it takes one of a fixed set, chosen by its address. A lock is held only while
// the value is copied in or out, never while another is taken, so two fields sharing a mutex
// only ever wait for each other's copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>

namespace nimbara::detail {

inline std::mutex& lockedValueMutex(const void* value) {
    static constexpr std::size_t kStripes = 256;
    static std::mutex stripes[kStripes];
    // Fields are at least 8 bytes apart: the low bits say nothing.
    return stripes[(reinterpret_cast<std::uintptr_t>(value) >> 3) % kStripes];
}

}  // namespace nimbara::detail

template <class T>
class LockedValue {
  public:
    LockedValue() = default;
    explicit LockedValue(T value) : value_(std::move(value)) {}
    LockedValue(const LockedValue&) = delete;
    LockedValue& operator=(const LockedValue&) = delete;

    T get() const {
        std::lock_guard lock(nimbara::detail::lockedValueMutex(this));
        return value_;
    }
    // The old value is released after the lock: its destructor may free a node whose own fields
    // take their locks.
    void set(const T& value) {
        T old = value;
        {
            std::lock_guard lock(nimbara::detail::lockedValueMutex(this));
            std::swap(value_, old);
        }
    }

  private:
    T value_{};
};

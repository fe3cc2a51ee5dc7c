// Waiting on a condition with a deadline, for tests that run real threads.
// Tests never sleep for a fixed time to let something happen: they wait until
// the condition holds, and fail when the deadline passes first.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace QuorvaneRarodezirMobile {
namespace Testing {

constexpr std::chrono::milliseconds kDefaultDeadline{10000};

// Polls `condition` until it holds or `deadline` has passed; returns whether it
// held. For conditions that nothing signals (a file appearing, a counter).
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds deadline = kDefaultDeadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A latch that a callback on another thread opens and a test waits on.
class Signal {
public:
    // Notifies under the lock: a waiter that returns may destroy the Signal at
    // once, so the notifying thread must be done with it by then.
    void Notify() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++count_;
        cv_.notify_all();
    }

    // Waits until Notify has been called at least `times` times in all.
    bool WaitFor(int times = 1, std::chrono::milliseconds deadline = kDefaultDeadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, deadline, [&] { return count_ >= times; });
    }

    int Count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return count_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;  // guarded by mutex_
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

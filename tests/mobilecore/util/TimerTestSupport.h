// What the timer tests share: a recorder of values written on the timer's
// thread and read by the test, and how long a test lets a timer take to end.
#pragma once

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

namespace QuorvaneRarodezirMobile {
namespace Testing {

constexpr std::chrono::milliseconds kTimerLongWait{10000};

// Collects values written on the timer's thread and read by the test.
template <typename T>
class TimerRecorder {
public:
    void Add(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        values_.push_back(std::move(value));
    }
    std::vector<T> Values() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return values_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<T> values_;  // guarded by mutex_
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

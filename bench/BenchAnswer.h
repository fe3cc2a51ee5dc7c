// One answer that a benchmark waits for with a deadline: set once by a
// callback on any thread, waited for on the benchmark's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace QuorvaneRarodezirMobile {

class BenchAnswer {
public:
    void Set() {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
        cv_.notify_all();
    }
    // False when the answer did not come within `deadline`.
    bool Wait(std::chrono::seconds deadline = std::chrono::seconds(300)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, deadline, [this] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;  // guarded by mutex_
};

}  // namespace QuorvaneRarodezirMobile

// TaskLatch: counts queued tasks down and lets one thread wait until all of
// them are done. A TaskLatchTicket travels inside each task and counts one
// down when it is destroyed: after the task ran, or when its executor refused
// or dropped it unrun, so a waiter is released either way and never hangs.
// The hub's listener passes and the drain before its disposal use it. Any
// thread may count down; the latch outlives whichever holder lets go last.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>

namespace QuorvaneRarodezirMobile {

class TaskLatch {
public:
    explicit TaskLatch(size_t count) : remaining_(count) {}

    void CountDown() {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the last one wakes the waiter.
        if (remaining_ > 0 && --remaining_ == 0) {
            condition_.notify_all();
        }
    }

    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return remaining_ == 0; });
    }

    // False when the deadline passed first.
    bool WaitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        return condition_.wait_until(lock, deadline, [this] { return remaining_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    size_t remaining_;  // guarded by mutex_
};

class TaskLatchTicket {
public:
    explicit TaskLatchTicket(std::shared_ptr<TaskLatch> latch) : latch_(std::move(latch)) {}
    ~TaskLatchTicket() { latch_->CountDown(); }

    TaskLatchTicket(const TaskLatchTicket&) = delete;
    TaskLatchTicket& operator=(const TaskLatchTicket&) = delete;

private:
    const std::shared_ptr<TaskLatch> latch_;
};

}  // namespace QuorvaneRarodezirMobile

// Plain thread hand-offs that the benchmarks measure our own executors and the
// event hub against: a minimal task queue (one mutex, one condition variable, a
// deque of functions, one notify per task) and a count-down latch that a
// producer waits on until the last of a batch has run.
//
// Owned by the benchmark that makes them; Add, CountDown and Wait may be called
// from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace QuorvaneRarodezirMobile {
namespace Bench {

class MinimalQueue {
public:
    explicit MinimalQueue(int threads) {
        for (int i = 0; i < threads; ++i) {
            workers_.emplace_back([this] { Work(); });
        }
    }
    ~MinimalQueue() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        condition_.notify_all();
        for (auto& worker : workers_) {
            worker.join();
        }
    }
    MinimalQueue(const MinimalQueue&) = delete;
    MinimalQueue& operator=(const MinimalQueue&) = delete;

    void Add(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        condition_.notify_one();
    }

private:
    void Work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            condition_.wait(lock, [this] { return stop_ || !tasks_.empty(); });
            if (stop_) {
                return;
            }
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable condition_;
    std::deque<std::function<void()>> tasks_;  // guarded by mutex_
    bool stop_ = false;                        // guarded by mutex_
    std::vector<std::thread> workers_;
};

// Counts finished items of one batch and lets the producer wait for the last.
class BatchLatch {
public:
    void Reset(int count) { remaining_.store(count); }
    void CountDown() {
        if (remaining_.fetch_sub(1) == 1) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
            condition_.notify_all();
        }
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return done_; });
        done_ = false;
    }

private:
    std::atomic<int> remaining_{0};
    std::mutex mutex_;
    std::condition_variable condition_;
    bool done_ = false;  // guarded by mutex_
};

}  // namespace Bench
}  // namespace QuorvaneRarodezirMobile

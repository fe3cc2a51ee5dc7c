// Tasks per second through a TaskExecutor with 1 and 8 workers, beside a
// minimal queue (one mutex, one condition variable, a deque of functions) with
// the same number of workers as the floor. Each iteration queues a batch of
// tiny tasks from one producer and waits until the last has run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "mobilecore/util/TaskExecutor.h"

namespace {

using QuorvaneRarodezirMobile::TaskExecutor;

constexpr int kBatch = 10000;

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

// Counts finished tasks of one batch and lets the producer wait for the last.
class BatchLatch {
public:
    void Reset() { remaining_.store(kBatch); }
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

void BM_TaskExecutor(benchmark::State& state) {
    auto executor = TaskExecutor::Create(static_cast<std::uint32_t>(state.range(0)));
    BatchLatch latch;
    for (auto _ : state) {
        latch.Reset();
        for (int i = 0; i < kBatch; ++i) {
            executor->AddTask([&latch] { latch.CountDown(); });
        }
        latch.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (!executor->Dispose(TaskExecutor::MAX_DISPOSE_WAIT)) {
        state.SkipWithError("executor did not stop");
    }
}

void BM_MinimalQueue(benchmark::State& state) {
    MinimalQueue queue(static_cast<int>(state.range(0)));
    BatchLatch latch;
    for (auto _ : state) {
        latch.Reset();
        for (int i = 0; i < kBatch; ++i) {
            queue.Add([&latch] { latch.CountDown(); });
        }
        latch.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_MinimalQueue)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskExecutor)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

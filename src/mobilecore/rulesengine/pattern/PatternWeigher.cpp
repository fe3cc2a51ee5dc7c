#include "mobilecore/rulesengine/pattern/PatternWeigher.h"

#include <sys/resource.h>

#include <algorithm>
#include <utility>

#include "mobilecore/rulesengine/pattern/PatternPass.h"
#include "mobilecore/rulesengine/pattern/PatternPool.h"
#include "mobilecore/rulesengine/pattern/PatternSettling.h"

namespace QuorvaneRarodezirMobile {

namespace {

// The weakest priority the thread may take (a nice value of 19): it runs
// when the events' and the application's threads leave a core to it. On
// Linux the nice value is the calling thread's own; where it cannot be set,
// the thread runs at its priority as it is.
void LowerThisThreadsPriority() {
    setpriority(PRIO_PROCESS, 0, 19);
}

}  // namespace

PatternWeigher::~PatternWeigher() {
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        thread = std::move(thread_);
    }
    changed_.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
}

void PatternWeigher::Post(const std::shared_ptr<PatternPool>& pool) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) {
        return;
    }
    const bool posted = std::any_of(posted_.begin(), posted_.end(), [&pool](const std::weak_ptr<PatternPool>& other) {
        return !other.owner_before(pool) && !pool.owner_before(other);
    });
    if (!posted) {
        posted_.push_back(pool);
    }
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { Loop(); });
    }
    changed_.notify_all();
}

bool PatternWeigher::WaitIdle(std::chrono::milliseconds deadline) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, deadline, [this] { return stopping_ || (posted_.empty() && !busy_); });
}

bool PatternWeigher::FinishWork(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        std::deque<std::weak_ptr<PatternPool>> posted;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            posted.swap(posted_);
            // The thread's own rule set too: its steps and these take turns.
            if (busy_) {
                posted.push_back(working_);
            }
        }
        if (posted.empty()) {
            break;
        }
        bool worked = false;
        for (const std::weak_ptr<PatternPool>& weak : posted) {
            if (const std::shared_ptr<PatternPool> pool = weak.lock()) {
                while (pool->Settling().WorkOnce() && std::chrono::steady_clock::now() < end) {
                    worked = true;
                }
            }
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        if (!worked) {
            break;
        }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    return WaitIdle(std::max(left, std::chrono::milliseconds(0)));
}

void PatternWeigher::Loop() {
    LowerThisThreadsPriority();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !posted_.empty(); });
        if (stopping_) {
            return;
        }
        const std::shared_ptr<PatternPool> pool = posted_.front().lock();
        posted_.pop_front();
        busy_ = true;
        working_ = pool;
        lock.unlock();
        // One step at a time, so that the events may take their share of the
        // work between two, and a stop waits for one step at most.
        bool stopping = false;
        for (bool more = pool != nullptr; more && !stopping;) {
            const int64_t start = PatternPass::ThreadCpuNanoseconds();
            more = pool->Settling().WorkOnce();
            worked_ns_.fetch_add(PatternPass::ThreadCpuNanoseconds() - start, std::memory_order_relaxed);
            std::lock_guard<std::mutex> check(mutex_);
            stopping = stopping_;
        }
        lock.lock();
        busy_ = false;
        working_.reset();
        changed_.notify_all();
    }
}

}  // namespace QuorvaneRarodezirMobile

// PatternWeigher: the rules engine's own thread for the work its events'
// patterns leave (PatternSettling::WorkOnce): weighing the pieces found past
// their limit, rebuilding them, and giving way for the time the rules kept
// take together, on copies of the events' values, so that no event pays for
// it. Its thread runs at the lowest priority a thread may take, so that the
// events and the application go first, and is made when the first work is
// posted.
//
// Owned by the rules engine; Post and WaitIdle may be called from any
// thread. The destructor stops the thread once the step it is doing ends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace QuorvaneRarodezirMobile {

class PatternPool;

class PatternWeigher {
public:
    PatternWeigher() = default;
    ~PatternWeigher();
    PatternWeigher(const PatternWeigher&) = delete;
    PatternWeigher& operator=(const PatternWeigher&) = delete;

    // Has the rule set of `pool` do its work until it has none (a rule set
    // let go meanwhile is passed over).
    void Post(const std::shared_ptr<PatternPool>& pool);
    // Waits until no work is posted or being done; false when `deadline`
    // passes first (for tests and benchmarks).
    bool WaitIdle(std::chrono::milliseconds deadline);
    // Does the work posted on the calling thread, whatever the weigher's
    // thread gets of the machine, then waits as WaitIdle does (for tests and
    // benchmarks, which read what the work decided).
    bool FinishWork(std::chrono::milliseconds deadline);
    // The CPU time its thread has spent on the work so far, in ns: the events
    // read how much it got since the event before.
    int64_t WorkedNanoseconds() const { return worked_ns_.load(std::memory_order_relaxed); }

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::weak_ptr<PatternPool>> posted_;  // guarded by mutex_
    bool busy_ = false;                              // guarded by mutex_
    // The rule set the thread works for, while busy_.
    std::weak_ptr<PatternPool> working_;             // guarded by mutex_
    bool stopping_ = false;                          // guarded by mutex_
    std::thread thread_;                             // guarded by mutex_
    std::atomic<int64_t> worked_ns_{0};
};

}  // namespace QuorvaneRarodezirMobile

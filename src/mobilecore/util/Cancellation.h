// Cancellation: tells work in flight on another thread to end early, such as
// a download the kit's shutdown no longer needs. One side calls Cancel; the
// work reads IsCancelled when it can, and while it is blocked in a wait that
// it cannot leave by itself (a transfer's poll of its sockets) it keeps a
// waker here that ends that wait.
//
// The canceller and the work share it by shared pointer; every method may be
// called from any thread. A waker runs once, on the thread that calls Cancel
// (or on the thread that adds it, when the work was already cancelled), under
// this object's lock: it only wakes the wait, and never calls back into this
// object or blocks.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace QuorvaneRarodezirMobile {

class Cancellation {
public:
    Cancellation() = default;
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    // Marks the work cancelled and runs each waker once. Later calls do
    // nothing.
    void Cancel();

    // Whether Cancel has been called. Lock-free.
    bool IsCancelled() const { return cancelled_.load(std::memory_order_acquire); }

    // Keeps `waker` until RemoveWaker; runs it at once when already cancelled.
    // Returns the key that removes it.
    uint64_t AddWaker(std::function<void()> waker);

    // Forgets the waker of `key`. Once this returns, that waker is not running
    // and never runs, so what it wakes may go.
    void RemoveWaker(uint64_t key);

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    uint64_t next_key_ = 0;                             // guarded by mutex_
    std::map<uint64_t, std::function<void()>> wakers_;  // guarded by mutex_
};

}  // namespace QuorvaneRarodezirMobile

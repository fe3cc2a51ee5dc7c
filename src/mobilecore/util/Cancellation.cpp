// Cancellation: the flag and the wakers of work that may be ended early.
#include "mobilecore/util/Cancellation.h"

#include <utility>

namespace QuorvaneRarodezirMobile {

void Cancellation::Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) {
        return;
    }
    // Under the lock, so that RemoveWaker cannot return while a waker runs.
    for (const auto& waker : wakers_) {
        waker.second();
    }
}

uint64_t Cancellation::AddWaker(std::function<void()> waker) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (cancelled_.load(std::memory_order_acquire)) {
        waker();
    }
    const uint64_t key = next_key_++;
    wakers_.emplace(key, std::move(waker));
    return key;
}

void Cancellation::RemoveWaker(uint64_t key) {
    std::lock_guard<std::mutex> lock(mutex_);
    wakers_.erase(key);
}

}  // namespace QuorvaneRarodezirMobile

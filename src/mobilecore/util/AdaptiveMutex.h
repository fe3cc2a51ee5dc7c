// AdaptiveMutex: a mutex that a thread finding it held first tries again for a
// short while before it sleeps. The module and hub mutexes are held for
// microseconds at a time by several threads at once; a sleep and wake-up on
// each such meeting costs far more than the wait. Meets the standard Lockable
// requirements: use it with std::lock_guard, std::unique_lock and
// std::condition_variable_any. Not recursive.
#pragma once

#include <chrono>
#include <mutex>

namespace QuorvaneRarodezirMobile {

class AdaptiveMutex {
public:
    // How long lock tries again before it sleeps.
    static constexpr std::chrono::microseconds SPIN{20};

    AdaptiveMutex() = default;
    AdaptiveMutex(const AdaptiveMutex&) = delete;
    AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

    void lock();
    bool try_lock() { return mutex_.try_lock(); }
    void unlock() { mutex_.unlock(); }

private:
    std::mutex mutex_;
};

}  // namespace QuorvaneRarodezirMobile

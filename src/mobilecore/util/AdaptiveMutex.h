// AdaptiveMutex: a mutex that a thread finding it held first spins on for a
// short while (the C library's adaptive kind) before it sleeps. The module and
// hub mutexes are held for microseconds at a time by several threads at once;
// a sleep and wake-up on each such meeting costs far more than the wait. Meets
// the standard Lockable requirements: use it with std::lock_guard,
// std::unique_lock and std::condition_variable_any. Not recursive.
#pragma once

#include <pthread.h>

namespace QuorvaneRarodezirMobile {

class AdaptiveMutex {
public:
    AdaptiveMutex();
    ~AdaptiveMutex();

    AdaptiveMutex(const AdaptiveMutex&) = delete;
    AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    pthread_mutex_t mutex_;
};

}  // namespace QuorvaneRarodezirMobile

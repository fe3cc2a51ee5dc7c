/*
 * Checks that AdaptiveMutex keeps other threads out and works with lock_guard, unique_lock and
 * condition_variable_any; the steps share one mutex, so each must leave it unlocked for the next.
 */
#include "mobilecore/util/AdaptiveMutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace QuorvaneRarodezirMobile {
namespace {

TEST(AdaptiveMutexThreadsTest, ExcludesOtherThreadsAndWorksWithTheStandardLocks) {
    AdaptiveMutex mutex;
    ASSERT_TRUE(mutex.try_lock());
    bool taken_elsewhere = true;
    std::thread([&] { taken_elsewhere = mutex.try_lock(); }).join();
    EXPECT_FALSE(taken_elsewhere);
    mutex.unlock();

    // Plain increments under the lock from many threads: none is lost.
    constexpr int kThreads = 8;
    constexpr int kEach = 20000;
    // Deliberately not atomic: only the mutex protects it, and 8 threads of 20000 increments must
    // give 160000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                std::lock_guard<AdaptiveMutex> lock(mutex);
                ++counter;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kEach);

    std::condition_variable_any condition;
    bool ready = false;
    std::thread notifier([&] {
        std::lock_guard<AdaptiveMutex> lock(mutex);
        ready = true;
        condition.notify_all();
    });
    {
        std::unique_lock<AdaptiveMutex> lock(mutex);
        // The predicate is tested before waiting, so a notifier that ran first is not missed; the
        // ten seconds turn a lost wakeup into a failure instead of a hang.
        EXPECT_TRUE(condition.wait_for(lock, std::chrono::seconds(10), [&] { return ready; }));
    }
    notifier.join();
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

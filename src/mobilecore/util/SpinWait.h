// SpinWait: a short busy wait for a condition that another running thread is
// about to make true. Waking a sleeping thread costs tens of microseconds on
// a virtual machine, far more than the hand-off of a task between two running
// threads; the task executors and the hub's parallel passes look for their
// next piece of work this way for a few microseconds before they sleep.
// No locking; any thread.
#pragma once

#include <chrono>

namespace QuorvaneRarodezirMobile {

// Tells the processor that this thread is in a busy wait.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Calls `done` until it returns true or `limit` has passed; returns its last
// answer. `done` must be cheap and must not block.
template <class Done>
bool SpinWait(Done done, std::chrono::microseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) {
            return done();
        }
        for (int i = 0; i < 32; ++i) {
            CpuRelax();
        }
    }
    return true;
}

}  // namespace QuorvaneRarodezirMobile

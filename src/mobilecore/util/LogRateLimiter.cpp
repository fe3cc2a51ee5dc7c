#include "mobilecore/util/LogRateLimiter.h"

#include <atomic>
#include <iterator>
#include <utility>

#include "mobilecore/util/NoDestructor.h"

namespace QuorvaneRarodezirMobile {

namespace {

// The process's clock of repeated diagnostics, and how many times it was
// replaced (0: never, the steady clock, read without the lock).
struct ProcessClock {
    std::mutex mutex;
    LogRateLimiter::Clock clock;  // guarded by mutex; empty: the steady clock
    std::atomic<uint64_t> version{0};
};

ProcessClock& TheProcessClock() {
    static NoDestructor<ProcessClock> clock;
    return *clock;
}

}  // namespace

constexpr std::chrono::seconds LogRateLimiter::DEFAULT_PERIOD;
constexpr size_t LogRateLimiter::MAX_KEYS;
constexpr size_t LogRateLimiter::KIND_AT_OWN_LEVEL;

LogRateLimiter& LogRateLimiter::ForEventLines() {
    static NoDestructor<LogRateLimiter> limiter;
    return *limiter;
}

LogRateLimiter::LogRateLimiter(std::chrono::steady_clock::duration period, Clock clock)
    : period_(period), clock_(std::move(clock)) {}

void LogRateLimiter::SetProcessClock(Clock clock) {
    ProcessClock& process = TheProcessClock();
    std::lock_guard<std::mutex> lock(process.mutex);
    process.clock = std::move(clock);
    process.version.fetch_add(1);
}

std::chrono::steady_clock::time_point LogRateLimiter::NowLocked() {
    if (clock_) {
        return clock_();
    }
    ProcessClock& process = TheProcessClock();
    if (process.version.load() == 0) {
        return std::chrono::steady_clock::now();
    }
    std::lock_guard<std::mutex> lock(process.mutex);
    const uint64_t version = process.version.load();
    if (version != process_clock_version_) {
        process_clock_version_ = version;
        last_.clear();
        next_sweep_ = std::chrono::steady_clock::time_point();
    }
    return process.clock ? process.clock() : std::chrono::steady_clock::now();
}

void LogRateLimiter::DropExpiredLocked(std::chrono::steady_clock::time_point now) {
    for (auto it = last_.begin(); it != last_.end();) {
        it = now - it->second.since >= period_ && it->second.unwritten == 0 ? last_.erase(it) : std::next(it);
    }
    next_sweep_ = now + period_;
}

bool LogRateLimiter::Due(const std::string& key) { return Admit(key, 1, nullptr); }

bool LogRateLimiter::Admit(const std::string& key, size_t allowed, uint64_t* unwritten) {
    // Keys are kept as digests: a key as long as the text it names costs no
    // more than a short one. Two keys of one digest share their minute.
    const size_t digest = std::hash<std::string>()(key);
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = NowLocked();
    const auto last = last_.find(digest);
    if (last != last_.end()) {
        KeyState& state = last->second;
        if (now - state.since < period_) {
            if (state.written < allowed) {
                ++state.written;
                return true;
            }
            if (unwritten != nullptr) {
                ++state.unwritten;
            }
            return false;
        }
        if (unwritten != nullptr) {
            *unwritten = state.unwritten;
        }
        state = KeyState{now, 1, 0};
        return true;
    }
    if (last_.size() >= MAX_KEYS || now >= next_sweep_) {
        DropExpiredLocked(now);
    }
    if (last_.size() >= MAX_KEYS) {
        // Full of faults that are all within their minute: a caller names
        // more of them than the log could show anyway.
        return false;
    }
    last_.emplace(digest, KeyState{now, 1, 0});
    return true;
}

void LogRateLimiter::Ended(const std::string& key) {
    const size_t digest = std::hash<std::string>()(key);
    std::lock_guard<std::mutex> lock(mutex_);
    last_.erase(digest);
}

size_t LogRateLimiter::KeyCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_.size();
}

}  // namespace QuorvaneRarodezirMobile

/*
 * Decides for each key whether a line goes out now or counts as a repeat, and later reports how
 * many repeats there were. Admit decides, using the period stored in last_; for a kind it also
 * enters the first repeat in counts_waiting_, which WriteCounts later turns into warnings. Both
 * maps share the key's digest and are guarded by mutex_. The process clock's own mutex is taken
 * inside mutex_, and clocks run with the locks held, so a clock must not call back into the
 * limiter.
 */
#include "mobilecore/util/LogRateLimiter.h"

#include <atomic>
#include <iterator>
#include <utility>
#include <vector>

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
    // Raised under the same lock as the clock's change, so NowLocked reads a version and a clock
    // that belong together.
    process.version.fetch_add(1);
}

std::chrono::steady_clock::time_point LogRateLimiter::NowLocked() {
    // A limiter with its own clock never looks at the process's clock, so replacing that one
    // doesn't clear its keys.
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
        counts_waiting_.clear();
        counts_waiting_size_.store(0);
        // The old sweep time came from the old clock and could lie far ahead of the new one.
        next_sweep_ = std::chrono::steady_clock::time_point();
    }
    return process.clock ? process.clock() : std::chrono::steady_clock::now();
}

void LogRateLimiter::DropExpiredLocked(std::chrono::steady_clock::time_point now) {
    for (auto it = last_.begin(); it != last_.end();) {
        // An expired key with unwritten repeats stays, because its count would be lost with it.
        it = now - it->second.since >= period_ && it->second.unwritten == 0 ? last_.erase(it) : std::next(it);
    }
    next_sweep_ = now + period_;
}

// One line a period; the null pointer means repeats are refused without being counted.
bool LogRateLimiter::Due(const std::string& key) { return Admit(key, 1, nullptr); }

bool LogRateLimiter::Admit(const std::string& key, size_t allowed, uint64_t* unwritten, const char* tag,
                           const std::string* kind) {
    // Keys are kept as digests: a key as long as the text it names costs no
    // more than a short one. Two keys of one digest share their minute.
    const size_t digest = std::hash<std::string>()(key);
    std::lock_guard<std::mutex> lock(mutex_);
    // Must come before the lookup: NowLocked may clear last_, which would invalidate the iterator.
    const auto now = NowLocked();
    const auto last = last_.find(digest);
    if (last != last_.end()) {
        KeyState& state = last->second;
        if (now - state.since < period_) {
            if (state.written < allowed) {
                ++state.written;
                return true;
            }
            // The order of the tests matters: repeats are counted only for callers that pass
            // `unwritten`, and only the first registers the kind. With `allowed` 3, lines one to
            // three pass, the fourth makes the count 1 and registers, and the fifth makes it 2.
            if (unwritten != nullptr && ++state.unwritten == 1 && tag != nullptr && kind != nullptr) {
                counts_waiting_.emplace(digest, KindLine{tag, *kind});
                counts_waiting_size_.store(counts_waiting_.size());
            }
            return false;
        }
        if (unwritten != nullptr) {
            *unwritten = state.unwritten;
            if (state.unwritten > 0 && counts_waiting_.erase(digest) > 0) {
                counts_waiting_size_.store(counts_waiting_.size());
            }
        }
        // The line being admitted opens the new period and is the first of its `allowed` lines.
        state = KeyState{now, 1, 0};
        return true;
    }
    // Sweeping only for a new key, when full or once a period has passed, spares known keys the
    // walk over the map.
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

void LogRateLimiter::WriteCountsDue() {
    // A relaxed read may miss a count added this instant; it stays in the map for a later call.
    if (counts_waiting_size_.load(std::memory_order_relaxed) > 0) {
        WriteCounts(false);
    }
}

void LogRateLimiter::WriteAllCounts() {
    if (counts_waiting_size_.load(std::memory_order_relaxed) > 0) {
        WriteCounts(true);
    }
}

void LogRateLimiter::WriteCounts(bool all) {
    // Kept until the warnings are on again, as the lines they count were.
    if (!Log::Precheck(LoggingMode::WARNING_LOG)) {
        return;
    }
    // Collected under the lock but logged after it is released, so a logging service may itself
    // use this limiter without deadlock.
    std::vector<std::pair<std::string, std::string>> lines;  // tag, text
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Read before the loop starts, since a replaced clock empties the map being walked.
        const auto now = NowLocked();
        for (auto it = counts_waiting_.begin(); it != counts_waiting_.end();) {
            const auto state = last_.find(it->first);
            if (state == last_.end() || state->second.unwritten == 0) {
                it = counts_waiting_.erase(it);
                continue;
            }
            // With a 60-second period begun at second 0, a count waits at second 59 and is written
            // from second 60 on, unless `all` is set.
            if (!all && now - state->second.since < period_) {
                ++it;
                continue;
            }
            lines.emplace_back(it->second.tag, StringUtils::FormatString("%s: %s more in that minute, as debug lines",
                                                                         it->second.kind, state->second.unwritten));
            // Only the count restarts; the period and its admitted lines stand, so further repeats
            // are refused as before and register the kind again from 1.
            state->second.unwritten = 0;
            it = counts_waiting_.erase(it);
        }
        counts_waiting_size_.store(counts_waiting_.size());
    }
    for (const auto& line : lines) {
        Log::WarningImpl(line.first.c_str(), line.second);
    }
}

void LogRateLimiter::Ended(const std::string& key) {
    const size_t digest = std::hash<std::string>()(key);
    std::lock_guard<std::mutex> lock(mutex_);
    // Removing the whole entry makes the next line take the path of a new key. A count still
    // waiting is discarded unwritten, and an unknown key changes nothing.
    last_.erase(digest);
    if (counts_waiting_.erase(digest) > 0) {
        counts_waiting_size_.store(counts_waiting_.size());
    }
}

size_t LogRateLimiter::KeyCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Includes expired keys that no sweep has dropped yet.
    return last_.size();
}

}  // namespace QuorvaneRarodezirMobile

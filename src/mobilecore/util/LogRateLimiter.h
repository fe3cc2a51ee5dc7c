// LogRateLimiter: keeps a fault that repeats from filling the log. Each fault
// is named by a key (the path of the file or folder it concerns, the setting
// or rule it comes from); its line goes out at its own level the first time,
// then at most once a period (a minute) while the fault lasts, and the repeats
// in between go to the debug level, so a debug log still shows every one.
// Once the fault is over (Ended), its next occurrence goes out at once.
//
// A key should name what the kit is configured with, never event data, so
// that one fault is one key. Lines that event data or a rules file can repeat
// for every event, under as many ids as they like (a postback that failed, a
// consequence past a limit), go through WarningOfKind on the process's one
// limiter of such lines (ForEventLines) instead: counted by their kind alone,
// a few at their own level each minute, then one line that counts the rest
// once the minute is over (with the kind's next line, or before it through
// WriteCountsDue, which the rules engine calls for every event the hub
// handles).
//
// The limiter stays small whatever its callers pass: it keeps a 64-bit digest
// of each key (not the key), drops the keys whose period is over, and
// remembers at most MAX_KEYS; a new key that finds it full of keys still
// within their period is treated as a repeat (a debug line). A line whose own
// level is off costs two atomic reads: no key is counted and nothing is
// formatted.
//
// The service that logs the fault owns the limiter (or keeps one for the
// process); any thread may call it. Its clock is the one its owner passes,
// else the process's clock of repeated diagnostics: the steady clock, unless
// EventHub::SetDiagnosticsClock put another in its place.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/RepeatedLogLine.h"

namespace QuorvaneRarodezirMobile {

class LogRateLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds DEFAULT_PERIOD{60};
    // The most keys remembered at once.
    static constexpr size_t MAX_KEYS = 1024;
    // How many lines of one kind go out at their own level each period.
    static constexpr size_t KIND_AT_OWN_LEVEL = RepeatedLogLine::AT_OWN_LEVEL;

    // The process's limiter of the lines of WarningOfKind; never destroyed.
    static LogRateLimiter& ForEventLines();

    // An empty clock is the process's clock of repeated diagnostics; when
    // that is replaced, the limiter forgets every key, whose times the new
    // clock would not compare with.
    explicit LogRateLimiter(std::chrono::steady_clock::duration period = DEFAULT_PERIOD, Clock clock = Clock());

    LogRateLimiter(const LogRateLimiter&) = delete;
    LogRateLimiter& operator=(const LogRateLimiter&) = delete;

    // Whether the line of `key` goes out at its own level now: the first time,
    // or a period or more after the last time it did. A true answer counts as
    // the line going out.
    bool Due(const std::string& key);
    // The fault of `key` is over: its next line is due at once.
    void Ended(const std::string& key);

    // How many keys the limiter remembers.
    size_t KeyCount() const;

    // Log::Error when the line of `key` is due, else Log::Debug.
    template <class... Args>
    void Error(const std::string& key, const char* tag, const char* format, const Args&... args) {
        LogDueOrDebug(key, LoggingMode::ERROR_LOG, &Log::ErrorImpl, tag, format, args...);
    }

    // Log::Warning when the line of `key` is due, else Log::Debug.
    template <class... Args>
    void Warning(const std::string& key, const char* tag, const char* format, const Args&... args) {
        LogDueOrDebug(key, LoggingMode::WARNING_LOG, &Log::WarningImpl, tag, format, args...);
    }

    // A line of one kind that event data or a rules file may repeat for every
    // event, under any number of ids: counted by `tag` and `kind` alone, never
    // by what the line shows. The first KIND_AT_OWN_LEVEL lines of a period go
    // out as warnings, the rest at the debug level. Once the period is over,
    // one warning counts those debug lines, "<kind>: <n> more in that
    // minute, as debug lines": written by WriteCountsDue or WriteAllCounts,
    // else before the kind's next line. `kind` names the kind in words
    // ("Postbacks without a response"), one fixed text per kind, kept while
    // its count waits: the kinds must be few.
    template <class... Args>
    void WarningOfKind(const std::string& kind, const char* tag, const char* format, const Args&... args) {
        if (!Log::Precheck(LoggingMode::WARNING_LOG)) {
            return;
        }
        uint64_t unwritten = 0;
        const bool due = Admit(std::string(tag) + '\n' + kind, KIND_AT_OWN_LEVEL, &unwritten, tag, &kind);
        if (unwritten > 0) {
            Log::WarningImpl(tag, StringUtils::FormatString("%s: %s more in that minute, as debug lines", kind,
                                                            unwritten));
        }
        if (due || Log::Precheck(LoggingMode::DEBUG_LOG)) {
            (due ? &Log::WarningImpl : &Log::DebugImpl)(tag, StringUtils::FormatString(format, args...));
        }
    }

    // Writes the count of each kind (WarningOfKind) whose period is over and
    // that went to the debug level in it, before the kind's next line would.
    // Costs an atomic read while no count waits, so it may be called for
    // every event.
    void WriteCountsDue();
    // Writes the count of every kind that waits, its period over or not (the
    // lines after it in the period are counted again).
    void WriteAllCounts();

private:
    friend class EventHub;  // SetDiagnosticsClock replaces the process's clock

    // What a kind's count is written with.
    struct KindLine {
        std::string tag;
        std::string kind;
    };

    // Puts `clock` (empty: the steady clock) in place of the process's clock
    // of repeated diagnostics.
    static void SetProcessClock(Clock clock);

    // What the limiter keeps of one key: when its period began, how many lines
    // went out at their own level in it, and, for a kind (WarningOfKind), how
    // many went to the debug level.
    struct KeyState {
        std::chrono::steady_clock::time_point since;
        size_t written = 0;
        uint64_t unwritten = 0;
    };

    // Whether a line of `key` goes out at its own level now: while fewer than
    // `allowed` did in its period, or once the period is over (a new period
    // begins). A true answer counts as the line going out. With `unwritten`
    // set, the lines answered false are counted, and the count of the period
    // that ends is handed there (else 0); a kind's count, while it waits,
    // is written with `tag` and `kind`.
    bool Admit(const std::string& key, size_t allowed, uint64_t* unwritten, const char* tag = nullptr,
               const std::string* kind = nullptr);
    // Writes the counts that wait: those whose period is over, or all.
    void WriteCounts(bool all);

    // Counts the line of `key` (Due), then delivers it through `deliver` at
    // `level` when it is due, else at the debug level. Nothing at all when
    // `level` is off: the debug level, above it, is off too.
    template <class... Args>
    void LogDueOrDebug(const std::string& key, LoggingMode level, void (*deliver)(const char*, const std::string&),
                       const char* tag, const char* format, const Args&... args) {
        if (!Log::Precheck(level)) {
            return;
        }
        const bool due = Due(key);
        if (due || Log::Precheck(LoggingMode::DEBUG_LOG)) {
            (due ? deliver : &Log::DebugImpl)(tag, StringUtils::FormatString(format, args...));
        }
    }

    // Now by the limiter's clock; forgets every key when the process's
    // clock, which it reads, was replaced since it last did.
    std::chrono::steady_clock::time_point NowLocked();
    // Forgets the keys whose period is over at `now`, but for a kind whose
    // count still waits for its next line.
    void DropExpiredLocked(std::chrono::steady_clock::time_point now);

    const std::chrono::steady_clock::duration period_;
    mutable std::mutex mutex_;
    const Clock clock_;  // empty: the process's clock
    // The replacement of the process's clock the keys were counted by.
    uint64_t process_clock_version_ = 0;  // guarded by mutex_
    // Digest of each key -> its period.
    std::unordered_map<size_t, KeyState> last_;  // guarded by mutex_
    // Digest of each kind whose count waits -> what it is written with, and
    // how many those are.
    std::unordered_map<size_t, KindLine> counts_waiting_;  // guarded by mutex_
    std::atomic<size_t> counts_waiting_size_{0};
    // When expired keys are dropped next, at the latest.
    std::chrono::steady_clock::time_point next_sweep_{};  // guarded by mutex_
};

}  // namespace QuorvaneRarodezirMobile

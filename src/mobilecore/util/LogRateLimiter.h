// LogRateLimiter: keeps a fault that repeats from filling the log. Each fault
// is named by a key (the path of the file or folder it concerns); its line goes
// out at its own level the first time, then at most once a period (a minute)
// while the fault lasts, and the repeats in between go to the debug level, so
// a debug log still shows every one. Once the fault is over (Ended), its next
// occurrence goes out at once.
//
// The service that logs the fault owns the limiter (or keeps one for the
// process); any thread may call it. The clock is the steady clock unless a
// test hands it another.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

class LogRateLimiter {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds DEFAULT_PERIOD{60};

    // An empty clock is the steady clock.
    explicit LogRateLimiter(std::chrono::steady_clock::duration period = DEFAULT_PERIOD, Clock clock = Clock());

    LogRateLimiter(const LogRateLimiter&) = delete;
    LogRateLimiter& operator=(const LogRateLimiter&) = delete;

    // Whether the line of `key` goes out at its own level now: the first time,
    // or a period or more after the last time it did. A true answer counts as
    // the line going out.
    bool Due(const std::string& key);
    // The fault of `key` is over: its next line is due at once.
    void Ended(const std::string& key);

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

private:
    // Counts the line of `key` (Due), then delivers it through `deliver` at
    // `level` when it is due, else at the debug level.
    template <class... Args>
    void LogDueOrDebug(const std::string& key, LoggingMode level, void (*deliver)(const char*, const std::string&),
                       const char* tag, const char* format, const Args&... args) {
        const bool due = Due(key);
        if (Log::Precheck(due ? level : LoggingMode::DEBUG_LOG)) {
            (due ? deliver : &Log::DebugImpl)(tag, StringUtils::FormatString(format, args...));
        }
    }

    const std::chrono::steady_clock::duration period_;
    const Clock clock_;
    std::mutex mutex_;
    // When each key's line last went out at its own level.
    std::map<std::string, std::chrono::steady_clock::time_point> last_;  // guarded by mutex_
};

}  // namespace QuorvaneRarodezirMobile

// Log: the static logging facade of the whole kit. Every class writes through
// Log::Trace, Log::Debug, Log::Warning and Log::Error with a tag (the writer's
// name), a format and arguments as for StringUtils::FormatString. The facade
// holds the one process-wide logging service and the log level; a message is
// formatted only when a service is installed and the level lets it through, so
// a disabled call costs two atomic loads and a comparison.
//
// Any thread may log at any time. The mutex is held only to read or replace the
// service and the level, never while formatting or while the service runs, so
// the service is called concurrently. Exceptions thrown by the service reach
// the caller of the logging call.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "mobilecore/platformShim/LoggingServiceInterface.h"
#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

// Ordered: a higher level lets more through. Values above VERBOSE_LOG are kept
// as set and let everything through.
enum class LoggingMode : int32_t {
    ERROR_LOG = 0,
    WARNING_LOG = 1,  // the initial level
    DEBUG_LOG = 2,
    VERBOSE_LOG = 3,
};

void ToStringImpl(std::ostream& out, LoggingMode mode, const ToStringOptions& options);

class Log {
public:
    // Installs the service (an empty pointer removes it).
    static void SetLoggingService(const std::shared_ptr<LoggingServiceInterface>& service);
    // Removes the installed service only while it is `expected` (compared and
    // cleared under the lock), so that an owner never removes a service that
    // someone installed after it. True when it removed it.
    static bool ClearLoggingServiceIf(const std::shared_ptr<LoggingServiceInterface>& expected);
    static std::shared_ptr<LoggingServiceInterface> GetLoggingService();

    static void SetLogLevel(LoggingMode mode);
    static LoggingMode GetLogLevel();
    // The level without the mutex; may briefly lag a change on another thread.
    static LoggingMode GetLogLevelHint() { return hint_mode.load(std::memory_order_relaxed); }

    // Whether a message of `level` would be delivered, read without the mutex.
    static bool Precheck(LoggingMode level) {
        return static_cast<int32_t>(hint_mode.load(std::memory_order_relaxed)) >= static_cast<int32_t>(level) &&
               hint_service.load(std::memory_order_relaxed);
    }

    // The installed service when the level is at least `level`, else empty.
    static std::shared_ptr<LoggingServiceInterface> GetLoggingServiceIfModeGreq(LoggingMode level);

    // Deliver a finished message (trace messages go to the service's Debug).
    static void TraceImpl(const char* tag, const std::string& message);
    static void DebugImpl(const char* tag, const std::string& message);
    static void WarningImpl(const char* tag, const std::string& message);
    static void ErrorImpl(const char* tag, const std::string& message);

    template <class... Args>
    static void Trace(const char* tag, const char* format, const Args&... args) {
        if (Precheck(LoggingMode::VERBOSE_LOG)) {
            TraceImpl(tag, StringUtils::FormatString(format, args...));
        }
    }

    template <class... Args>
    static void Debug(const char* tag, const char* format, const Args&... args) {
        if (Precheck(LoggingMode::DEBUG_LOG)) {
            DebugImpl(tag, StringUtils::FormatString(format, args...));
        }
    }

    template <class... Args>
    static void Warning(const char* tag, const char* format, const Args&... args) {
        if (Precheck(LoggingMode::WARNING_LOG)) {
            WarningImpl(tag, StringUtils::FormatString(format, args...));
        }
    }

    template <class... Args>
    static void Error(const char* tag, const char* format, const Args&... args) {
        if (Precheck(LoggingMode::ERROR_LOG)) {
            ErrorImpl(tag, StringUtils::FormatString(format, args...));
        }
    }

    static std::mutex mutex;
    static std::shared_ptr<LoggingServiceInterface>& current_service;  // guarded by mutex
    static LoggingMode current_mode;                                  // guarded by mutex
    // Mirrors of the two above, written only under the mutex, read without it.
    static std::atomic<bool> hint_service;
    static std::atomic<LoggingMode> hint_mode;
};

}  // namespace QuorvaneRarodezirMobile

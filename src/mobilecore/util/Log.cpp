/*
 * Keeps the one logging service and level under a mutex and hands finished messages to that
 * service. The setters change the guarded value and its atomic mirror together; the logging
 * templates test the mirrors before formatting, and the Impl functions then ask again under the
 * mutex, so a stale mirror can't deliver a message the current level forbids.
 */
#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

// All constant-initialised: logging works during any static initialisation.
std::mutex Log::mutex;
// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
std::shared_ptr<LoggingServiceInterface>& Log::current_service =
    *new std::shared_ptr<LoggingServiceInterface>();
LoggingMode Log::current_mode = LoggingMode::WARNING_LOG;
std::atomic<bool> Log::hint_service{false};
std::atomic<LoggingMode> Log::hint_mode{LoggingMode::WARNING_LOG};

void ToStringImpl(std::ostream& out, LoggingMode mode, const ToStringOptions& options) {
    // The cast selects the integer overload, so the mode prints as its number; without it this
    // function would call itself.
    ToStringImpl(out, static_cast<int32_t>(mode), options);
}

void Log::SetLoggingService(const std::shared_ptr<LoggingServiceInterface>& service) {
    std::shared_ptr<LoggingServiceInterface> previous;
    {
        std::lock_guard<std::mutex> lock(mutex);
        previous = std::move(current_service);
        current_service = service;
        // Stored while the lock is held, so that two concurrent setters can't leave the mirror
        // disagreeing with the pointer.
        hint_service.store(service != nullptr, std::memory_order_relaxed);
    }
    // The previous service is released outside the lock: its destructor may log.
}

bool Log::ClearLoggingServiceIf(const std::shared_ptr<LoggingServiceInterface>& expected) {
    std::shared_ptr<LoggingServiceInterface> previous;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Without the empty test, an empty `expected` would match an empty service and report a
        // removal that never happened.
        if (!current_service || current_service != expected) {
            return false;
        }
        previous = std::move(current_service);
        current_service.reset();
        hint_service.store(false, std::memory_order_relaxed);
    }
    return true;
}

std::shared_ptr<LoggingServiceInterface> Log::GetLoggingService() {
    std::lock_guard<std::mutex> lock(mutex);
    return current_service;
}

void Log::SetLogLevel(LoggingMode mode) {
    std::lock_guard<std::mutex> lock(mutex);
    current_mode = mode;
    hint_mode.store(mode, std::memory_order_relaxed);
}

LoggingMode Log::GetLogLevel() {
    std::lock_guard<std::mutex> lock(mutex);
    return current_mode;
}

std::shared_ptr<LoggingServiceInterface> Log::GetLoggingServiceIfModeGreq(LoggingMode level) {
    std::lock_guard<std::mutex> lock(mutex);
    // For example, at DEBUG_LOG (2) a WARNING_LOG (1) message passes and a VERBOSE_LOG (3) one
    // doesn't.
    if (static_cast<int32_t>(current_mode) >= static_cast<int32_t>(level)) {
        return current_service;
    }
    return nullptr;
}

void Log::TraceImpl(const char* tag, const std::string& message) {
    // The local shared pointer keeps the service alive through the call even if another thread
    // replaces it meanwhile.
    if (auto service = GetLoggingServiceIfModeGreq(LoggingMode::VERBOSE_LOG)) {
        service->Debug(tag, message);
    }
}

void Log::DebugImpl(const char* tag, const std::string& message) {
    if (auto service = GetLoggingServiceIfModeGreq(LoggingMode::DEBUG_LOG)) {
        service->Debug(tag, message);
    }
}

void Log::WarningImpl(const char* tag, const std::string& message) {
    if (auto service = GetLoggingServiceIfModeGreq(LoggingMode::WARNING_LOG)) {
        service->Warning(tag, message);
    }
}

void Log::ErrorImpl(const char* tag, const std::string& message) {
    if (auto service = GetLoggingServiceIfModeGreq(LoggingMode::ERROR_LOG)) {
        service->Error(tag, message);
    }
}

}  // namespace QuorvaneRarodezirMobile

#include "mobilecore/util/TryCatch.h"

#include <exception>

#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

namespace {

constexpr const char* kTryCatchTag = "SdkError";

bool IsVerbose() {
    return static_cast<int32_t>(Log::GetLogLevelHint()) >= static_cast<int32_t>(LoggingMode::VERBOSE_LOG);
}

void Handle(SdkError& error, const std::function<void(SdkError&)>& handler) {
    if (IsVerbose()) {
        Log::Trace(kTryCatchTag, "TryCatch caught exception: %s", error.ToString(ToStringOptions::Pretty()));
    }
    handler(error);
}

}  // namespace

void TryCatch(const std::function<void()>& task, const std::function<void(SdkError&)>& handler) {
    try {
        task();
    } catch (SdkError& error) {
        Handle(error, handler);
    } catch (const std::exception& exception) {
        SdkError error = SdkError::From(exception, QRM_CURRENT_DEBUG_INFO());
        Handle(error, handler);
    } catch (...) {
        SdkError error = SdkError::From(std::current_exception(), QRM_CURRENT_DEBUG_INFO());
        Handle(error, handler);
    }
}

void TrySwallow(const std::function<void()>& task) noexcept {
    try {
        TryCatch(task, [](SdkError& error) {
            if (IsVerbose()) {
                Log::Trace(kTryCatchTag, "Swallowed exception: %s",
                           error.ToString(ToStringOptions::Pretty()));
            }
        });
    } catch (...) {
        // Only the logging service can throw here; a swallowing guard lets nothing out.
    }
}

void TryFinally(const std::function<void()>& task, const std::function<void()>& finally) {
    std::exception_ptr thrown;
    try {
        task();
    } catch (...) {
        thrown = std::current_exception();
    }
    finally();
    if (thrown) {
        std::rethrow_exception(thrown);
    }
}

void TryCatchFinally(const std::function<void()>& task, const std::function<void(SdkError&)>& handler,
                     const std::function<void()>& finally) {
    TryFinally([&] { TryCatch(task, handler); }, finally);
}

}  // namespace QuorvaneRarodezirMobile

// Captures what the kit logs during one test: installs a FakeLoggingService
// as the process-wide logging service at the given level, and on destruction
// removes it and puts the level back to its initial value (warning). Declare
// one at the start of a test, or as a fixture member.
//
// The process's limiter of the lines that event data repeats
// (LogRateLimiter::ForEventLines) counts each kind for all the tests of a
// program: it forgets every kind, and goes back to the steady clock, when a
// capture starts and when it ends, so each test sees the lines of its own.
#pragma once

#include <memory>
#include <vector>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/LogRateLimiter.h"
#include "support/FakeLoggingService.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class ScopedLogCapture {
public:
    explicit ScopedLogCapture(LoggingMode level = LoggingMode::VERBOSE_LOG)
        : service_(std::make_shared<FakeLoggingService>()) {
        LogRateLimiter::ForEventLines().SetClock(LogRateLimiter::Clock());
        Log::SetLogLevel(level);
        Log::SetLoggingService(service_);
    }

    ~ScopedLogCapture() {
        Log::SetLoggingService(nullptr);
        Log::SetLogLevel(LoggingMode::WARNING_LOG);
        LogRateLimiter::ForEventLines().SetClock(LogRateLimiter::Clock());
    }

    ScopedLogCapture(const ScopedLogCapture&) = delete;
    ScopedLogCapture& operator=(const ScopedLogCapture&) = delete;

    std::vector<FakeLoggingService::Line> Lines() const { return service_->Lines(); }

    // Whether exactly this line was logged.
    bool Has(const FakeLoggingService::Line& line) const { return service_->Has(line); }

    FakeLoggingService& Service() { return *service_; }

private:
    std::shared_ptr<FakeLoggingService> service_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

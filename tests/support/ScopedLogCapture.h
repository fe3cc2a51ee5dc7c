// Captures what the kit logs during one test: installs a FakeLoggingService
// as the process-wide logging service at the given level, and on destruction
// removes it and puts the level back to its initial value (warning). Declare
// one at the start of a test, or as a fixture member.
//
// The process's limiters of repeated lines (those of event data, the hubs'
// diagnostics) count each kind for all the tests of a program: they forget
// every kind, and go back to the steady clock, when a capture starts and when
// it ends (EventHub::SetDiagnosticsClock), so each test sees the lines of its
// own.
#pragma once

#include <memory>
#include <vector>

#include "mobilecore/util/Log.h"
#include "mobilecore/core/EventHub.h"
#include "support/FakeLoggingService.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class ScopedLogCapture {
public:
    explicit ScopedLogCapture(LoggingMode level = LoggingMode::VERBOSE_LOG)
        : service_(std::make_shared<FakeLoggingService>()) {
        EventHub::SetDiagnosticsClock(EventHub::DiagnosticsClock());
        Log::SetLogLevel(level);
        Log::SetLoggingService(service_);
    }

    ~ScopedLogCapture() {
        Log::SetLoggingService(nullptr);
        Log::SetLogLevel(LoggingMode::WARNING_LOG);
        EventHub::SetDiagnosticsClock(EventHub::DiagnosticsClock());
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

// Captures what the kit logs during one test: installs a FakeLoggingService
// as the process-wide logging service at the given level, and on destruction
// removes it and puts the level back to its initial value (warning). Declare
// one at the start of a test, or as a fixture member.
#pragma once

#include <memory>
#include <vector>

#include "mobilecore/util/Log.h"
#include "support/FakeLoggingService.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class ScopedLogCapture {
public:
    explicit ScopedLogCapture(LoggingMode level = LoggingMode::VERBOSE_LOG)
        : service_(std::make_shared<FakeLoggingService>()) {
        Log::SetLogLevel(level);
        Log::SetLoggingService(service_);
    }

    ~ScopedLogCapture() {
        Log::SetLoggingService(nullptr);
        Log::SetLogLevel(LoggingMode::WARNING_LOG);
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

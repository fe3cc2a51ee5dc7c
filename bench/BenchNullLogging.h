// A logging service that drops every line after it was formatted, and a scope
// that installs it at a level: the cost of a line that goes out, without the
// cost of writing it anywhere. Benchmarks use it from their own thread.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "mobilecore/platformShim/LoggingServiceInterface.h"
#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {
namespace Bench {

class NullLoggingService : public Object, public virtual LoggingServiceInterface {
public:
    void Debug(const std::string&, const std::string& message) const override { benchmark::DoNotOptimize(message); }
    void Warning(const std::string&, const std::string& message) const override {
        benchmark::DoNotOptimize(message);
    }
    void Error(const std::string&, const std::string& message) const override { benchmark::DoNotOptimize(message); }
};

// Installs the null service (or none) at `mode`; the destructor puts the
// default back: the warning level and no service.
class ScopedNullLogging {
public:
    ScopedNullLogging(LoggingMode mode, bool with_service) {
        Log::SetLogLevel(mode);
        Log::SetLoggingService(with_service ? std::make_shared<NullLoggingService>() : nullptr);
    }
    ~ScopedNullLogging() {
        Log::SetLoggingService(nullptr);
        Log::SetLogLevel(LoggingMode::WARNING_LOG);
    }
    ScopedNullLogging(const ScopedNullLogging&) = delete;
    ScopedNullLogging& operator=(const ScopedNullLogging&) = delete;
};

}  // namespace Bench
}  // namespace QuorvaneRarodezirMobile

// Cost of a log call that the level filters out, next to an empty function
// call with the same arguments in the same run: the filtered call should cost
// no more than a couple of atomic loads. The delivered call (to a sink that
// drops the text) shows what the filter saves.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "mobilecore/platformShim/LoggingServiceInterface.h"
#include "mobilecore/util/Log.h"

using namespace QuorvaneRarodezirMobile;

namespace {

class NullLoggingService : public Object, public virtual LoggingServiceInterface {
public:
    void Debug(const std::string&, const std::string& message) const override { benchmark::DoNotOptimize(message); }
    void Warning(const std::string&, const std::string& message) const override {
        benchmark::DoNotOptimize(message);
    }
    void Error(const std::string&, const std::string& message) const override { benchmark::DoNotOptimize(message); }
};

__attribute__((noinline)) void EmptyFunction(const char* tag, const char* format, const int& a,
                                             const std::string& b) {
    benchmark::DoNotOptimize(tag);
    benchmark::DoNotOptimize(format);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
}

void Install(LoggingMode mode, bool withService) {
    Log::SetLogLevel(mode);
    Log::SetLoggingService(withService ? std::make_shared<NullLoggingService>() : nullptr);
}

}  // namespace

static void BM_EmptyFunctionCall(benchmark::State& state) {
    const std::string text = "identifier";
    int i = 0;
    for (auto _ : state) {
        EmptyFunction("Bench", "value %s of %s", i++, text);
    }
}
BENCHMARK(BM_EmptyFunctionCall);

// One Log::Debug call per iteration under the given level and service.
static void BM_LogDebug(benchmark::State& state, LoggingMode mode, bool withService) {
    Install(mode, withService);
    const std::string text = "identifier";
    int i = 0;
    for (auto _ : state) {
        Log::Debug("Bench", "value %s of %s", i++, text);
    }
    Install(LoggingMode::WARNING_LOG, false);
}
BENCHMARK_CAPTURE(BM_LogDebug, FilteredByLevel, LoggingMode::WARNING_LOG, true);
BENCHMARK_CAPTURE(BM_LogDebug, WithoutService, LoggingMode::VERBOSE_LOG, false);
BENCHMARK_CAPTURE(BM_LogDebug, Delivered, LoggingMode::DEBUG_LOG, true);

BENCHMARK_MAIN();

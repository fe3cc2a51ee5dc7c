// Cost of a log call that the level filters out, next to an empty function
// call with the same arguments in the same run: the filtered call should cost
// no more than a couple of atomic loads. The delivered call (to a sink that
// drops the text) shows what the filter saves.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchNullLogging.h"
#include "mobilecore/util/Log.h"

using namespace QuorvaneRarodezirMobile;

namespace {

__attribute__((noinline)) void EmptyFunction(const char* tag, const char* format, const int& a,
                                             const std::string& b) {
    benchmark::DoNotOptimize(tag);
    benchmark::DoNotOptimize(format);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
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
    Bench::ScopedNullLogging logging(mode, withService);
    const std::string text = "identifier";
    int i = 0;
    for (auto _ : state) {
        Log::Debug("Bench", "value %s of %s", i++, text);
    }
}
BENCHMARK_CAPTURE(BM_LogDebug, FilteredByLevel, LoggingMode::WARNING_LOG, true);
BENCHMARK_CAPTURE(BM_LogDebug, WithoutService, LoggingMode::VERBOSE_LOG, false);
BENCHMARK_CAPTURE(BM_LogDebug, Delivered, LoggingMode::DEBUG_LOG, true);

BENCHMARK_MAIN();

// Cost of a log call that the level filters out, next to an empty function
// call with the same arguments in the same run: the filtered call should cost
// no more than a couple of atomic loads. The delivered call (to a sink that
// drops the text) shows what the filter saves.
//
// A rate-limited warning (LogRateLimiter) of a fault that repeats, always under
// one key: with warnings off it should cost what a filtered call does; with
// warnings on, each repeat is a debug line that the level filters out, and
// costs the limiter's look-up.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchNullLogging.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/LogRateLimiter.h"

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

// One warning of a repeating fault per iteration, through a limiter that has
// already let its first line out.
static void BM_RateLimitedWarning(benchmark::State& state, LoggingMode mode) {
    Bench::ScopedNullLogging logging(mode, true);
    LogRateLimiter limiter;
    const std::string key = "/home/user/.cache/program/QLXMobileAnalytics.sqlite";
    const std::string text = "identifier";
    int i = 0;
    limiter.Warning(key, "Bench", "value %s of %s", i++, text);
    for (auto _ : state) {
        limiter.Warning(key, "Bench", "value %s of %s", i++, text);
    }
}
BENCHMARK_CAPTURE(BM_RateLimitedWarning, WarningsOff, LoggingMode::ERROR_LOG);
BENCHMARK_CAPTURE(BM_RateLimitedWarning, RepeatFilteredToDebug, LoggingMode::WARNING_LOG);

BENCHMARK_MAIN();

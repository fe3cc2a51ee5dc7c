// Cost of raising an SdkError with QRM_THROW and catching it, next to the
// same raise with no system-info service installed (no stack trace at all) in
// the same run. With the native service installed a raise captures the
// frames; they are symbolized only when the error is printed, which the
// printed case shows, and the symbolized-at-raise case shows what a raise
// cost when the trace was made text at once.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/util/SdkError.h"
#include "platform/services/systeminfo/NativeSystemInfoService.h"

using namespace QuorvaneRarodezirMobile;

namespace {

enum class TraceSource { NONE, NATIVE };

void InstallSystemInfo(TraceSource source) {
    SystemInfoServiceInterface::SetCurrentService(
        source == TraceSource::NATIVE ? CreateNativeSystemInfoService() : nullptr);
}

__attribute__((noinline)) void RaiseBenchError() {
    QRM_THROW("bench.error", "raised for the benchmark");
}

// The raise as it was made before: the trace symbolized at once.
__attribute__((noinline)) void RaiseBenchErrorSymbolized() {
    throw SdkError("bench.error", "raised for the benchmark",
                   DebugInfo(__FILE__, __LINE__, GetCurrentDebugInfoPrivate::GetCurrentStackTrace()));
}

}  // namespace

// One raise and catch per iteration; the error is dropped unprinted.
static void BM_RaiseAndCatch(benchmark::State& state, TraceSource source, void (*raise)()) {
    InstallSystemInfo(source);
    for (auto _ : state) {
        try {
            raise();
        } catch (const SdkError& error) {
            benchmark::DoNotOptimize(&error);
        }
    }
    InstallSystemInfo(TraceSource::NONE);
}
BENCHMARK_CAPTURE(BM_RaiseAndCatch, WithoutSystemInfoService, TraceSource::NONE, RaiseBenchError);
BENCHMARK_CAPTURE(BM_RaiseAndCatch, NativeSystemInfoService, TraceSource::NATIVE, RaiseBenchError);
BENCHMARK_CAPTURE(BM_RaiseAndCatch, SymbolizedAtOnce, TraceSource::NATIVE, RaiseBenchErrorSymbolized);

// The same, and the caught error printed (its trace symbolized).
static void BM_RaiseCatchAndPrint(benchmark::State& state) {
    InstallSystemInfo(TraceSource::NATIVE);
    for (auto _ : state) {
        try {
            RaiseBenchError();
        } catch (const SdkError& error) {
            std::string text = error.ToString();
            benchmark::DoNotOptimize(text);
        }
    }
    InstallSystemInfo(TraceSource::NONE);
}
BENCHMARK(BM_RaiseCatchAndPrint);

BENCHMARK_MAIN();

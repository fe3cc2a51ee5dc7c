// Cost of the formatter: a typical log-line format with a few directives and
// arguments of different kinds, and a literal-only format for comparison.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "mobilecore/util/StringUtils.h"

using QuorvaneRarodezirMobile::StringUtils;

static void BM_FormatStringLiteralOnly(benchmark::State& state) {
    for (auto _ : state) {
        // DoNotOptimize keeps the otherwise unused string, so the call that builds it stays in the
        // measured loop.
        benchmark::DoNotOptimize(StringUtils::FormatString("Hit queue is offline, nothing to send"));
    }
}
BENCHMARK(BM_FormatStringLiteralOnly);

static void BM_FormatStringFewDirectives(benchmark::State& state) {
    const std::string name = "com.example.eventhub";
    // Grows by one per iteration, so the text differs each time (#0, #1, #2) and its number gains
    // digits as the run goes on.
    int64_t number = 0;
    for (auto _ : state) {
        // Five arguments meet five directives in order; true and 1.25 go to %s although neither is
        // a string, and %% takes no argument.
        benchmark::DoNotOptimize(StringUtils::FormatString("Module %s processed event #%d (%s) in %s ms, %d%% done",
                                                           name, number++, true, 1.25, 50));
    }
}
BENCHMARK(BM_FormatStringFewDirectives);

static void BM_FormatStringCollection(benchmark::State& state) {
    // Built outside the loop, so only the formatting is timed.
    const std::map<std::string, std::string> data{{"action", "start"}, {"page", "home"}, {"user", "42"}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(StringUtils::FormatString("Dispatching data %s", data));
    }
}
BENCHMARK(BM_FormatStringCollection);

BENCHMARK_MAIN();

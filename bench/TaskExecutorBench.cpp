// Tasks per second through a TaskExecutor with 1 and 8 workers, beside a
// minimal queue (one mutex, one condition variable, a deque of functions) with
// the same number of workers as the floor. Each iteration queues a batch of
// tiny tasks from one producer and waits until the last has run.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "BenchQueues.h"
#include "mobilecore/util/TaskExecutor.h"

namespace {

using QuorvaneRarodezirMobile::TaskExecutor;
using QuorvaneRarodezirMobile::Bench::BatchLatch;
using QuorvaneRarodezirMobile::Bench::MinimalQueue;

constexpr int kBatch = 10000;

void BM_TaskExecutor(benchmark::State& state) {
    auto executor = TaskExecutor::Create(static_cast<std::uint32_t>(state.range(0)));
    BatchLatch latch;
    for (auto _ : state) {
        latch.Reset(kBatch);
        for (int i = 0; i < kBatch; ++i) {
            executor->AddTask([&latch] { latch.CountDown(); });
        }
        latch.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (!executor->Dispose(TaskExecutor::MAX_DISPOSE_WAIT)) {
        state.SkipWithError("executor did not stop");
    }
}

void BM_MinimalQueue(benchmark::State& state) {
    MinimalQueue queue(static_cast<int>(state.range(0)));
    BatchLatch latch;
    for (auto _ : state) {
        latch.Reset(kBatch);
        for (int i = 0; i < kBatch; ++i) {
            queue.Add([&latch] { latch.CountDown(); });
        }
        latch.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_MinimalQueue)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TaskExecutor)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

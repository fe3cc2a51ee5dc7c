// The event hub under load, beside the floor of its design.
//
// Floor: what any hub of this shape costs with no hub code at all. Each event
// is handed to one thread (the main executor's part); with modules, that thread
// then hands one call per module to a pool of 8 threads and waits until all
// have run (the listener pass and its join) before it takes the next event.
//
// Hub: the same events through EventHub::Create's hub with trivial modules
// (a wildcard listener that does nothing) and one counting module whose
// wildcard listener counts the batch down. Also the latency from Dispatch to a
// listener's Hear and to the module's own task, rules that never fire, a
// one-time-listener round trip and shared-state reads.
//
// Arguments: BM_FloorHandOff/<producers>; BM_FloorFanOut and BM_Hub take
// <trivial modules>/<producers>, each with one counting call or module more.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchNullLogging.h"
#include "BenchPlatformServices.h"
#include "BenchQueues.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/core/ModuleEventListener.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RuleConditions.h"
#include "platform/services/json/NativeJsonUtilityService.h"

namespace {

using namespace QuorvaneRarodezirMobile;
using Bench::BatchLatch;
using Bench::MinimalQueue;

constexpr int kBatch = 1000;
constexpr int kPoolThreads = 8;

std::shared_ptr<Event> MakeEvent(int i) {
    auto data = std::make_shared<EventData>();
    data->PutInteger("i", i);
    return EventBuilder("Bench Event", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT)
        .SetData(data)
        .Build();
}

std::vector<std::shared_ptr<Event>> MakeEvents() {
    std::vector<std::shared_ptr<Event>> events;
    events.reserve(kBatch);
    for (int i = 0; i < kBatch; ++i) {
        events.push_back(MakeEvent(i));
    }
    return events;
}

// Dispatches the batch from `producers` threads kept for the whole benchmark
// (the caller's thread when 1), each its own share, interleaved by the
// scheduler. Returns once every share was dispatched.
class Producers {
public:
    explicit Producers(int count) : count_(count), threads_(count > 1 ? count : 0) {}

    void Produce(const std::vector<std::shared_ptr<Event>>& events,
                 const std::function<void(const std::shared_ptr<Event>&)>& dispatch) {
        if (count_ <= 1) {
            for (const auto& event : events) {
                dispatch(event);
            }
            return;
        }
        BatchLatch shares;
        shares.Reset(count_);
        for (int p = 0; p < count_; ++p) {
            threads_.Add([&, p] {
                for (size_t i = static_cast<size_t>(p); i < events.size(); i += static_cast<size_t>(count_)) {
                    dispatch(events[i]);
                }
                shares.CountDown();
            });
        }
        shares.Wait();
    }

private:
    const int count_;
    MinimalQueue threads_;
};

// The floor: one thread takes each event; with `calls` > 0 it hands that many
// calls to the pool and waits for them all, the first call counting the event.
class FloorPipeline {
public:
    FloorPipeline(int calls, BatchLatch& latch) : calls_(calls), latch_(latch), pool_(kPoolThreads), main_(1) {}

    void Dispatch(const std::shared_ptr<Event>& event) {
        main_.Add([this, event] { DoEvent(event); });
    }

private:
    void DoEvent(const std::shared_ptr<Event>& event) {
        if (calls_ == 0) {
            Hear(event);
            return;
        }
        int done = 0;
        for (int i = 0; i < calls_; ++i) {
            pool_.Add([this, event, i, &done] {
                if (i == 0) {
                    Hear(event);
                }
                std::lock_guard<std::mutex> lock(pass_mutex_);
                ++done;
                pass_condition_.notify_all();
            });
        }
        std::unique_lock<std::mutex> lock(pass_mutex_);
        pass_condition_.wait(lock, [&] { return done == calls_; });
    }

    void Hear(const std::shared_ptr<Event>& event) {
        benchmark::DoNotOptimize(event->GetEventNumber());
        latch_.CountDown();
    }

    const int calls_;
    BatchLatch& latch_;
    std::mutex pass_mutex_;
    std::condition_variable pass_condition_;
    // Declared last, the pool first: the main thread stops first, after its
    // last pass has joined (the pool still runs), then the pool.
    MinimalQueue pool_;
    MinimalQueue main_;
};

void RunFloor(benchmark::State& state, int calls, int producers) {
    const auto events = MakeEvents();
    BatchLatch latch;
    FloorPipeline floor(calls, latch);
    Producers producer_threads(producers);
    for (auto _ : state) {
        latch.Reset(kBatch);
        producer_threads.Produce(events, [&](const std::shared_ptr<Event>& event) { floor.Dispatch(event); });
        latch.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_FloorHandOff(benchmark::State& state) {
    RunFloor(state, 0, static_cast<int>(state.range(0)));
}

void BM_FloorFanOut(benchmark::State& state) {
    RunFloor(state, static_cast<int>(state.range(0)) + 1, static_cast<int>(state.range(1)));
}


// ---------------------------------------------------------------------------
// The hub.

bool IsBenchEvent(const std::shared_ptr<Event>& event) {
    return event->GetEventType() == EventType::GENERIC_TRACK && event->GetEventSource() == EventSource::REQUEST_CONTENT;
}

// A module whose wildcard listener hears every event and does nothing.
class TrivialModule : public Module {
public:
    explicit TrivialModule(const std::string& name) : Module(name) {}
    std::string GetSharedStateName() override { return GetModuleName(); }

protected:
    void OnRegistered() override { RegisterWildCardListener<Listener>(); }

private:
    class Listener : public ModuleEventListener<TrivialModule> {
    public:
        void Hear(const std::shared_ptr<Event>& event) override { benchmark::DoNotOptimize(event.get()); }
    };
};

// Counts each benchmark event down on its wildcard listener.
class CountingModule : public Module {
public:
    explicit CountingModule(BatchLatch& latch) : Module("Counting"), latch_(latch) {}
    std::string GetSharedStateName() override { return GetModuleName(); }

protected:
    void OnRegistered() override { RegisterWildCardListener<Listener>(); }

private:
    class Listener : public ModuleEventListener<CountingModule> {
    public:
        void Hear(const std::shared_ptr<Event>& event) override {
            if (IsBenchEvent(event)) {
                if (auto module = GetParentModule()) {
                    module->latch_.CountDown();
                }
            }
        }
    };

    BatchLatch& latch_;
};

// Notes when its wildcard listener hears a benchmark event and when the task
// it queues for it runs on the module's own thread, as a real module would.
class LatencyModule : public Module {
public:
    using Clock = std::chrono::steady_clock;

    LatencyModule() : Module("Latency") {}
    std::string GetSharedStateName() override { return GetModuleName(); }

    // Waits until the task of the last event ran; returns the two times.
    std::pair<Clock::time_point, Clock::time_point> WaitForTask() {
        std::unique_lock<std::mutex> lock(mutex_);
        condition_.wait(lock, [this] { return task_ran_; });
        task_ran_ = false;
        return {heard_, task_};
    }

protected:
    void OnRegistered() override { RegisterWildCardListener<Listener>(); }

private:
    class Listener : public ModuleEventListener<LatencyModule> {
    public:
        void Hear(const std::shared_ptr<Event>& event) override {
            auto module = GetParentModule();
            if (!module || !IsBenchEvent(event)) {
                return;
            }
            const auto heard = Clock::now();
            module->AddTaskToQueue("bench", [module, heard] {
                const auto ran = Clock::now();
                std::lock_guard<std::mutex> lock(module->mutex_);
                module->heard_ = heard;
                module->task_ = ran;
                module->task_ran_ = true;
                module->condition_.notify_all();
            });
        }
    };

    std::mutex mutex_;
    std::condition_variable condition_;
    Clock::time_point heard_;  // guarded by mutex_
    Clock::time_point task_;   // guarded by mutex_
    bool task_ran_ = false;    // guarded by mutex_
};

// Answers each request event (generic data, request content) from its own
// thread with a response carrying the request's response pair id.
class ResponderModule : public Module {
public:
    ResponderModule() : Module("Responder") {}
    std::string GetSharedStateName() override { return GetModuleName(); }
    void SetHub(const std::shared_ptr<EventHub>& hub) { hub_ = hub; }

protected:
    void OnRegistered() override {
        RegisterListener<Listener>(EventType::GENERIC_DATA, EventSource::REQUEST_CONTENT);
    }

private:
    class Listener : public ModuleEventListener<ResponderModule> {
    public:
        void Hear(const std::shared_ptr<Event>& event) override {
            auto module = GetParentModule();
            if (!module) {
                return;
            }
            const std::string pair_id = event->GetResponsePairID();
            module->AddTaskToQueue("respond", [module, pair_id] {
                if (auto hub = module->hub_.lock()) {
                    hub->Dispatch(EventBuilder("Bench Response", EventType::GENERIC_DATA, EventSource::RESPONSE_CONTENT)
                                      .SetPairID(pair_id)
                                      .Build());
                }
            });
        }
    };

    std::weak_ptr<EventHub> hub_;
};

// Registers `count` rules on `module` whose single matcher ("i" equals -1)
// never holds for a benchmark event, built from rules JSON as a downloaded
// bundle's would be.
void RegisterRulesThatNeverFire(const std::shared_ptr<Module>& module, int count) {
    NativeJsonUtilityService json;
    const auto condition = json.CreateJsonObject(
        R"({"type":"matcher","definition":{"key":"i","matcher":"eq","values":[-1]}})");
    const std::vector<std::shared_ptr<Event>> consequences{
        EventBuilder("Bench Consequence", EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT).Build()};
    for (int i = 0; i < count; ++i) {
        module->RegisterRule(std::make_shared<Rule>(RuleCondition::RuleConditionFromJson(condition), consequences));
    }
}

// A hub with the given modules first and `trivial` trivial modules after them,
// started (boot event processed, every module's listeners registered).
class BenchHub {
public:
    BenchHub(const std::vector<std::shared_ptr<Module>>& modules, int trivial)
        : hub_(EventHub::Create("Bench", std::make_shared<Bench::PlatformServices>(
                  Bench::PlatformServices::Given{std::make_shared<NativeJsonUtilityService>(), nullptr, nullptr}))) {
        for (const auto& module : modules) {
            hub_->RegisterModule(module);
        }
        for (int i = 0; i < trivial; ++i) {
            hub_->RegisterModule(std::make_shared<TrivialModule>("Trivial" + std::to_string(i)));
        }
        BatchLatch started;
        started.Reset(1);
        hub_->FinishModulesRegistration([&started] { started.CountDown(); });
        started.Wait();
    }
    BenchHub(const BenchHub&) = delete;
    BenchHub& operator=(const BenchHub&) = delete;

    const std::shared_ptr<EventHub>& Get() const { return hub_; }

    // Disposes the hub and reports a disposal that did not finish in time.
    void Stop(benchmark::State& state) {
        if (!hub_->Dispose(std::chrono::milliseconds(10000))) {
            state.SkipWithError("hub did not stop");
        }
    }

private:
    std::shared_ptr<EventHub> hub_;
};

// Events per second through the hub: `trivial` trivial modules beside the
// counting one, `rules` rules that never fire.
void RunHub(benchmark::State& state, int trivial, int producers, int rules) {
    const auto events = MakeEvents();
    BatchLatch latch;
    auto counting = std::make_shared<CountingModule>(latch);
    BenchHub hub({counting}, trivial);
    RegisterRulesThatNeverFire(counting, rules);
    Producers producer_threads(producers);
    for (auto _ : state) {
        latch.Reset(kBatch);
        producer_threads.Produce(events, [&](const std::shared_ptr<Event>& event) { hub.Get()->Dispatch(event); });
        latch.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    hub.Stop(state);
}

void BM_Hub(benchmark::State& state) {
    RunHub(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 0);
}

// 8 modules (the counting one and 7 trivial), one producer, `rules` rules.
void BM_HubRules(benchmark::State& state) {
    RunHub(state, 7, 1, static_cast<int>(state.range(0)));
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// One event at a time through 8 modules (the latency module and 7 trivial) and
// `rules` rules that never fire: microseconds from Dispatch to the listener's
// Hear and to the module's own task, p50 and p99 over all iterations.
void BM_HubLatency(benchmark::State& state) {
    auto module = std::make_shared<LatencyModule>();
    BenchHub hub({module}, 7);
    RegisterRulesThatNeverFire(module, static_cast<int>(state.range(0)));
    const auto event = MakeEvent(0);
    std::vector<double> to_hear;
    std::vector<double> to_task;
    for (auto _ : state) {
        const auto start = LatencyModule::Clock::now();
        hub.Get()->Dispatch(event);
        const auto times = module->WaitForTask();
        to_hear.push_back(std::chrono::duration<double, std::micro>(times.first - start).count());
        to_task.push_back(std::chrono::duration<double, std::micro>(times.second - start).count());
    }
    state.counters["hear_p50_us"] = Percentile(to_hear, 0.50);
    state.counters["hear_p99_us"] = Percentile(to_hear, 0.99);
    state.counters["task_p50_us"] = Percentile(to_task, 0.50);
    state.counters["task_p99_us"] = Percentile(to_task, 0.99);
    hub.Stop(state);
}

// A one-time listener registered, the request dispatched, answered from the
// responder's own thread, and the callback called: one round trip per
// iteration, with 7 trivial modules beside the responder.
void BM_HubOneTimeRoundTrip(benchmark::State& state) {
    auto responder = std::make_shared<ResponderModule>();
    BenchHub hub({responder}, 7);
    responder->SetHub(hub.Get());
    int64_t round = 0;
    for (auto _ : state) {
        const std::string pair_id = "bench-" + std::to_string(round++);
        BatchLatch answered;
        answered.Reset(1);
        hub.Get()->RegisterOneTimeListener(pair_id, [&answered](const std::shared_ptr<Event>&) { answered.CountDown(); });
        hub.Get()->Dispatch(EventBuilder("Bench Request", EventType::GENERIC_DATA, EventSource::REQUEST_CONTENT)
                                .SetResponsePairID(pair_id)
                                .Build());
        answered.Wait();
    }
    hub.Stop(state);
}

// GetSharedEventState of a state holding `versions` versions (0, 2, 4, ...),
// read by another module for an event in the middle of them and for the newest.
// With `circular` 1 the owner has read the reader's state first, so every read
// closes a circle, as the kit's modules do once the configuration has answered
// an all-identities request; the kit's log level (warning) and a logging
// service that drops the formatted line are installed for both kinds.
void BM_HubGetSharedEventState(benchmark::State& state) {
    const int versions = static_cast<int>(state.range(0));
    const bool circular = state.range(1) != 0;
    Bench::ScopedNullLogging logging(LoggingMode::WARNING_LOG, true);
    // Lower-case names: the circle is found on the names exactly as read.
    auto owner = std::make_shared<TrivialModule>("owner");
    auto reader = std::make_shared<TrivialModule>("reader");
    BenchHub hub({owner, reader}, 0);
    if (circular) {
        hub.Get()->GetSharedEventState("reader", nullptr, owner);
    }
    for (int v = 0; v < versions; ++v) {
        auto data = std::make_shared<EventData>();
        data->PutInteger("version", v);
        hub.Get()->CreateSharedState(owner, 2 * v, data);
    }
    auto middle = MakeEvent(0);
    EventHub::CallEventSetEventNumber(middle, versions - 1);  // between two versions: the older one is read
    const std::shared_ptr<Event> newest;
    for (auto _ : state) {
        benchmark::DoNotOptimize(hub.Get()->GetSharedEventState("owner", middle, reader));
        benchmark::DoNotOptimize(hub.Get()->GetSharedEventState("owner", newest, reader));
    }
    state.SetItemsProcessed(state.iterations() * 2);
    hub.Stop(state);
}

void ModulesAndProducers(benchmark::internal::Benchmark* bench) {
    for (int producers : {1, 4}) {
        for (int modules : {0, 1, 8, 16}) {
            bench->Args({modules, producers});
        }
    }
}

// One rule that holds for every benchmark event, with one consequence whose
// data holds a URL of three tokens, through 8 modules (the counting one and 7
// trivial), one producer: the counting module hears each event and its
// consequence. Items are the events dispatched.
void BM_HubOneFiringRule(benchmark::State& state) {
    const auto events = MakeEvents();
    BatchLatch latch;
    auto counting = std::make_shared<CountingModule>(latch);
    BenchHub hub({counting}, 7);
    NativeJsonUtilityService json;
    auto data = std::make_shared<EventData>();
    data->PutString("url", "https://127.0.0.1/p?i={%i%}&type={%urlenc(~type)%}&ts={%~timestampu%}");
    counting->RegisterRule(std::make_shared<Rule>(
        RuleCondition::RuleConditionFromJson(json.CreateJsonObject(
            R"({"type":"matcher","definition":{"key":"i","matcher":"ex","values":[]}})")),
        std::vector<std::shared_ptr<Event>>{
            EventBuilder("Bench Consequence", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT)
                .SetData(data)
                .Build()}));
    for (auto _ : state) {
        latch.Reset(2 * kBatch);
        for (const auto& event : events) {
            hub.Get()->Dispatch(event);
        }
        latch.Wait();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    hub.Stop(state);
}
BENCHMARK(BM_HubOneFiringRule)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FloorHandOff)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorFanOut)->Apply(ModulesAndProducers)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Hub)->Apply(ModulesAndProducers)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HubRules)->Arg(0)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HubLatency)->Arg(0)->Arg(10)->Arg(100)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HubOneTimeRoundTrip)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HubGetSharedEventState)
    ->ArgsProduct({{1, 100, 10000}, {0, 1}})
    ->ArgNames({"versions", "circular"})
    ->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();

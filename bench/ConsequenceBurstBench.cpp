// Bursts of tracked actions through the whole kit (real platform services, a
// configuration and a rules bundle served by the tests' local HTTPS server),
// tracked in a loop as an application does, far faster than the hub handles
// them: each action's consequences wait behind the actions queued before it.
//
// - BM_ConsequenceBurst/<shape>: <shape> 0, the floor: 5,000 actions that no
//   rule answers; 1: 5,000 actions, one rule answering each; 2: 1,000
//   actions, eight rules answering each; 3: 560 actions through 500 ordinary
//   rules (tests/support/OrdinaryRules.h, postbacks that are only counted);
//   4: 2,180 actions through 2,000 ordinary rules; 5: 6,000 actions, one
//   rule each whose postback the signal extension sends to the server; 6:
//   20 actions through one rule that holds on every event (a "~foo" "nx"),
//   its own consequences' included; 7: 2,000 actions, one rule each whose
//   postback's body reads 3,000 shared states ("{%~state.a0/k%}" ...).
//   Counters: "heard", the consequence events a module heard; "refused",
//   the lines that named a consequence not dispatched (debug lines
//   included); "delivered", the postbacks the server answered (shape 5);
//   "growth_<n>_MiB", the resident size after malloc_trim once the hub had
//   handled <n> actions (the burst still in flight), against before the
//   first; "peak_MiB", the growth of the peak resident size over the burst;
//   "peak_rss_MiB", the peak resident size of the process at the end;
//   "seconds", from the first action to the last consequence heard.
//
// - BM_ConsequenceHeldCost/<held>: what a consequence the rules engine holds
//   really takes, against what the engine counts it at. <held> 1: built
//   postbacks (an id, a type and a detail of a URL and a text, as rules
//   write them) kept until the engine refuses the next one; 0: triggered
//   consequences waiting to be built, kept likewise. Counters: "counted_B",
//   the engine's limit over the consequences it took; "real_B", the growth of
//   the resident size (after malloc_trim) over them.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "BenchKitCounter.h"
#include "BenchProcessStatus.h"
#include "BenchTempFolder.h"
#include "mobilecore/core/Core.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/platformShim/LoggingServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/Variant.h"
#include "platform/KitScenario.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RuleConditions.h"
#include "mobilecore/rulesengine/RulesEngine.h"
#include "platform/services/PlatformServices.h"
#include "platform/services/json/NativeJsonObject.h"
#include "signal/SignalPublicApi.h"
#include "support/FakeLoggingService.h"
#include "support/FakeEventHub.h"
#include "support/FakePlatformServices.h"
#include "support/OrdinaryRules.h"
#include "support/TestHttpsServer.h"
#include "support/WaitFor.h"
#include "support/ZipWriter.h"

namespace QuorvaneRarodezirMobile {
namespace {

int64_t BurstRetainedKib() {
    malloc_trim(0);
    return BenchProcessStatus::Kib("VmRSS");
}

// A rule answering the action "buy" with one postback to `url`.
std::string BuyRule(const std::string& id, const std::string& url) {
    return R"({"condition":{"type":"matcher","definition":{"key":"action","matcher":"eq","values":["buy"]}},)"
           R"("consequences":[{"id":")" +
           id + R"(","type":"pb","detail":{"templateurl":")" + url + R"("}}]})";
}

struct BurstShape {
    int actions;
    // The "rules.json" given the server's base URL.
    std::function<std::string(const std::string&)> rules;
    // The tracked actions' data, by number; "buy" by default.
    std::function<std::shared_ptr<EventData>(int)> action;
    bool signal;
};

std::shared_ptr<EventData> Buy(int i) {
    auto data = std::make_shared<EventData>();
    data->PutString("action", "buy");
    data->PutVariantMap("contextdata", {{"n", Variant::FromString(std::to_string(i))}});
    return data;
}

std::string RulesOf(int count, const std::string& base) {
    std::string rules;
    for (int r = 0; r < count; ++r) {
        rules += (r == 0 ? "" : ",") + BuyRule("p" + std::to_string(r), base + "/pb/" + std::to_string(r) +
                                                                            "?n={%contextdata.n%}");
    }
    return R"({"rules":[)" + rules + "]}";
}

// Ordinary rules and the actions that go through them: each action's
// "action", "contextdata.page" and "contextdata.url" are values of the set.
BurstShape Ordinary(size_t rules, int actions) {
    Testing::OrdinaryRules generator(7);
    const auto matchers = std::make_shared<std::vector<Testing::OrdinaryRules::Matcher>>(generator.Rules(rules));
    const auto values =
        std::make_shared<std::vector<std::string>>(generator.Values(*matchers, static_cast<size_t>(actions) * 3));
    return {actions, [matchers](const std::string&) { return Testing::OrdinaryRules::RulesFile(*matchers); },
            [values](int i) {
                auto data = std::make_shared<EventData>();
                const size_t at = static_cast<size_t>(i) * 3;
                data->PutString("action", (*values)[at]);
                data->PutVariantMap("contextdata", {{"page", Variant::FromString((*values)[at + 1])},
                                                    {"url", Variant::FromString((*values)[at + 2])}});
                return data;
            },
            false};
}

BurstShape ShapeOf(int shape) {
    switch (shape) {
        case 0:
            return {5000, [](const std::string& base) {
                        std::string rules = RulesOf(1, base);
                        return rules.replace(rules.find("[\"buy\"]"), 7, "[\"never\"]");
                    },
                    Buy, false};
        case 1:
            return {5000, [](const std::string& base) { return RulesOf(1, base); }, Buy, false};
        case 2:
            return {1000, [](const std::string& base) { return RulesOf(8, base); }, Buy, false};
        case 3:
            return Ordinary(500, 560);
        case 4:
            return Ordinary(2000, 2180);
        case 5:
            return {6000, [](const std::string& base) { return RulesOf(1, base); }, Buy, true};
        case 6:
            // A rule that holds on every event, its own consequences' too.
            return {20, [](const std::string& base) {
                        return R"({"rules":[{"condition":{"type":"matcher","definition":{"key":"~foo",)"
                               R"("matcher":"nx","values":[]}},"consequences":[{"id":"all","type":"pb",)"
                               R"("detail":{"templateurl":")" +
                               base + R"(/pb/all"}}]}]})";
                    },
                    Buy, false};
        default:
            // One rule whose postback reads 3,000 shared states.
            return {2000, [](const std::string& base) {
                        std::string body;
                        for (int i = 0; i < 3000; ++i) {
                            body += "{%~state.a" + std::to_string(i) + "/k%}";
                        }
                        std::string rules = RulesOf(1, base);
                        return rules.replace(rules.find(R"("}}]})"), 0, R"(","templatebody":")" + body);
                    },
                    Buy, false};
    }
}

void BM_ConsequenceBurst(benchmark::State& state) {
    const BurstShape shape = ShapeOf(static_cast<int>(state.range(0)));
    Testing::TestHttpsServer::Options options;
    options.record_requests = false;
    Testing::TestHttpsServer server(options);
    auto delivered = std::make_shared<std::atomic<int64_t>>(0);
    server.SetHandler("/pb*", [delivered](const Testing::TestHttpsServer::Request&) {
        ++*delivered;
        return Testing::TestHttpsServer::Reply{200, {}, ""};
    });
    server.Start();
    Testing::ZipWriter zip;
    zip.AddDeflated("rules.json", shape.rules(server.Url("")));
    server.SetReply("/rules.zip", {200, {}, zip.Bytes()});
    server.SetReply("/burst.json",
                    {200, {}, R"({"global.privacy": "optedin", "rules.url": ")" + server.Url("/rules.zip") + "\"}"});

    BenchTempFolder folder;
    for (const char* sub : {"/cache", "/preferences", "/application"}) {
        std::filesystem::create_directories(folder.Path() + sub);
    }
    Testing::KitScenario::PointSettingsAt(folder.Path() + "/cache", folder.Path() + "/preferences",
                                          folder.Path() + "/application",
                                          "127.0.0.1:" + std::to_string(server.Port()), server.CaFile());

    auto core = Core::Create(CreateNativePlatformServices(), nullptr);
    // Counts the lines that name a consequence not dispatched, and keeps none.
    auto logging = std::make_shared<Testing::FakeLoggingService>();
    logging->Filter(
        [](const Testing::FakeLoggingService::Line& line) {
            return line.message.find("not dispatched") != std::string::npos;
        },
        false);
    Log::SetLoggingService(logging);
    Log::SetLogLevel(LoggingMode::DEBUG_LOG);
    EventHub::SetDiagnosticsClock(EventHub::DiagnosticsClock());
    if (shape.signal) {
        SignalPublicApi::Create(core->event_hub, core->platform_services)->RegisterSignal();
    }
    auto counter = std::make_shared<Bench::KitCounter>();
    core->event_hub->RegisterModule(counter);
    core->Start(nullptr);
    core->ConfigureWithAppId("burst");
    double growth_mib[3] = {0, 0, 0};
    double peak_mib = 0;
    double seconds = 0;
    int64_t heard = 0;
    for (auto _ : state) {
        if (!counter->WaitForRules()) {
            state.SkipWithError("the rules were not loaded");
            break;
        }
        std::vector<std::shared_ptr<EventData>> actions;
        for (int i = 0; i < shape.actions; ++i) {
            actions.push_back(shape.action(i));
        }
        const int64_t before_kib = BurstRetainedKib();
        const BenchProcessStatus::PeakGrowth peak;
        const auto start = std::chrono::steady_clock::now();
        for (auto& data : actions) {
            core->Track(data);
        }
        actions.clear();
        const int marks[3] = {100, 500, 1000};
        for (int m = 0; m < 3; ++m) {
            const int64_t mark = std::min<int64_t>(marks[m], shape.actions);
            counter->WaitUntil([&] { return counter->tracked >= mark; }, std::chrono::seconds(300));
            growth_mib[m] = static_cast<double>(BurstRetainedKib() - before_kib) / 1024.0;
        }
        // Done once the hub has handled every action and no consequence has
        // come for two seconds.
        counter->WaitUntil([&] { return counter->tracked >= shape.actions; }, std::chrono::seconds(300));
        auto last_heard_at = std::chrono::steady_clock::now();
        while (counter->WaitUntil([&] { return counter->heard != heard; }, std::chrono::seconds(2))) {
            heard = counter->Heard();
            last_heard_at = std::chrono::steady_clock::now();
        }
        seconds = std::chrono::duration<double>(last_heard_at - start).count();
        peak_mib = peak.MiB();
        // Each consequence of the postback shape is one postback.
        if (shape.signal) {
            Testing::WaitFor([&] { return delivered->load() >= heard; }, std::chrono::seconds(120));
        }
        state.SetIterationTime(seconds);
    }
    core->Dispose();
    Log::SetLoggingService(nullptr);
    core.reset();
    server.Stop();
    state.counters["heard"] = static_cast<double>(heard);
    state.counters["refused"] = static_cast<double>(logging->Matched());
    state.counters["delivered"] = static_cast<double>(delivered->load());
    state.counters["growth_100_MiB"] = growth_mib[0];
    state.counters["growth_500_MiB"] = growth_mib[1];
    state.counters["growth_1000_MiB"] = growth_mib[2];
    state.counters["peak_MiB"] = peak_mib;
    state.counters["peak_rss_MiB"] = static_cast<double>(BenchProcessStatus::Kib("VmHWM")) / 1024.0;
    state.counters["seconds"] = seconds;
}
BENCHMARK(BM_ConsequenceBurst)
    ->DenseRange(0, 7)
    ->ArgName("shape")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

class HeldCostModule : public Module {
public:
    HeldCostModule() : Module("com.bench.heldcost") {}
    std::string GetSharedStateName() override { return "com.bench.heldcost"; }
};

void BM_ConsequenceHeldCost(benchmark::State& state) {
    const bool built = state.range(0) == 1;
    auto services = std::make_shared<Testing::FakePlatformServices>();
    auto hub = Testing::FakeEventHub::Create(services);
    auto engine = std::make_shared<RulesEngine>(hub, services);
    const auto detail = Variant::FromVariantMap(
        {{"templateurl", Variant::FromString("https://collector.test/pb?a={%action%}&n={%contextdata.n%}")},
         {"templatebody", Variant::FromString("action={%action%}")}});
    const auto consequence =
        EventBuilder("Rules Event", EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT)
            .SetData(std::make_shared<EventData>(EventData::VariantMap{
                {"triggeredconsequence", Variant::FromVariantMap({{"id", Variant::FromString("purchase-postback")},
                                                                  {"type", Variant::FromString("pb")},
                                                                  {"detail", detail}})}}))
            .Build();
    auto condition = RuleCondition::RuleConditionFromJson(std::make_shared<NativeJsonObject>(
        R"({"type": "matcher", "definition": {"key": "action", "matcher": "eq", "values": ["buy"]}})"));
    engine->AddRule(std::make_shared<HeldCostModule>(),
                    std::make_shared<Rule>(condition, std::vector<std::shared_ptr<Event>>(16, consequence)));
    auto data = Buy(7);
    const auto event =
        EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
    Log::SetLogLevel(LoggingMode::ERROR_LOG);
    double counted = 0;
    double real = 0;
    for (auto _ : state) {
        std::vector<std::shared_ptr<Event>> held;
        std::vector<RulesEngine::ConsequenceBuild> waiting;
        const int64_t before_kib = BurstRetainedKib();
        for (size_t taken = 16; taken == 16;) {
            if (built) {
                const auto sent = engine->ProcessRules(event);
                held.insert(held.end(), sent.begin(), sent.end());
                taken = sent.size();
            } else {
                auto builds = engine->TriggerRules(event);
                taken = builds.size();
                std::move(builds.begin(), builds.end(), std::back_inserter(waiting));
            }
        }
        const double count = static_cast<double>(built ? held.size() : waiting.size());
        real = static_cast<double>(BurstRetainedKib() - before_kib) * 1024.0 / count;
        counted = static_cast<double>(built ? RulesEngine::MAX_HELD_BYTES : RulesEngine::MAX_WAITING_BYTES) / count;
        state.counters["consequences"] = count;
    }
    state.counters["counted_B"] = counted;
    state.counters["real_B"] = real;
}
BENCHMARK(BM_ConsequenceHeldCost)->DenseRange(0, 1)->ArgName("built")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace QuorvaneRarodezirMobile

BENCHMARK_MAIN();

// Rules registered and removed on one thread while passes run on another: a
// pass sees the registry as it stood when the pass began (so the number of
// rules it evaluates only grows while rules are added), and the registry that
// a change finds in use by a pass is copied, never changed under the pass.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RuleConditions.h"
#include "mobilecore/rulesengine/RuleConsequence.h"
#include "mobilecore/rulesengine/RulesEngine.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonObject.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

class RulesThreadsModule : public Module {
public:
    RulesThreadsModule() : Module("threads") {}
    std::string GetSharedStateName() override { return "com.test.threads"; }
};

std::shared_ptr<Rule> RuleOnGo() {
    static const std::shared_ptr<RuleCondition> condition =
        RuleCondition::RuleConditionFromJson(std::make_shared<NativeJsonObject>(
            R"({"type": "matcher", "definition": {"key": "action", "matcher": "eq", "values": ["go"]}})"));
    auto consequence = EventBuilder("Rules Event", EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT)
                           .SetData(std::make_shared<EventData>(RulesEngine::VariantMap{{"id", Variant::FromString("c")}}))
                           .Build();
    return std::make_shared<Rule>(condition, std::vector<std::shared_ptr<Event>>{consequence});
}

// Counts the rules that passes evaluate; holds for none.
class CountingCondition : public RuleCondition {
public:
    explicit CountingCondition(std::atomic<size_t>& evaluated) : evaluated_(evaluated) {}
    bool Evaluate(const std::shared_ptr<RuleTokenParserInterface>&, const std::shared_ptr<Event>&) const override {
        evaluated_.fetch_add(1);
        return false;
    }

private:
    std::atomic<size_t>& evaluated_;
};

// A track event whose action is "go": every rule of RuleOnGo fires on it.
std::shared_ptr<Event> TrackGo() {
    auto data = std::make_shared<EventData>();
    data->PutString("action", "go");
    return EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
}

TEST(RulesEngineThreadsTest, PassesSeeWholeSnapshotsWhileRulesAreAddedAndRemoved) {
    constexpr size_t kRules = 3000;
    constexpr int kRounds = 3;
    auto engine = std::make_shared<RulesEngine>(nullptr, nullptr);
    auto module = std::make_shared<RulesThreadsModule>();
    const std::shared_ptr<Event> event = TrackGo();
    // Only the passing thread evaluates, and it counts each pass's rules.
    std::atomic<size_t> evaluated{0};
    const auto rules_of_a_pass = [&] {
        evaluated.store(0);
        engine->ProcessRules(event);
        return evaluated.load();
    };
    const auto condition = std::make_shared<CountingCondition>(evaluated);
    std::vector<std::shared_ptr<Rule>> rules;
    for (size_t i = 0; i < kRules; ++i) {
        rules.push_back(std::make_shared<Rule>(condition, RuleOnGo()->GetConsequenceEvents()));
    }

    std::atomic<bool> done{false};
    std::atomic<size_t> passes{0};
    std::atomic<bool> shrank_while_adding{false};
    std::atomic<int> round{0};
    std::thread passer([&] {
        size_t last = 0;
        int last_round = 0;
        while (!done.load()) {
            const int round_before = round.load();
            const size_t seen = rules_of_a_pass();
            // Within one round of additions (an even round: its removal is
            // over) the count never falls back.
            if (round_before % 2 == 0 && round_before == last_round && round.load() == round_before &&
                seen < last) {
                shrank_while_adding.store(true);
            }
            last = seen;
            last_round = round_before;
            passes.fetch_add(1);
        }
    });
    for (int r = 0; r < kRounds; ++r) {
        // The round moves on before the removal and again after it: a pass
        // that began before the removal ended (an odd round), and saw the
        // rules before it, is not taken for one that shrank within a round.
        round.fetch_add(1);
        engine->RemoveRulesForModule(module);
        round.fetch_add(1);
        for (const auto& rule : rules) {
            engine->AddRule(module, rule);
        }
        // At least one pass after the round, so that passes overlap the additions.
        const size_t before = passes.load();
        ASSERT_TRUE(Testing::WaitFor([&] { return passes.load() > before; }));
    }
    done.store(true);
    passer.join();
    EXPECT_FALSE(shrank_while_adding.load());
    EXPECT_EQ(rules_of_a_pass(), kRules);
}

// A module's rule set replaced again and again (a rules bundle reloaded) while
// passes run: every pass meets the old set or the new one, whole, never none.
TEST(RulesEngineThreadsTest, PassesSeeAWholeSetWhileAModulesRulesAreReplaced) {
    constexpr int kReplacements = 2000;
    auto engine = std::make_shared<RulesEngine>(nullptr, nullptr);
    auto module = std::make_shared<RulesThreadsModule>();
    const std::shared_ptr<Event> event = TrackGo();
    const std::vector<std::shared_ptr<Rule>> two_rules{RuleOnGo(), RuleOnGo()};
    engine->ReplaceRulesForModule(module, two_rules);

    std::atomic<bool> done{false};
    std::atomic<size_t> passes{0};
    std::atomic<size_t> partial_passes{0};
    std::thread passer([&] {
        while (!done.load()) {
            if (engine->ProcessRules(event).size() != two_rules.size()) {
                partial_passes.fetch_add(1);
            }
            passes.fetch_add(1);
        }
    });
    for (int i = 0; i < kReplacements; ++i) {
        engine->ReplaceRulesForModule(module, {RuleOnGo(), RuleOnGo()});
        if (i % 100 == 0) {
            // Passes overlap the replacements.
            const size_t before = passes.load();
            ASSERT_TRUE(Testing::WaitFor([&] { return passes.load() > before; }));
        }
    }
    done.store(true);
    passer.join();
    EXPECT_EQ(partial_passes.load(), 0u);
}

// The rule of one element of a rules file, built as a rules load builds it:
// every call makes a new rule.
std::shared_ptr<Rule> RuleReadFromJson(const std::string& condition, const std::string& consequence) {
    const auto read = RuleConsequence::ConsequenceFromJson(std::make_shared<NativeJsonObject>(consequence));
    return std::make_shared<Rule>(
        RuleCondition::RuleConditionFromJson(std::make_shared<NativeJsonObject>(condition)),
        std::vector<std::shared_ptr<Event>>{
            EventBuilder("Rules Event", EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT)
                .SetData(read->GenerateEventData())
                .Build()});
}

// The rules of one of two bundles that hold the same chain: A (on the action
// "buy", or on C's consequence), B (on A's), C (on B's); the second holds
// another rule too, and the chain in another order. Read anew at each call.
std::vector<std::shared_ptr<Rule>> ChainBundle(bool second) {
    const auto on = [](const std::string& key, const std::string& value) {
        return R"({"type": "matcher", "definition": {"key": ")" + key + R"(", "matcher": "eq", "values": [")" +
               value + R"("]}})";
    };
    const auto postback = [](const std::string& id) {
        return R"({"id": ")" + id + R"(", "type": "pb", "detail": {"templateurl": "https://127.0.0.1/)" + id +
               R"(?a={%action%}"}})";
    };
    const auto a = RuleReadFromJson(R"({"type": "group", "definition": {"logic": "or", "conditions": [)" +
                                        on("action", "buy") + "," + on("triggeredconsequence.id", "c") + "]}}",
                                    postback("a"));
    const auto b = RuleReadFromJson(on("triggeredconsequence.id", "a"), postback("b"));
    const auto c = RuleReadFromJson(on("triggeredconsequence.id", "b"), postback("c"));
    if (!second) {
        return {a, b, c};
    }
    return {RuleReadFromJson(on("action", "sell"), postback("d")), c, b, a};
}

// A rules bundle reloaded while chains run (the configuration switching
// between two bundles that hold the same chain): each rule fires at most once
// along a chain, as it does without reloads, however many loads the chain
// meets. Every step of a chain meets a load of its own.
TEST(RulesEngineThreadsTest, AChainFiresEachRuleOnceWhileItsRulesAreReloaded) {
    constexpr int kChains = 40;
    for (const bool reloading : {false, true}) {
        SCOPED_TRACE(reloading ? "reloaded at every step" : "no reload");
        auto engine = std::make_shared<RulesEngine>(nullptr, nullptr);
        auto module = std::make_shared<RulesThreadsModule>();
        engine->ReplaceRulesForModule(module, ChainBundle(false));
        std::atomic<bool> done{false};
        std::atomic<uint64_t> loads{0};
        std::thread reloader([&] {
            for (uint64_t load = 1; reloading && !done.load(); ++load) {
                engine->ReplaceRulesForModule(module, ChainBundle(load % 2 == 1));
                loads.store(load);
            }
        });
        // Each chain runs as the hub runs consequences: each built when its
        // turn comes, then run through the rules in turn.
        std::map<std::string, int> fired;
        for (int chain = 0; chain < kChains; ++chain) {
            auto root = std::make_shared<EventData>();
            root->PutString("action", "buy");
            std::deque<std::shared_ptr<Event>> queue{
                EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(root).Build()};
            while (!queue.empty()) {
                if (reloading) {
                    const uint64_t before = loads.load();
                    ASSERT_TRUE(Testing::WaitFor([&] { return loads.load() > before; }));
                }
                const std::shared_ptr<Event> event = queue.front();
                queue.pop_front();
                for (const auto& build : engine->TriggerRules(event)) {
                    if (const std::shared_ptr<Event> sent = build()) {
                        fired[RuleConsequence::ConsequenceIdOf(*sent)] += 1;
                        queue.push_back(sent);
                    }
                }
            }
        }
        done.store(true);
        reloader.join();
        EXPECT_EQ((std::map<std::string, int>{{"a", kChains}, {"b", kChains}, {"c", kChains}}), fired);
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

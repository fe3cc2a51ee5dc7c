#include "mobilecore/rulesengine/RulesEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RuleConditions.h"
#include "mobilecore/rulesengine/RuleConsequence.h"
#include "mobilecore/rulesengine/RuleTokenParser.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonObject.h"
#include "support/FakeEventHub.h"
#include "support/FakePlatformServices.h"
#include "support/ScopedLogCapture.h"
#include "support/ThrownSdkError.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::FakeEventHub;
using Testing::FakePlatformServices;
using VariantMap = RulesEngine::VariantMap;

class RulesTestModule : public Module {
public:
    explicit RulesTestModule(const std::string& name) : Module(name) {}
    std::string GetSharedStateName() override { return "com.test." + GetModuleName(); }
};

// A condition that runs a hook and then answers as told; for the order of
// passes and locks.
class HookCondition : public RuleCondition {
public:
    HookCondition(std::function<bool(const std::shared_ptr<RuleTokenParserInterface>&, const std::shared_ptr<Event>&)>
                      hook)
        : hook_(std::move(hook)) {}
    bool Evaluate(const std::shared_ptr<RuleTokenParserInterface>& token_parser,
                  const std::shared_ptr<Event>& event) const override {
        return hook_(token_parser, event);
    }

private:
    std::function<bool(const std::shared_ptr<RuleTokenParserInterface>&, const std::shared_ptr<Event>&)> hook_;
};

// The condition "action" equals `value`, as the rules bundle writes it.
std::shared_ptr<RuleCondition> ActionIs(const std::string& value) {
    return RuleCondition::RuleConditionFromJson(std::make_shared<NativeJsonObject>(
        R"({"type": "matcher", "definition": {"key": "action", "matcher": "eq", "values": [")" + value + R"("]}})"));
}

std::shared_ptr<Event> Template(const std::string& name, const VariantMap& data) {
    return EventBuilder(name, EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT)
        .SetData(std::make_shared<EventData>(data))
        .Build();
}

std::shared_ptr<Event> Template(const std::string& name) {
    return Template(name, {{"id", Variant::FromString(name)}});
}

std::shared_ptr<Event> Action(const std::string& action) {
    auto data = std::make_shared<EventData>();
    data->PutString("action", action);
    data->PutVariantMap("ctx", {{"user", Variant::FromString("a b")}});
    return EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
}

std::vector<std::string> Names(const std::vector<std::shared_ptr<Event>>& events) {
    std::vector<std::string> names;
    for (const auto& event : events) {
        names.push_back(event->GetName());
    }
    return names;
}

std::string VariantText(const std::shared_ptr<Variant>& value) {
    std::string text;
    EXPECT_TRUE(value && value->GetString(text));
    return text;
}

class RulesEngineTest : public ::testing::Test {
protected:
    ~RulesEngineTest() override { hub_->Dispose(); }

    std::shared_ptr<FakePlatformServices> services_ = std::make_shared<FakePlatformServices>();
    std::shared_ptr<FakeEventHub> hub_ = FakeEventHub::Create(services_);
    std::shared_ptr<RulesEngine> engine_ = std::make_shared<RulesEngine>(hub_, services_);
    std::shared_ptr<Module> module_ = std::make_shared<RulesTestModule>("first");
    std::shared_ptr<Module> other_ = std::make_shared<RulesTestModule>("second");
};

TEST_F(RulesEngineTest, WithoutRulesNothingTriggers) {
    EXPECT_TRUE(engine_->ProcessRules(Action("buy")).empty());
}

TEST_F(RulesEngineTest, ARuleWithoutAConditionNeverTriggers) {
    engine_->AddRule(module_, std::make_shared<Rule>(nullptr, std::vector<std::shared_ptr<Event>>{Template("c")}));
    EXPECT_TRUE(engine_->ProcessRules(Action("buy")).empty());
}

TEST_F(RulesEngineTest, TriggeredConsequencesComeRuleByRuleInOrder) {
    engine_->AddRule(module_, std::make_shared<Rule>(ActionIs("buy"), std::vector<std::shared_ptr<Event>>{
                                                                          Template("r1c1"), Template("r1c2")}));
    engine_->AddRule(module_, std::make_shared<Rule>(ActionIs("view"),
                                                     std::vector<std::shared_ptr<Event>>{Template("r2c1")}));
    engine_->AddRule(module_, std::make_shared<Rule>(ActionIs("buy"),
                                                     std::vector<std::shared_ptr<Event>>{Template("r3c1")}));

    EXPECT_EQ((std::vector<std::string>{"r1c1", "r1c2", "r3c1"}), Names(engine_->ProcessRules(Action("buy"))));
    EXPECT_EQ((std::vector<std::string>{"r2c1"}), Names(engine_->ProcessRules(Action("view"))));
    EXPECT_TRUE(engine_->ProcessRules(Action("other")).empty());
}

TEST_F(RulesEngineTest, ARuleAddedTwiceTriggersTwice) {
    auto rule = std::make_shared<Rule>(ActionIs("buy"), std::vector<std::shared_ptr<Event>>{Template("c")});
    engine_->AddRule(module_, rule);
    engine_->AddRule(module_, rule);
    EXPECT_EQ((std::vector<std::string>{"c", "c"}), Names(engine_->ProcessRules(Action("buy"))));
}

TEST_F(RulesEngineTest, ModulesAreVisitedInTheOrderOfTheirIdentities) {
    engine_->AddRule(module_, std::make_shared<Rule>(ActionIs("buy"),
                                                     std::vector<std::shared_ptr<Event>>{Template("first")}));
    engine_->AddRule(other_, std::make_shared<Rule>(ActionIs("buy"),
                                                    std::vector<std::shared_ptr<Event>>{Template("second")}));
    const std::vector<std::string> expected =
        module_ < other_ ? std::vector<std::string>{"first", "second"} : std::vector<std::string>{"second", "first"};
    EXPECT_EQ(expected, Names(engine_->ProcessRules(Action("buy"))));
}

TEST_F(RulesEngineTest, RemovingAModulesRulesLeavesTheOthers) {
    engine_->RemoveRulesForModule(module_);  // has none: nothing happens
    engine_->AddRule(module_, std::make_shared<Rule>(ActionIs("buy"),
                                                     std::vector<std::shared_ptr<Event>>{Template("first")}));
    engine_->AddRule(other_, std::make_shared<Rule>(ActionIs("buy"),
                                                    std::vector<std::shared_ptr<Event>>{Template("second")}));

    engine_->RemoveRulesForModule(module_);
    EXPECT_EQ((std::vector<std::string>{"second"}), Names(engine_->ProcessRules(Action("buy"))));
    engine_->RemoveRulesForModule(other_);
    EXPECT_TRUE(engine_->ProcessRules(Action("buy")).empty());
}

TEST_F(RulesEngineTest, ReplacingAModulesRulesKeepsTheOthersAndLeavesOutInvalidRules) {
    engine_->AddRule(module_, std::make_shared<Rule>(ActionIs("buy"),
                                                     std::vector<std::shared_ptr<Event>>{Template("old")}));
    engine_->AddRule(other_, std::make_shared<Rule>(ActionIs("buy"),
                                                    std::vector<std::shared_ptr<Event>>{Template("other")}));
    const std::vector<std::shared_ptr<Rule>> replacement{
        std::make_shared<Rule>(ActionIs("buy"), std::vector<std::shared_ptr<Event>>{Template("new")}), nullptr,
        std::make_shared<Rule>(ActionIs("buy"), std::vector<std::shared_ptr<Event>>{})};
    EXPECT_EQ(2u, engine_->ReplaceRulesForModule(module_, replacement));
    const std::vector<std::string> expected =
        module_ < other_ ? std::vector<std::string>{"new", "other"} : std::vector<std::string>{"other", "new"};
    EXPECT_EQ(expected, Names(engine_->ProcessRules(Action("buy"))));
    // An empty set removes the module's rules.
    EXPECT_EQ(0u, engine_->ReplaceRulesForModule(module_, {}));
    EXPECT_EQ((std::vector<std::string>{"other"}), Names(engine_->ProcessRules(Action("buy"))));
}

TEST_F(RulesEngineTest, AddRuleRefusesNullRulesAndRulesWithoutConsequences) {
    struct Case {
        std::string name;
        std::shared_ptr<Rule> rule;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"null rule", nullptr, "attempted to register null rule"},
        {"no consequences", std::make_shared<Rule>(ActionIs("buy"), std::vector<std::shared_ptr<Event>>{}),
         "attempted to register rule with no consequences"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SdkError error = Testing::ThrownSdkError([&] { engine_->AddRule(module_, c.rule); });
        EXPECT_EQ("general.invalid_argument", error.GetCode());
        EXPECT_EQ(c.message, error.GetMessage());
        EXPECT_NE(std::string::npos, error.GetDebugInfo().file.find("RulesEngine.cpp"));
        EXPECT_GT(error.GetDebugInfo().line_number, 0);
    }
    EXPECT_TRUE(engine_->ProcessRules(Action("buy")).empty());
}

TEST_F(RulesEngineTest, ConsequenceDataIsExpandedAgainstTheEventAtEveryDepth) {
    auto flag = Variant::FromBoolean(true);
    auto number = Variant::FromInteger(5);
    auto templ = Template("Rules Event", {
                                             {"s", Variant::FromString("did {%action%}")},
                                             {"n", Variant::FromDouble(5)},
                                             {"list", Variant::FromVariantVector({Variant::FromString("{%ctx.user%}"),
                                                                                  flag, number})},
                                             {"map", Variant::FromVariantMap({{"u", Variant::FromString(
                                                                                        "{%urlenc(ctx.user)%}")}})},
                                             {"{%action%}", Variant::FromString("key stays")},
                                         });
    engine_->AddRule(module_, std::make_shared<Rule>(ActionIs("buy"), std::vector<std::shared_ptr<Event>>{templ}));

    auto triggered = engine_->ProcessRules(Action("buy"));

    ASSERT_EQ(1u, triggered.size());
    auto data = triggered[0]->GetData();
    EXPECT_EQ(5u, data->Size());
    EXPECT_EQ("did buy", data->OptString("s", ""));
    EXPECT_EQ(5.0, data->OptDouble("n", 0));
    EXPECT_EQ("key stays", data->OptString("{%action%}", ""));
    std::vector<std::shared_ptr<Variant>> list;
    ASSERT_TRUE(data->GetVariantVector("list", list));
    ASSERT_EQ(3u, list.size());
    EXPECT_EQ("a b", VariantText(list[0]));
    EXPECT_EQ(flag, list[1]);  // shared, not rebuilt
    EXPECT_EQ(number, list[2]);
    VariantMap map;
    ASSERT_TRUE(data->GetVariantMap("map", map));
    ASSERT_EQ(1u, map.size());
    EXPECT_EQ("a%20b", VariantText(map.at("u")));

    // The template is untouched and triggers again with the next event's values.
    EXPECT_EQ("did {%action%}", templ->GetData()->OptString("s", ""));
    engine_->AddRule(module_, std::make_shared<Rule>(ActionIs("sell"), std::vector<std::shared_ptr<Event>>{templ}));
    auto again = engine_->ProcessRules(Action("sell"));
    ASSERT_EQ(1u, again.size());
    EXPECT_EQ("did sell", again[0]->GetData()->OptString("s", ""));
}

TEST_F(RulesEngineTest, EachTriggeredEventIsNewWithTheTemplatesNameTypeAndSource) {
    auto templ = Template("Rules Event");
    engine_->AddRule(module_, std::make_shared<Rule>(ActionIs("buy"), std::vector<std::shared_ptr<Event>>{templ}));

    auto first = engine_->ProcessRules(Action("buy"));
    auto second = engine_->ProcessRules(Action("buy"));

    ASSERT_EQ(1u, first.size());
    ASSERT_EQ(1u, second.size());
    for (const auto& event : {first[0], second[0]}) {
        EXPECT_NE(templ, event);
        EXPECT_EQ("Rules Event", event->GetName());
        EXPECT_EQ(EventType::RULES_ENGINE, event->GetEventType());
        EXPECT_EQ(EventSource::RESPONSE_CONTENT, event->GetEventSource());
        EXPECT_EQ("", event->GetPairID());
        EXPECT_NE(templ->GetResponsePairID(), event->GetResponsePairID());
        EXPECT_EQ(0, event->GetEventNumber());
    }
    EXPECT_NE(first[0]->GetResponsePairID(), second[0]->GetResponsePairID());
}

TEST_F(RulesEngineTest, ConsequenceTokensReadSharedStates) {
    auto state = std::make_shared<EventData>();
    state->PutString("mid", "m-1");
    hub_->SetSharedState("com.test.identity", state);
    engine_->AddRule(module_, std::make_shared<Rule>(
                                  ActionIs("buy"),
                                  std::vector<std::shared_ptr<Event>>{Template(
                                      "c", {{"url", Variant::FromString("x?mid={%~state.com.test.identity/mid%}")}})}));

    auto triggered = engine_->ProcessRules(Action("buy"));
    ASSERT_EQ(1u, triggered.size());
    EXPECT_EQ("x?mid=m-1", triggered[0]->GetData()->OptString("url", ""));
}

// Overrides of the expansion slots are used by the pass.
class TaggingRulesEngine : public RulesEngine {
public:
    using RulesEngine::RulesEngine;
    VariantMap GetTokenExpandedMap(const VariantMap& map, const std::shared_ptr<Event>& event) override {
        VariantMap expanded = RulesEngine::GetTokenExpandedMap(map, event);
        expanded["tagged"] = Variant::FromBoolean(true);
        return expanded;
    }
};

TEST_F(RulesEngineTest, ThePassExpandsThroughTheVirtualSlots) {
    auto engine = std::make_shared<TaggingRulesEngine>(hub_, services_);
    engine->AddRule(module_, std::make_shared<Rule>(
                                 ActionIs("buy"),
                                 std::vector<std::shared_ptr<Event>>{Template(
                                     "c", {{"m", Variant::FromVariantMap({{"x", Variant::FromString("y")}})}})}));
    auto triggered = engine->ProcessRules(Action("buy"));
    ASSERT_EQ(1u, triggered.size());
    EXPECT_TRUE(triggered[0]->GetData()->OptBoolean("tagged", false));
    VariantMap nested;
    ASSERT_TRUE(triggered[0]->GetData()->GetVariantMap("m", nested));
    EXPECT_EQ(1u, nested.count("tagged"));
}

TEST_F(RulesEngineTest, ExpandingEmptyContainersGivesEmptyContainers) {
    auto event = Action("buy");
    EXPECT_TRUE(engine_->GetTokenExpandedMap({}, event).empty());
    EXPECT_TRUE(engine_->GetTokenExpandedList({}, event).empty());
    auto list = engine_->GetTokenExpandedList({Variant::FromString("{%action%}"), Variant::FromNull()}, event);
    ASSERT_EQ(2u, list.size());
    EXPECT_EQ("buy", VariantText(list[0]));
    EXPECT_EQ(VariantKind::VARIANT_NULL, list[1]->GetKind());
}

TEST_F(RulesEngineTest, AnErrorInAConditionLeavesThePassAndTheEngineUsable) {
    bool fail = true;
    engine_->AddRule(module_, std::make_shared<Rule>(
                                  std::make_shared<HookCondition>([&](const auto&, const auto&) {
                                      if (fail) {
                                          QRM_THROW("general.unexpected", "condition broke");
                                      }
                                      return true;
                                  }),
                                  std::vector<std::shared_ptr<Event>>{Template("c")}));
    EXPECT_THROW(engine_->ProcessRules(Action("buy")), SdkError);
    fail = false;
    EXPECT_EQ((std::vector<std::string>{"c"}), Names(engine_->ProcessRules(Action("buy"))));
}

// --- Limits of what a pass builds -------------------------------------------

// A consequence template as the rules loader makes it: "triggeredconsequence"
// holding the id, a type and the detail.
std::shared_ptr<Event> Consequence(const std::string& id, const VariantMap& detail) {
    return Template("Rules Event", {{"triggeredconsequence",
                                     Variant::FromVariantMap({{"id", Variant::FromString(id)},
                                                              {"type", Variant::FromString("pb")},
                                                              {"detail", Variant::FromVariantMap(detail)}})}});
}

std::string Repeated(const std::string& text, int count) {
    std::string repeated;
    for (int i = 0; i < count; ++i) {
        repeated += text;
    }
    return repeated;
}

std::vector<std::string> LinesOf(const Testing::ScopedLogCapture& log, const std::string& tag) {
    std::vector<std::string> lines;
    for (const auto& line : log.Lines()) {
        if (line.tag == tag) {
            lines.push_back(line.level + ": " + line.message);
        }
    }
    return lines;
}

// An event whose "big" holds 10,000 characters that no log line may show.
std::shared_ptr<Event> BigEvent() {
    auto data = std::make_shared<EventData>();
    data->PutString("action", "buy");
    data->PutString("big", "SECRET" + std::string(9994, 'x'));
    return EventBuilder("Track", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
}

// `count` keys of `bytes` bytes each, every value true.
VariantMap LongKeys(int count, size_t bytes) {
    VariantMap detail;
    for (int i = 0; i < count; ++i) {
        std::string key = std::to_string(i) + "-";
        key.resize(bytes, 'k');
        detail.emplace(key, Variant::FromBoolean(true));
    }
    return detail;
}

// A consequence counts all it builds: its texts, expanded or shared with the
// template, each key copied into the new map, and VALUE_BYTES for each value.
// One that passes MAX_CONSEQUENCE_BYTES (64 KiB) is not dispatched; those
// after it are.
TEST_F(RulesEngineTest, AConsequencePastItsLimitOnceExpandedIsNotDispatched) {
    const struct {
        const char* label;
        VariantMap fits;
        VariantMap passes;
    } cases[] = {
        // Six copies of the event's value fit, seven do not.
        {"texts", {{"k", Variant::FromString(Repeated("{%big%}", 6))}},
         {{"k", Variant::FromString(Repeated("{%big%}", 7))}}},
        // 31 keys of 2,000 bytes fit, 33 do not; so it is with a text of the
        // same length without a token, shared with the template.
        {"keys", LongKeys(31, 2000), LongKeys(33, 2000)},
        {"shared text", {{"k", Variant::FromString(std::string(31 * 2016, 'x'))}},
         {{"k", Variant::FromString(std::string(33 * 2016, 'x'))}}},
        // 4,000 values count 16 bytes each, 4,200 pass.
        {"values", {{"k", Variant::FromVariantVector(std::vector<std::shared_ptr<Variant>>(4000, Variant::FromBoolean(true)))}},
         {{"k", Variant::FromVariantVector(std::vector<std::shared_ptr<Variant>>(4200, Variant::FromBoolean(true)))}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto engine = std::make_shared<RulesEngine>(hub_, services_);
        engine->AddRule(module_, std::make_shared<Rule>(
                                     ActionIs("buy"),
                                     std::vector<std::shared_ptr<Event>>{
                                         Consequence("fits", c.fits), Consequence("passes", c.passes),
                                         Consequence("after", {{"k", Variant::FromString("{%action%}")}})}));
        const auto triggered = engine->ProcessRules(BigEvent());
        ASSERT_EQ(2u, triggered.size());
        VariantMap consequence;
        ASSERT_TRUE(triggered[0]->GetData()->GetVariantMap("triggeredconsequence", consequence));
        EXPECT_EQ("fits", VariantText(consequence.at("id")));
        VariantMap detail;
        ASSERT_TRUE(consequence.at("detail")->GetVariantMap(detail));
        EXPECT_EQ(c.fits.size(), detail.size());
        ASSERT_TRUE(triggered[1]->GetData()->GetVariantMap("triggeredconsequence", consequence));
        EXPECT_EQ("after", VariantText(consequence.at("id")));
    }
}

// Rules may hold any number of consequences past a limit, and refuse them at
// every event: the warning names each by the id the rules write (never the
// event's data) a few times a minute, the rest at the debug level, and the
// next minute's first line comes after one that counts those.
TEST_F(RulesEngineTest, ConsequencesPastALimitAreNamedAFewTimesAMinuteThenCountedWhateverTheirIds) {
    std::vector<std::shared_ptr<Event>> past;
    for (int i = 0; i < 5; ++i) {
        past.push_back(Consequence("seven-" + std::to_string(i) + "-{%big%}",
                                   {{"k", Variant::FromString(Repeated("{%big%}", 7))}}));
    }
    engine_->AddRule(module_, std::make_shared<Rule>(ActionIs("buy"), past));
    Testing::ScopedLogCapture log(LoggingMode::DEBUG_LOG);
    // The clock holds its time itself: the process keeps it until the
    // capture ends, past this test's locals.
    const auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    EventHub::SetDiagnosticsClock([now] { return *now; });
    const auto line = [](const char* level, int i) {
        return std::string(level) + ": Consequence \"seven-" + std::to_string(i) +
               "-{%big%}\" is not dispatched: expanded, it passes the limit of 65536 bytes";
    };
    EXPECT_TRUE(engine_->ProcessRules(BigEvent()).empty());
    EXPECT_EQ((std::vector<std::string>{line("warning", 0), line("warning", 1), line("warning", 2),
                                        line("debug", 3), line("debug", 4)}),
              LinesOf(log, "RulesEngine"));

    *now += std::chrono::seconds(60);
    log.Service().Clear();
    EXPECT_TRUE(engine_->ProcessRules(BigEvent()).empty());
    EXPECT_EQ((std::vector<std::string>{"warning: Consequences past the limit of 65536 bytes once expanded: 2 more in "
                                        "that minute, as debug lines",
                                        line("warning", 0), line("warning", 1), line("warning", 2), line("debug", 3),
                                        line("debug", 4)}),
              LinesOf(log, "RulesEngine"));
    for (const auto& logged : log.Lines()) {
        EXPECT_EQ(std::string::npos, logged.message.find("SECRET")) << logged.message;
    }
}

// The consequence events that passes sent and that are still held (by the
// hub's queue, by a module that has not handled them yet) are bounded across
// events by the memory they take, whatever their count: past the limit, the
// rest of an event's consequences are not dispatched; once those held are let
// go, consequences go out again.
TEST_F(RulesEngineTest, WhatPassesSendStaysBoundedWhileItIsHeld) {
    const struct {
        const char* label;
        VariantMap detail;
        int64_t most;  // consequence events held at most, and at least
        int64_t least;
    } cases[] = {
        // Each takes an event, a few values and short texts: far more than
        // the 4,096 once the limit.
        {"small consequences", {{"k", Variant::FromString("{%action%}")}},
         RulesEngine::MAX_HELD_BYTES / RulesEngine::HELD_EVENT_BYTES, RulesEngine::MAX_HELD_BYTES / 2048},
        {"large consequences", {{"k", Variant::FromString(std::string(60000, 'x'))}},
         RulesEngine::MAX_HELD_BYTES / 60000, RulesEngine::MAX_HELD_BYTES / 62048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto engine = std::make_shared<RulesEngine>(hub_, services_);
        engine->AddRule(module_, std::make_shared<Rule>(ActionIs("buy"), std::vector<std::shared_ptr<Event>>{
                                                                              Consequence("held", c.detail),
                                                                              Consequence("held", c.detail)}));
        Testing::ScopedLogCapture log;
        std::vector<std::shared_ptr<Event>> held;
        for (;;) {
            const std::vector<std::shared_ptr<Event>> sent = engine->ProcessRules(BigEvent());
            held.insert(held.end(), sent.begin(), sent.end());
            if (sent.size() < 2 || static_cast<int64_t>(held.size()) > c.most) {
                break;
            }
        }
        EXPECT_LE(static_cast<int64_t>(held.size()), c.most);
        EXPECT_GE(static_cast<int64_t>(held.size()), c.least);
        EXPECT_TRUE(log.Has({"warning", "RulesEngine",
                             "Consequence \"held\" and those after it are not dispatched: the consequences sent "
                             "before, not yet handled, pass the limit of 16777216 bytes"}));
        // Handled and let go: the next event's consequences go out.
        held.clear();
        EXPECT_EQ(2u, engine->ProcessRules(BigEvent()).size());
    }
}

// The hub queues a consequence as its build: it is expanded only when built,
// against the event it answers, whatever was triggered or built meanwhile;
// with a condition that read the event's data (which the consequence then
// keeps as the condition read it) or one that did not.
TEST_F(RulesEngineTest, AConsequenceBuiltLaterIsExpandedAgainstTheEventItAnswers) {
    for (const bool reads_data : {false, true}) {
        SCOPED_TRACE(reads_data);
        auto engine = std::make_shared<RulesEngine>(hub_, services_);
        engine->AddRule(
            module_, std::make_shared<Rule>(
                         std::make_shared<HookCondition>([reads_data](const auto& parser, const auto& event) {
                             return !reads_data ||
                                    parser->ExpandKey("action", event)->GetKind() == VariantKind::STRING;
                         }),
                         std::vector<std::shared_ptr<Event>>{
                             Template("c", {{"k", Variant::FromString("{%action%}/{%ctx.user%}")}})}));
        auto first = engine->TriggerRules(Action("buy"));
        auto second = engine->TriggerRules(Action("sell"));
        ASSERT_EQ(1u, first.size());
        ASSERT_EQ(1u, second.size());
        const auto expanded = [](const std::shared_ptr<Event>& event) {
            std::string text;
            EXPECT_TRUE(event && event->GetData()->GetString("k", text));
            return text;
        };
        EXPECT_EQ("sell/a b", expanded(second[0]()));
        EXPECT_EQ("buy/a b", expanded(first[0]()));
    }
}

// Triggered consequences that wait to be built are bounded by what they take
// in the hub's queue; built, or let go unbuilt, they give it back.
TEST_F(RulesEngineTest, ConsequencesWaitingToBeBuiltAreBoundedAndGiveBackWhatTheyCount) {
    std::vector<std::shared_ptr<Event>> consequences(200, Consequence("waiting", {}));
    engine_->AddRule(module_, std::make_shared<Rule>(ActionIs("buy"), consequences));
    Testing::ScopedLogCapture log;
    std::vector<std::vector<RulesEngine::ConsequenceBuild>> waiting;
    int64_t count = 0;
    for (;;) {
        waiting.push_back(engine_->TriggerRules(Action("buy")));
        count += static_cast<int64_t>(waiting.back().size());
        if (waiting.back().size() < consequences.size()) {
            break;
        }
    }
    // Each event's waiting consequences also keep its data as the condition
    // flattened it ("action" and "ctx.user").
    const int64_t kept = 2 * RulesEngine::WAITING_ENTRY_BYTES + 6 + 8;
    const int64_t per_event = 200 * RulesEngine::WAITING_CONSEQUENCE_BYTES + kept;
    const int64_t most = RulesEngine::MAX_WAITING_BYTES / per_event * 200 + 200;
    EXPECT_LE(count, most);
    EXPECT_GT(count, most - 400);
    EXPECT_TRUE(log.Has({"warning", "RulesEngine",
                         "Consequence \"waiting\" and those after it are not dispatched: the consequences sent "
                         "before, not yet handled, pass the limit of 100663296 bytes"}));
    // Built, then let go, or let go unbuilt: all of it is given back.
    for (auto& build : waiting.front()) {
        EXPECT_TRUE(build());
    }
    waiting.clear();
    EXPECT_EQ(consequences.size(), engine_->TriggerRules(Action("buy")).size());
}

// Events cut at the limit of what waits are named three times a minute, the
// rest at the debug level; their count comes with the first event after the
// minute, or when the engine goes, though no line of its kind comes again.
TEST_F(RulesEngineTest, TheCountOfEventsCutAtTheWaitingLimitComesWithoutALaterLineOfItsKind) {
    std::vector<std::shared_ptr<Event>> consequences(200, Consequence("waiting", {}));
    auto engine = std::make_shared<RulesEngine>(hub_, services_);
    engine->AddRule(module_, std::make_shared<Rule>(ActionIs("buy"), consequences));
    Testing::ScopedLogCapture log(LoggingMode::DEBUG_LOG);
    // The clock holds its time itself: the process keeps it until the
    // capture ends, past this test's locals.
    const auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    EventHub::SetDiagnosticsClock([now] { return *now; });
    std::vector<std::vector<RulesEngine::ConsequenceBuild>> waiting;
    do {
        waiting.push_back(engine->TriggerRules(Action("buy")));
    } while (waiting.back().size() == consequences.size());
    // Cut: that event, and ten more.
    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(engine->TriggerRules(Action("buy")).empty());
    }
    const std::string cut = "Consequence \"waiting\" and those after it are not dispatched: the consequences sent "
                            "before, not yet handled, pass the limit of 100663296 bytes";
    const auto count = [](int count) {
        return "warning: Consequences past the limit of consequences held of 100663296 bytes: " +
               std::to_string(count) + " more in that minute, as debug lines";
    };
    std::vector<std::string> expected(3, "warning: " + cut);
    expected.resize(11, "debug: " + cut);
    EXPECT_EQ(expected, LinesOf(log, "RulesEngine"));

    log.Service().Clear();
    *now += std::chrono::seconds(60);
    EXPECT_TRUE(engine->TriggerRules(Action("view")).empty());
    EXPECT_EQ(std::vector<std::string>{count(8)}, LinesOf(log, "RulesEngine"));

    // Within the next minute, the engine goes.
    log.Service().Clear();
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(engine->TriggerRules(Action("buy")).empty());
    }
    engine.reset();
    expected.assign(3, "warning: " + cut);
    expected.resize(5, "debug: " + cut);
    expected.push_back(count(2));
    EXPECT_EQ(expected, LinesOf(log, "RulesEngine"));
}

// The consequence events that `root` leads to, as the hub runs each through
// the rules in turn: their names, in the order sent.
std::vector<std::string> ChainFrom(RulesEngine& engine, const std::shared_ptr<Event>& root) {
    std::vector<std::string> sent;
    std::vector<std::shared_ptr<Event>> pending = engine.ProcessRules(root);
    std::reverse(pending.begin(), pending.end());
    while (!pending.empty()) {
        const std::shared_ptr<Event> next = pending.back();
        pending.pop_back();
        sent.push_back(next->GetName());
        std::vector<std::shared_ptr<Event>> more = engine.ProcessRules(next);
        pending.insert(pending.end(), more.rbegin(), more.rend());
    }
    return sent;
}

// A condition that holds on the events of these names.
std::shared_ptr<RuleCondition> NameIn(std::vector<std::string> names) {
    return std::make_shared<HookCondition>([names](const auto&, const std::shared_ptr<Event>& event) {
        return std::find(names.begin(), names.end(), event->GetName()) != names.end();
    });
}

TEST_F(RulesEngineTest, EveryConsequenceOfEveryRuleThatHoldsIsSentInOrderHoweverManyHold) {
    std::vector<std::string> expected;
    for (int r = 0; r < 400; ++r) {
        const std::string rule = "r" + std::to_string(r);
        engine_->AddRule(module_, std::make_shared<Rule>(ActionIs("buy"), std::vector<std::shared_ptr<Event>>{
                                                                              Template(rule + "c1"),
                                                                              Template(rule + "c2")}));
        expected.push_back(rule + "c1");
        expected.push_back(rule + "c2");
    }
    Testing::ScopedLogCapture log(LoggingMode::DEBUG_LOG);
    EXPECT_EQ(expected, Names(engine_->ProcessRules(Action("buy"))));
    std::vector<std::string> built;
    for (const auto& build : engine_->TriggerRules(Action("buy"))) {
        const std::shared_ptr<Event> event = build();
        built.push_back(event ? event->GetName() : "none");
    }
    EXPECT_EQ(expected, built);
    EXPECT_TRUE(LinesOf(log, "RulesEngine").empty());
}

// A rule never holds on an event that descends from its own consequence;
// chains of different rules go on, each rule at most once along a chain.
TEST_F(RulesEngineTest, ARuleNeverHoldsOnTheEventsItsOwnConsequencesLeadTo) {
    // "everything" holds on every event: once for each event it did not cause.
    engine_->AddRule(module_, std::make_shared<Rule>(
                                  std::make_shared<HookCondition>([](const auto&, const auto&) { return true; }),
                                  std::vector<std::shared_ptr<Event>>{Template("e1"), Template("e2")}));
    EXPECT_EQ((std::vector<std::string>{"e1", "e2"}), ChainFrom(*engine_, Action("buy")));
    EXPECT_EQ((std::vector<std::string>{"e1", "e2"}), ChainFrom(*engine_, Action("buy")));

    // "a" answers the tracked action, "b" answers "a", and "c" answers all.
    auto engine = std::make_shared<RulesEngine>(hub_, services_);
    engine->AddRule(module_, std::make_shared<Rule>(NameIn({"Track"}), std::vector<std::shared_ptr<Event>>{
                                                                           Template("a")}));
    engine->AddRule(module_, std::make_shared<Rule>(NameIn({"a"}), std::vector<std::shared_ptr<Event>>{
                                                                       Template("b")}));
    engine->AddRule(module_, std::make_shared<Rule>(NameIn({"Track", "a", "b", "c"}),
                                                    std::vector<std::shared_ptr<Event>>{Template("c")}));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "c", "c"}), ChainFrom(*engine, Action("buy")));
    // A rule added twice is one rule.
    auto twice = std::make_shared<RulesEngine>(hub_, services_);
    const auto rule = std::make_shared<Rule>(NameIn({"Track", "t"}), std::vector<std::shared_ptr<Event>>{
                                                                          Template("t")});
    twice->AddRule(module_, rule);
    twice->AddRule(module_, rule);
    EXPECT_EQ((std::vector<std::string>{"t", "t"}), ChainFrom(*twice, Action("buy")));
}

// Rules that hold on each other's consequence events make chains that would
// never end: what the consequence events of one event lead to is bounded;
// what the event sends itself is not counted.
TEST_F(RulesEngineTest, TheChainsThatOneEventsConsequencesStartAreBounded) {
    constexpr int64_t kRules = 6;
    constexpr int64_t kDirect = 2 * kRules;
    struct Case {
        const char* label;
        VariantMap detail;
        int64_t most;  // consequence events of one event, at most and at least
        int64_t least;
        std::string limit;
    };
    const Case cases[] = {
        {"small consequences", {{"k", Variant::FromString("{%action%}")}}, kDirect + RulesEngine::MAX_CASCADE_EVENTS,
         kDirect + RulesEngine::MAX_CASCADE_EVENTS, "256"},
        // 30 kB each: the text of a consequence counts, with or without tokens.
        {"large consequences", {{"k", Variant::FromString(std::string(30000, 'x'))}},
         kDirect + RulesEngine::MAX_CASCADE_BYTES / 30000, kDirect + RulesEngine::MAX_CASCADE_BYTES / 30100,
         "1048576 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto engine = std::make_shared<RulesEngine>(hub_, services_);
        for (int64_t r = 0; r < kRules; ++r) {
            engine->AddRule(module_, std::make_shared<Rule>(
                                         std::make_shared<HookCondition>([](const auto&, const auto&) { return true; }),
                                         std::vector<std::shared_ptr<Event>>{Consequence("loop", c.detail),
                                                                             Consequence("loop", c.detail)}));
        }
        Testing::ScopedLogCapture log(LoggingMode::DEBUG_LOG);
        for (int root = 0; root < 2; ++root) {
            // Each event has a bound of its own.
            const auto sent = static_cast<int64_t>(ChainFrom(*engine, BigEvent()).size());
            EXPECT_LE(sent, c.most);
            EXPECT_GE(sent, c.least);
        }
        // One line for each root event, whatever its consequences.
        const std::string line = "Consequence \"loop\" and those after it are not dispatched: the consequences of "
                                 "one event, and theirs, pass the limit of " +
                                 c.limit;
        EXPECT_EQ((std::vector<std::string>{"warning: " + line, "warning: " + line}), LinesOf(log, "RulesEngine"));
    }
}

// Along a chain a rule is known by what it reads as: a rules file read again
// before every event of a chain holds the same rules, each firing at most once
// along it as without the reload; identical rules of one file are told apart
// by their order, each firing where it did; a rule the new file changes is
// another rule.
TEST_F(RulesEngineTest, AChainMeetsTheSameRulesInEveryLoadOfTheirFile) {
    const auto is = [](const std::string& key, const std::string& value) {
        return R"({"type": "matcher", "definition": {"key": ")" + key + R"(", "matcher": "eq", "values": [")" +
               value + R"("]}})";
    };
    const auto either = [](const std::string& one, const std::string& other) {
        return R"({"type": "group", "definition": {"logic": "or", "conditions": [)" + one + "," + other + "]}}";
    };
    // A rule read anew at each call, as a rules load reads it.
    const auto read = [](const std::string& condition, const std::string& id, const std::string& url) {
        return std::make_shared<Rule>(RuleCondition::RuleConditionFromJson(std::make_shared<NativeJsonObject>(condition)),
                                      std::vector<std::shared_ptr<Event>>{
                                          Consequence(id, {{"templateurl", Variant::FromString(url)}})});
    };
    const std::string on_buy = is("action", "buy");
    const auto on_id = [&is](const std::string& id) { return is("triggeredconsequence.id", id); };
    // The rules file as its load `n` reads it.
    using File = std::function<std::vector<std::shared_ptr<Rule>>(int n)>;
    const struct {
        const char* label;
        File file;
        std::vector<std::string> read_once;
        std::vector<std::string> read_at_every_event;
    } cases[] = {
        {"A on the action or C's consequence, B on A's, C on B's",
         [&](int) {
             return std::vector<std::shared_ptr<Rule>>{read(either(on_buy, on_id("c")), "a", "u"),
                                                       read(on_id("a"), "b", "u"), read(on_id("b"), "c", "u")};
         },
         {"a", "b", "c"},
         {"a", "b", "c"}},
        {"two identical rules on the action and on their consequence",
         [&](int) {
             return std::vector<std::shared_ptr<Rule>>{read(either(on_buy, on_id("e")), "e", "u"),
                                                       read(either(on_buy, on_id("e")), "e", "u")};
         },
         {"e", "e", "e", "e"},
         {"e", "e", "e", "e"}},
        {"a rule whose consequence each load changes",
         [&](int n) {
             return std::vector<std::shared_ptr<Rule>>{
                 read(either(on_buy, on_id("a")), "a", n % 2 == 0 ? "old" : "new")};
         },
         {"a"},
         {"a", "a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const bool reloading : {false, true}) {
            auto engine = std::make_shared<RulesEngine>(hub_, services_);
            int load = 0;
            engine->ReplaceRulesForModule(module_, c.file(load));
            // The chain as the hub runs it, the file read again before each
            // of its events when reloading.
            std::vector<std::string> fired;
            std::vector<std::shared_ptr<Event>> pending{Action("buy")};
            while (!pending.empty()) {
                const std::shared_ptr<Event> next = pending.back();
                pending.pop_back();
                if (reloading) {
                    engine->ReplaceRulesForModule(module_, c.file(++load));
                }
                std::vector<std::shared_ptr<Event>> sent = engine->ProcessRules(next);
                for (const auto& event : sent) {
                    fired.push_back(RuleConsequence::ConsequenceIdOf(*event));
                }
                pending.insert(pending.end(), sent.rbegin(), sent.rend());
            }
            EXPECT_EQ(reloading ? c.read_at_every_event : c.read_once, fired) << (reloading ? "reloading" : "");
        }
    }
}

// --- Which rules a pass evaluates -------------------------------------------

std::shared_ptr<RuleCondition> ConditionOf(const std::string& json) {
    return RuleCondition::RuleConditionFromJson(std::make_shared<NativeJsonObject>(json));
}

std::string MatcherJson(const std::string& key, const std::string& op, const std::string& values) {
    return R"({"type":"matcher","definition":{"key":")" + key + R"(","matcher":")" + op + R"(","values":[)" +
           values + "]}}";
}

std::string GroupJson(const std::string& logic, const std::vector<std::string>& children) {
    std::string joined;
    for (const std::string& child : children) {
        joined += (joined.empty() ? "" : ",") + child;
    }
    return R"({"type":"group","definition":{"logic":")" + logic + R"(","conditions":[)" + joined + "]}}";
}

TEST_F(RulesEngineTest, ARuleNeedsTheKeysWithoutWhichItsConditionCannotHold) {
    const std::string a_eq = MatcherJson("a", "eq", R"("x")");
    const std::string b_co = MatcherJson("b", "co", R"("y")");
    const std::string c_ex = MatcherJson("c.d", "ex", "");
    const std::string a_nx = MatcherJson("a", "nx", "");
    const std::string type_eq = MatcherJson("~type", "eq", R"("t")");
    struct Case {
        const char* label;
        std::string condition;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"eq", a_eq, {"a"}},
        {"ne, ordering and pattern operators", MatcherJson("a", "ne", R"("x")"), {"a"}},
        {"gt", MatcherJson("a", "gt", "1"), {"a"}},
        {"nc", MatcherJson("a", "nc", R"("x")"), {"a"}},
        {"ex", c_ex, {"c.d"}},
        {"nx holds on a missing key", a_nx, {}},
        {"~type", type_eq, {}},
        {"~source", MatcherJson("~source", "ex", ""), {}},
        {"a shared state", MatcherJson("~state.com.test.s/k", "eq", R"("v")"), {}},
        {"another ~ key", MatcherJson("~foo", "ex", ""), {}},
        {"and: its child with the fewest", GroupJson("and", {GroupJson("or", {a_eq, b_co}), type_eq, c_ex}), {"c.d"}},
        {"and of nothing but ~ and nx", GroupJson("and", {type_eq, a_nx}), {}},
        {"or: all its children's", GroupJson("or", {a_eq, b_co, c_ex}), {"a", "b", "c.d"}},
        {"or with a child that needs none", GroupJson("or", {a_eq, a_nx}), {}},
        {"an empty group", GroupJson("or", {}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.keys, Rule(ConditionOf(c.condition), {Template("c")}).GetKeysNeeded());
    }
    EXPECT_TRUE(Rule(nullptr, {Template("c")}).GetKeysNeeded().empty());
}

// Generated rule sets and events: the pass gives the consequences of the
// rules that hold, in order, as evaluating every rule in turn does.
TEST_F(RulesEngineTest, ThePassAnswersAsEvaluatingEveryRuleInTurn) {
    const char* const keys[] = {"a", "b", "c.d", "c", "~type", "~source", "~state.com.test.s/k", "~foo", ""};
    const char* const ops[] = {"eq", "ne", "gt", "ge", "lt", "le", "co", "nc", "sw", "ew", "ex", "nx"};
    const char* const values[] = {R"("x")", R"("1")", "2", R"("y","x")", R"("com.quorvane.eventtype.generic.track")",
                                  "true"};
    const std::shared_ptr<Variant> data_values[] = {
        Variant::FromString("x"), Variant::FromString("1"), Variant::FromInteger(2), Variant::FromNull(),
        Variant::FromBoolean(true), Variant::FromString("yx")};
    auto state = std::make_shared<EventData>();
    state->PutString("k", "x");
    hub_->SetSharedState("com.test.s", state);
    std::mt19937 random(20261217);
    const auto pick = [&random](size_t count) { return static_cast<size_t>(random() % count); };
    std::function<std::string(int)> condition = [&](int depth) {
        if (depth < 3 && pick(3) == 0) {
            std::vector<std::string> children(pick(4));
            for (std::string& child : children) {
                child = condition(depth + 1);
            }
            return GroupJson(pick(2) == 0 ? "and" : "or", children);
        }
        return MatcherJson(keys[pick(9)], ops[pick(12)], values[pick(6)]);
    };
    for (int set = 0; set < 20; ++set) {
        SCOPED_TRACE(set);
        auto engine = std::make_shared<RulesEngine>(hub_, services_);
        std::vector<std::shared_ptr<Rule>> rules;
        for (int r = 0; r < 40; ++r) {
            rules.push_back(std::make_shared<Rule>(ConditionOf(condition(1)),
                                                   std::vector<std::shared_ptr<Event>>{Template("r" + std::to_string(r))}));
            engine->AddRule(r % 3 == 0 ? other_ : module_, rules.back());
        }
        auto one_by_one = std::make_shared<RuleTokenParser>(hub_, services_);
        for (int e = 0; e < 10; ++e) {
            VariantMap data;
            for (const char* key : {"a", "b", "~foo"}) {
                if (pick(2) == 0) {
                    data[key] = data_values[pick(6)];
                }
            }
            if (pick(2) == 0) {
                data["c"] = pick(2) == 0 ? Variant::FromVariantMap({{"d", data_values[pick(6)]}}) : data_values[pick(6)];
            }
            const auto event = EventBuilder("Track", pick(2) == 0 ? EventType::GENERIC_TRACK : EventType::RULES_ENGINE,
                                            EventSource::REQUEST_CONTENT)
                                   .SetData(std::make_shared<EventData>(data))
                                   .Build();
            // Modules in the order of their identities, each one's rules in
            // the order added.
            std::vector<std::string> expected;
            for (const auto& module : std::less<>()(module_, other_) ? std::vector<std::shared_ptr<Module>>{module_, other_}
                                                                      : std::vector<std::shared_ptr<Module>>{other_, module_}) {
                for (int r = 0; r < 40; ++r) {
                    if ((r % 3 == 0) == (module == other_) && rules[static_cast<size_t>(r)]->EvaluateCondition(one_by_one, event)) {
                        expected.push_back("r" + std::to_string(r));
                    }
                }
            }
            EXPECT_EQ(expected, Names(engine->ProcessRules(event)));
        }
    }
}

// The shared states that waiting consequences read are kept once for the
// events that read the same ones as they stood, and each event's
// consequences read them as its rules read them.
TEST_F(RulesEngineTest, WaitingConsequencesShareTheStatesTheyReadAsTheyStood) {
    // 200 states of long names: kept for each event, 300 events' would pass
    // the waiting limit.
    const auto name = [](int i) { return "com.test." + std::string(2000, 'n') + std::to_string(i); };
    std::string body;
    for (int i = 0; i < 200; ++i) {
        body += "{%~state." + name(i) + "/k%}";
    }
    engine_->AddRule(module_, std::make_shared<Rule>(
                                  ActionIs("buy"), std::vector<std::shared_ptr<Event>>{Template(
                                                       "c", {{"body", Variant::FromString(body)},
                                                             {"k", Variant::FromString("{%~state." + name(0) + "/k%}")}})}));
    const auto publish = [&](const std::string& value) {
        auto state = std::make_shared<EventData>();
        state->PutString("k", value);
        hub_->SetSharedState(name(0), state);
    };
    publish("v1");
    Testing::ScopedLogCapture log(LoggingMode::DEBUG_LOG);
    std::vector<std::vector<RulesEngine::ConsequenceBuild>> waiting;
    for (int i = 0; i < 300; ++i) {
        waiting.push_back(engine_->TriggerRules(Action("buy")));
        ASSERT_EQ(1u, waiting.back().size());
        if (i == 149) {
            publish("v2");
        }
    }
    EXPECT_TRUE(LinesOf(log, "RulesEngine").empty());
    for (const size_t i : {0, 149, 150, 299}) {
        const std::shared_ptr<Event> built = waiting[i].front()();
        ASSERT_TRUE(built);
        EXPECT_EQ(i < 150 ? "v1" : "v2", built->GetData()->OptString("k", "")) << i;
    }
}

// --- Threads ------------------------------------------------------------------

// A hub whose shared-state reads take a lock that a test can hold, as the
// working hub's reads take the hub's lock.
class LockingStateHub : public FakeEventHub {
public:
    LockingStateHub() : FakeEventHub(nullptr) {}
    std::shared_ptr<EventData> GetSharedEventState(const std::string& name, const std::shared_ptr<Event>& event,
                                                   const std::shared_ptr<Module>& reader) override {
        std::lock_guard<std::mutex> lock(hub_mutex);
        return FakeEventHub::GetSharedEventState(name, event, reader);
    }
    std::mutex hub_mutex;
};

// A pass that reads a shared state waits for the hub's lock while it holds
// its own; a thread that holds the hub's lock meanwhile can still change the
// rules, and the change shows from the next pass on.
TEST(RulesEngineThreadsTest, RulesChangeWhileAPassWaitsForTheHub) {
    auto hub = std::make_shared<LockingStateHub>();
    auto engine = std::make_shared<RulesEngine>(hub, nullptr);
    auto module = std::make_shared<RulesTestModule>("m");
    Testing::Signal hub_locked;
    Testing::Signal in_pass;
    engine->AddRule(module, std::make_shared<Rule>(
                                std::make_shared<HookCondition>([&](const auto& parser, const auto& event) {
                                    hub_locked.WaitFor();
                                    in_pass.Notify();
                                    parser->ExpandKey("~state.com.test.x/k", event);
                                    return true;
                                }),
                                std::vector<std::shared_ptr<Event>>{Template("held")}));

    std::vector<std::shared_ptr<Event>> during;
    std::thread pass([&] { during = engine->ProcessRules(Action("buy")); });
    std::atomic<bool> changed{false};
    std::thread registrar([&] {
        std::lock_guard<std::mutex> lock(hub->hub_mutex);
        hub_locked.Notify();
        in_pass.WaitFor();
        engine->RemoveRulesForModule(module);
        engine->AddRule(module, std::make_shared<Rule>(ActionIs("buy"),
                                                       std::vector<std::shared_ptr<Event>>{Template("added")}));
        changed = true;
    });
    registrar.join();
    pass.join();

    EXPECT_TRUE(changed);
    EXPECT_EQ((std::vector<std::string>{"held"}), Names(during));
    EXPECT_EQ((std::vector<std::string>{"added"}), Names(engine->ProcessRules(Action("buy"))));
}

TEST(RulesEngineThreadsTest, PassesAndRegistrationsOnManyThreads) {
    auto services = std::make_shared<FakePlatformServices>();
    auto hub = FakeEventHub::Create(services);
    auto engine = std::make_shared<RulesEngine>(hub, services);
    auto module = std::make_shared<RulesTestModule>("m");
    auto rule = std::make_shared<Rule>(
        ActionIs("buy"),
        std::vector<std::shared_ptr<Event>>{Template("c", {{"u", Variant::FromString("{%ctx.user%}")}})});
    engine->AddRule(std::make_shared<RulesTestModule>("keeps"), rule);

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i) {
        threads.emplace_back([&] {
            while (!stop) {
                for (const auto& event : engine->ProcessRules(Action("buy"))) {
                    if (event->GetData()->OptString("u", "") != "a b") {
                        ++bad;
                    }
                }
            }
        });
    }
    for (int i = 0; i < 200; ++i) {
        engine->AddRule(module, rule);
        if (i % 10 == 9) {
            engine->RemoveRulesForModule(module);
        }
    }
    stop = true;
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, bad);
    EXPECT_EQ(1u, engine->ProcessRules(Action("buy")).size());
    hub->Dispose();
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

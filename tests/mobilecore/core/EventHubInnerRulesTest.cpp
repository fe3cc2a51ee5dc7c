#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RuleTokenParser.h"
#include "mobilecore/rulesengine/RulesEngine.h"
#include "mobilecore/util/Variant.h"
#include "support/FakeLoggingService.h"
#include "support/FakePlatformServices.h"
#include "support/RecordingModule.h"
#include "support/ScopedLogCapture.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::FakePlatformServices;
using Testing::RecordingModule;
using Testing::WaitFor;
using Line = Testing::FakeLoggingService::Line;

std::shared_ptr<Event> MakeRulesHubEvent(const std::string& name) {
    return EventBuilder(name, EventType::CUSTOM, EventSource::REQUEST_CONTENT).Build();
}

// Holds for events of one name; throws for events named "explode".
class NameRule : public Rule {
public:
    NameRule(std::string name, const std::vector<std::shared_ptr<Event>>& consequences)
        : Rule(nullptr, consequences), name_(std::move(name)) {}

    bool EvaluateCondition(const std::shared_ptr<RuleTokenParser>&, const std::shared_ptr<Event>& event) const override {
        if (event->GetName() == "explode") {
            throw std::runtime_error("condition failed");
        }
        return event->GetName() == name_;
    }

private:
    const std::string name_;
};

// Holds for every event but those of one name.
class AllButRule : public Rule {
public:
    AllButRule(std::string name, const std::vector<std::shared_ptr<Event>>& consequences)
        : Rule(nullptr, consequences), name_(std::move(name)) {}

    bool EvaluateCondition(const std::shared_ptr<RuleTokenParser>&, const std::shared_ptr<Event>& event) const override {
        return event->GetName() != name_;
    }

private:
    const std::string name_;
};

// Holds for events of one name while the key it reads (a shared state's, as
// a condition's matcher reads it) is "before"; notes what it read.
class StateReadingRule : public Rule {
public:
    StateReadingRule(std::string name, std::string key, const std::vector<std::shared_ptr<Event>>& consequences)
        : Rule(nullptr, consequences), name_(std::move(name)), key_(std::move(key)) {}

    bool EvaluateCondition(const std::shared_ptr<RuleTokenParser>& parser,
                           const std::shared_ptr<Event>& event) const override {
        if (event->GetName() != name_) {
            return false;
        }
        std::string value;
        parser->ExpandKey(key_, event)->GetString(value);
        read.push_back(value);
        return value == "before";
    }

    // Read on the hub's main thread only, then by the test once the
    // consequence came.
    mutable std::vector<std::string> read;

private:
    const std::string name_;
    const std::string key_;
};

class EventHubInnerRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        hub_ = EventHub::Create("TestHub", services_);
        module_ = std::make_shared<RecordingModule>("com.test.a");
        // Holds the main thread on an event named "blocker" until released,
        // so that a test can queue events behind it.
        module_->processor = [this](const std::shared_ptr<Event>& event) {
            if (event->GetName() == "blocker") {
                EXPECT_TRUE(release_.WaitFor());
            }
            return event;
        };
        hub_->RegisterModule(module_);
    }
    void TearDown() override { EXPECT_TRUE(hub_->Dispose(std::chrono::milliseconds(5000))); }

    std::vector<std::string> HeardWithNumbers(size_t count) {
        EXPECT_TRUE(WaitFor([&] { return module_->HeardEvents().size() >= count; }));
        std::vector<std::string> heard;
        for (const auto& entry : module_->HeardEvents()) {
            heard.push_back(entry.event->GetName() + "#" + std::to_string(entry.event->GetEventNumber()));
        }
        return heard;
    }

    Testing::ScopedLogCapture log_;
    std::shared_ptr<FakePlatformServices> services_ = std::make_shared<FakePlatformServices>();
    std::shared_ptr<EventHub> hub_;
    std::shared_ptr<RecordingModule> module_;
    Testing::Signal release_;
};

TEST_F(EventHubInnerRulesTest, ConsequencesAreProcessedAfterTheirTriggerWithHigherNumbers) {
    hub_->RegisterRule(module_, std::make_shared<NameRule>("trigger", std::vector<std::shared_ptr<Event>>{
                                                                          MakeRulesHubEvent("first consequence"),
                                                                          MakeRulesHubEvent("second consequence")}));
    EXPECT_TRUE(log_.Has({"debug", "EventHub(TestHub)", "Module (com.test.a) registered rule"}));
    hub_->Dispatch(MakeRulesHubEvent("blocker"));
    hub_->Dispatch(MakeRulesHubEvent("trigger"));
    hub_->Dispatch(MakeRulesHubEvent("queued before"));
    release_.Notify();

    EXPECT_EQ(HeardWithNumbers(5), (std::vector<std::string>{"blocker#0", "trigger#1", "queued before#2",
                                                             "first consequence#3", "second consequence#4"}));
}

// A consequence is built when its turn comes, after the listeners of the
// event that triggered it; a listener that publishes states for that event's
// version then (here module b's own state, and module c's) is not seen by it:
// its tokens read each state as the rule's pass read it, the one its
// condition read and one only the consequence names.
TEST_F(EventHubInnerRulesTest, AConsequenceReadsTheSharedStatesAsItsRuleRead) {
    auto c = std::make_shared<RecordingModule>("com.test.c");
    auto b = std::make_shared<RecordingModule>("com.test.b");
    const auto state = [](const std::string& value) {
        auto data = std::make_shared<EventData>();
        data->PutString("v", value);
        return data;
    };
    // Weak: the module holds its hook.
    b->on_hear = [weak_b = std::weak_ptr<RecordingModule>(b), c, state](const std::string& listener,
                                                                        const std::shared_ptr<Event>& event) {
        const auto self = weak_b.lock();
        if (self && listener == "wildcard" && event->GetName() == "trigger") {
            self->CreateOrUpdateSharedState(event->GetEventNumber(), state("after"));
            c->CreateOrUpdateSharedState(event->GetEventNumber(), state("after"));
        }
    };
    hub_->RegisterModule(b);
    hub_->RegisterModule(c);
    hub_->Dispatch(MakeRulesHubEvent("warm up"));
    ASSERT_TRUE(WaitFor([&] { return !b->HeardEvents().empty() && !c->HeardEvents().empty(); }));
    b->CreateOrUpdateSharedState(state("before"));
    c->CreateOrUpdateSharedState(state("before"));

    auto data = std::make_shared<EventData>();
    data->PutString("b", "{%~state.com.test.b/v%}");
    data->PutString("c", "{%urlenc(~state.com.test.c/v)%}");
    const auto rule = std::make_shared<StateReadingRule>(
        "trigger", "~state.com.test.b/v",
        std::vector<std::shared_ptr<Event>>{
            EventBuilder("consequence", EventType::CUSTOM, EventSource::REQUEST_CONTENT).SetData(data).Build()});
    hub_->RegisterRule(module_, rule);
    hub_->Dispatch(MakeRulesHubEvent("trigger"));

    ASSERT_TRUE(WaitFor([&] { return !module_->HeardByWildcard("consequence").empty(); }));
    const auto consequence = module_->HeardByWildcard("consequence").front();
    EXPECT_EQ(rule->read, std::vector<std::string>{"before"});
    EXPECT_EQ(consequence->GetData()->OptString("b", ""), "before");
    EXPECT_EQ(consequence->GetData()->OptString("c", ""), "before");
    // The states published for the trigger's version are there for later events.
    auto later = MakeRulesHubEvent("later");
    hub_->Dispatch(later);
    ASSERT_TRUE(WaitFor([&] { return !module_->HeardByWildcard("later").empty(); }));
    const auto b_later = hub_->GetSharedEventState("com.test.b", later, nullptr);
    ASSERT_NE(b_later, nullptr);
    EXPECT_EQ(b_later->OptString("v", ""), "after");
}

TEST_F(EventHubInnerRulesTest, FailingRulePassLetsTheEventGoOnWithoutConsequences) {
    hub_->RegisterRule(module_, std::make_shared<NameRule>("trigger", std::vector<std::shared_ptr<Event>>{
                                                                          MakeRulesHubEvent("consequence")}));
    hub_->Dispatch(MakeRulesHubEvent("explode"));
    hub_->Dispatch(MakeRulesHubEvent("after"));

    EXPECT_EQ(HeardWithNumbers(2), (std::vector<std::string>{"explode#0", "after#1"}));
    const auto lines = log_.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const Line& line) {
        return line.level == "warning" &&
               line.message.rfind("Rules failed for event #0, it goes on without consequence events: ", 0) == 0;
    }));
}

TEST_F(EventHubInnerRulesTest, RefusedRuleIsLoggedAndRemovedRulesNoLongerTrigger) {
    hub_->RegisterRule(module_, nullptr);
    const auto lines = log_.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const Line& line) {
        return line.level == "debug" && line.message.rfind("Failed to register rule (", 0) == 0 &&
               line.message.find("attempted to register null rule") != std::string::npos;
    }));

    hub_->RegisterRule(module_, std::make_shared<NameRule>("trigger", std::vector<std::shared_ptr<Event>>{
                                                                          MakeRulesHubEvent("consequence")}));
    hub_->UnregisterAllRules(module_);
    hub_->Dispatch(MakeRulesHubEvent("trigger"));
    hub_->Dispatch(MakeRulesHubEvent("after"));
    EXPECT_EQ(HeardWithNumbers(2), (std::vector<std::string>{"trigger#0", "after#1"}));
}

// Consequence events go through the rules too: a rule that holds on every
// event, sending two consequences each time, fires once for each event it did
// not cause itself, never on its own consequences' events (which used to fill
// the hub's queue until a limit stopped them).
TEST_F(EventHubInnerRulesTest, ARuleThatHoldsOnEveryEventFiresOnceForEachEventItDidNotCause) {
    hub_->RegisterRule(module_, std::make_shared<AllButRule>("after", std::vector<std::shared_ptr<Event>>{
                                                                           MakeRulesHubEvent("consequence"),
                                                                           MakeRulesHubEvent("consequence")}));
    const auto heard_named = [this](const std::string& name) {
        const auto heard = module_->HeardEvents();
        return std::count_if(heard.begin(), heard.end(),
                             [&](const Testing::RecordingModule::Heard& entry) { return entry.event->GetName() == name; });
    };
    hub_->Dispatch(MakeRulesHubEvent("first"));
    hub_->Dispatch(MakeRulesHubEvent("second"));
    ASSERT_TRUE(WaitFor([&] { return heard_named("consequence") >= 4; }));
    // Events are processed in order: one dispatched now comes after every
    // consequence sent so far, and those sent while they are processed.
    hub_->Dispatch(MakeRulesHubEvent("after"));
    ASSERT_TRUE(WaitFor([&] { return heard_named("after") == 1; }));
    EXPECT_EQ(4, heard_named("consequence"));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

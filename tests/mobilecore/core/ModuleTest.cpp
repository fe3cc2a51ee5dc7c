/*
 * Drives Module through a fake hub and checks how registration, event delivery, tasks, shared
 * state and unregistration fit together. Registering a module or a listener only queues its
 * OnRegistered hook; the next hub entry, Deliver() or Idle(), runs it. A delivered event passes
 * the processors first, then the wildcard listener, then the listener for its exact type and
 * source. Tasks run on a thread of the module's own, and unregistration moves between that thread
 * and the hub's passes. Listeners, hooks and tasks leave their traces in a journal guarded by a
 * mutex.
 */
#include "mobilecore/core/Module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/InternalModule.h"
#include "mobilecore/core/ModuleEventDispatcher.h"
#include "mobilecore/core/ModuleEventListener.h"
#include "mobilecore/core/ModuleEventProcessor.h"
#include "mobilecore/util/SdkError.h"
#include "support/FakeEventHub.h"
#include "support/ScopedLogCapture.h"
#include "support/ThrownSdkError.h"
#include "support/FakePlatformServices.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::FakeEventHub;
using Line = Testing::FakeLoggingService::Line;

// Lines the modules under test append to, from whatever thread they run on.
class ModuleJournal {
public:
    void Add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }
    // Returns a copy made under the lock, so a test can compare the lines while the module's
    // thread goes on adding.
    std::vector<std::string> Lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// An event with a pair id counts as a response, which the exact listeners do not get; leaving
// pair_id empty makes an ordinary request event.
std::shared_ptr<Event> MakeEvent(const std::string& name, const std::shared_ptr<EventType>& type,
                                 const std::shared_ptr<EventSource>& source, const std::string& pair_id = "") {
    EventBuilder builder(name, type, source);
    if (!pair_id.empty()) {
        builder.SetPairID(pair_id);
    }
    return builder.Build();
}

// Base module for the tests. Both hooks count their calls before they run the function a test may
// have set, so the count is right even if that function throws.
class TestModule : public Module {
public:
    explicit TestModule(const std::string& name = "TestModule") : Module(name) {}

    // Serves as the owner name in the shared state tests, and the log line about a failed task
    // carries it instead of the module's name.
    std::string GetSharedStateName() override { return "com.test.state"; }

    std::function<void()> on_registered;
    std::function<void()> on_unregistered;
    std::atomic<int> registered_calls{0};
    std::atomic<int> unregistered_calls{0};

protected:
    void OnRegistered() override {
        ++registered_calls;
        if (on_registered) {
            on_registered();
        }
    }
    void OnUnregistered() override {
        ++unregistered_calls;
        if (on_unregistered) {
            on_unregistered();
        }
    }
};

class TestInternalModule : public InternalModule {
public:
    TestInternalModule() : InternalModule("TestInternalModule") {}
    std::string GetSharedStateName() override { return "com.test.internal"; }
};

// A module that wants its listeners' and processors' errors, as the extension host does.
class ErrorReportingModule : public TestModule {
public:
    ErrorReportingModule() : TestModule("ErrorReportingModule") {}
    std::vector<std::pair<std::string, std::string>> reported;  // format, error code

protected:
    // Overriding this hook is what makes a module see such errors; the plain TestModule leaves it
    // alone and its errors vanish.
    void OnListenerOrProcessorError(const std::string& log_format, SdkError& error) override {
        reported.emplace_back(log_format, error.GetCode());
    }
};

class RecordingListener : public ModuleEventListener<TestModule> {
public:
    // The journal is borrowed, not owned: it has to outlive the listener's last Hear(). The
    // fixture's journal does, as TearDown() disposes of the hub before members are destroyed.
    RecordingListener(std::string label, ModuleJournal* journal) : label_(std::move(label)), journal_(journal) {}
    void Hear(const std::shared_ptr<Event>& event) override { journal_->Add(label_ + " heard " + event->GetName()); }

private:
    std::string label_;
    ModuleJournal* journal_;
};

// std::out_of_range is a kind of std::logic_error, and the reported code shows both:
// std.logic_error.out_of_range.
class ThrowingListener : public ModuleEventListener<TestModule> {
public:
    void Hear(const std::shared_ptr<Event>&) override { throw std::out_of_range("listener failed"); }
};

class NullListener : public ModuleEventListener<TestModule> {
public:
    void Hear(const std::shared_ptr<Event>&) override {}
};

class FunctionProcessor : public ModuleEventProcessorBase {
public:
    // Lets a test write a processor as a lambda. What the lambda returns takes the event's place;
    // null removes the event.
    explicit FunctionProcessor(std::function<std::shared_ptr<Event>(const std::shared_ptr<Event>&)> process)
        : process_(std::move(process)) {}
    std::shared_ptr<Event> Process(const std::shared_ptr<Event>& event) override { return process_(event); }

private:
    std::function<std::shared_ptr<Event>(const std::shared_ptr<Event>&)> process_;
};

class TestDispatcher : public ModuleEventDispatcher<TestModule> {};

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        hub_ = FakeEventHub::Create();
    }
    void TearDown() override {
        EXPECT_TRUE(hub_->Dispose());
    }

    // Creates the module with its default constructor and registers it. OnRegistered has not run
    // yet when this returns, so tests that need it done call Idle() first.
    template <class M = TestModule>
    std::shared_ptr<M> Register() {
        auto module = std::make_shared<M>();
        hub_->RegisterModule(module);
        return module;
    }

    // Declared before hub_, so it is destroyed after it and is still in place while the hub goes
    // away.
    Testing::ScopedLogCapture log_;

    std::shared_ptr<FakeEventHub> hub_;
    ModuleJournal journal_;
};

// Queues a task while its constructor is running, when the module cannot be registered yet. It
// inherits the default name "TestModule", which is why the warning is logged under that name.
class ConstructorTaskModule : public TestModule {
public:
    std::atomic<int> runs{0};
    ConstructorTaskModule() {
        AddTaskToQueue("from constructor", [this] { ++runs; });
    }
};

TEST_F(ModuleTest, TaskQueuedFromTheConstructorIsDroppedWithAWarning) {
    auto module = Register<ConstructorTaskModule>();
    EXPECT_TRUE(log_.Has(Line{"warning", "TestModule",
                              "Dropping task scheduled during construction. Task: \"from constructor\""}));

    // Tasks run in queue order: once a later task has run, a queued earlier one would have too.
    Testing::Signal later;
    module->AddTaskToQueue("later", [&] { later.Notify(); });
    ASSERT_TRUE(later.WaitFor());
    EXPECT_EQ(module->runs.load(), 0);
}

TEST_F(ModuleTest, OnRegisteredRunsOnTheFirstHubEntrySoItsListenerHearsTheFirstEvent) {
    auto module = std::make_shared<TestModule>();
    // The lambda captures the module by reference: the module stores the lambda, and a shared_ptr
    // captured by value would make the module own itself.
    module->on_registered = [&] {
        module->RegisterListener(std::make_shared<RecordingListener>("booted", &journal_), EventType::HUB,
                                 EventSource::BOOTED);
    };
    EXPECT_FALSE(module->IsRegistered());
    hub_->RegisterModule(module);
    EXPECT_TRUE(module->IsRegistered());
    // Registration on its own runs no hook; it asks the hub for an idle pass, so the hook need not
    // wait for an event.
    EXPECT_EQ(module->registered_calls.load(), 0);
    EXPECT_GE(hub_->IdleRequests(), 1);

    hub_->Deliver(MakeEvent("EventHub", EventType::HUB, EventSource::BOOTED));
    // One delivery does three things in order: it runs OnRegistered, which adds the listener, and
    // then hands that listener the very event that triggered it.
    EXPECT_EQ(module->registered_calls.load(), 1);
    EXPECT_EQ(journal_.Lines(), std::vector<std::string>{"booted heard EventHub"});
}

TEST_F(ModuleTest, ASecondListenerForTheSamePairReplacesTheFirstOnTheNextHubEntry) {
    auto module = Register();
    auto first = std::make_shared<RecordingListener>("first", &journal_);
    auto second = std::make_shared<RecordingListener>("second", &journal_);
    module->RegisterListener(first, EventType::CUSTOM, EventSource::NONE);
    hub_->Idle();
    ASSERT_TRUE(first->IsFullyRegistered());

    module->RegisterListener(second, EventType::CUSTOM, EventSource::NONE);
    // The swap is only queued: until the next entry the first listener is not yet told and the
    // second is not fully registered, although its module, type and source are set already.
    EXPECT_FALSE(first->IsFullyUnregistered());
    EXPECT_FALSE(second->IsFullyRegistered());
    EXPECT_EQ(second->GetParentModule(), module);  // Init ran at registration
    EXPECT_EQ(second->GetEventType(), EventType::CUSTOM);
    EXPECT_EQ(second->GetEventSource(), EventSource::NONE);

    hub_->Deliver(MakeEvent("custom", EventType::CUSTOM, EventSource::NONE));
    EXPECT_TRUE(first->IsFullyUnregistered());
    EXPECT_EQ(first->GetParentModule(), nullptr);
    EXPECT_TRUE(second->IsFullyRegistered());
    EXPECT_EQ(journal_.Lines(), std::vector<std::string>{"second heard custom"});
}

TEST_F(ModuleTest, WildcardListenerHearsEveryEventFirstAndTheExactListenerOnlyEventsWithoutPairId) {
    auto module = Register();
    module->RegisterListener(std::make_shared<RecordingListener>("exact", &journal_), EventType::CUSTOM,
                             EventSource::NONE);
    // Registered after the exact listener but still heard first: the order comes from the kind of
    // listener, not from the order of registration.
    module->RegisterListener(std::make_shared<RecordingListener>("wildcard", &journal_), EventType::WILDCARD,
                             EventSource::WILDCARD);

    struct Case {
        std::shared_ptr<Event> event;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {MakeEvent("request", EventType::CUSTOM, EventSource::NONE),
         {"wildcard heard request", "exact heard request"}},
        {MakeEvent("response", EventType::CUSTOM, EventSource::NONE, "17"), {"wildcard heard response"}},
        {MakeEvent("other", EventType::HUB, EventSource::NONE), {"wildcard heard other"}},
    };
    // The journal grows over all cases, so seen marks where the current one starts: 0 for the
    // first, 2 after its two lines, then 3 for the last.
    size_t seen = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event->GetName());
        hub_->Deliver(c.event);
        const auto lines = journal_.Lines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + seen, lines.end()), c.heard);
        seen = lines.size();
    }
}

// WouldHear decides which modules a listener pass calls, HasIdleWork which
// ones an idle pass calls.
TEST_F(ModuleTest, WouldHearOnlyWhatAListenerTakesOrWhileWorkIsQueued) {
    auto module = Register();
    const auto request = MakeEvent("request", EventType::CUSTOM, EventSource::NONE);
    const auto response = MakeEvent("response", EventType::CUSTOM, EventSource::NONE, "17");
    const auto other = MakeEvent("other", EventType::HUB, EventSource::NONE);
    // Asks about the three events in a fixed order: request, response, other. {true, false, false}
    // thus means that only the CUSTOM event without a pair id would be heard.
    auto would_hear = [&] {
        return std::vector<bool>{EventHub::CallModuleWouldHear(module, request),
                                 EventHub::CallModuleWouldHear(module, response),
                                 EventHub::CallModuleWouldHear(module, other)};
    };
    using Heard = std::vector<bool>;
    auto has_idle_work = [&module] { return EventHub::CallModuleHasIdleWork(module); };

    // OnRegistered is still queued: every event lets it run.
    EXPECT_EQ(would_hear(), (Heard{true, true, true}));
    EXPECT_TRUE(has_idle_work());
    // Once the queued hook has run, a module without listeners has no reason to be called for an
    // event or an idle pass.
    hub_->Idle();
    EXPECT_EQ(would_hear(), (Heard{false, false, false}));
    EXPECT_FALSE(has_idle_work());
    EXPECT_FALSE(EventHub::CallModuleWouldHear(module, nullptr));

    module->RegisterListener(std::make_shared<NullListener>(), EventType::CUSTOM, EventSource::NONE);
    // Even the HUB event counts now, though the listener takes CUSTOM only: the queued hook needs
    // a hub entry, and whichever event comes first provides it.
    EXPECT_EQ(would_hear(), (Heard{true, true, true})) << "the listener's OnRegistered is queued";
    EXPECT_TRUE(has_idle_work()) << "the listener's OnRegistered is queued";
    hub_->Idle();
    EXPECT_EQ(would_hear(), (Heard{true, false, false})) << "a response reaches only the wildcard listener";
    EXPECT_FALSE(has_idle_work()) << "a listener alone gives an idle pass nothing to do";

    module->RegisterListener(std::make_shared<NullListener>(), EventType::WILDCARD, EventSource::WILDCARD);
    hub_->Idle();
    EXPECT_EQ(would_hear(), (Heard{true, true, true}));

    module->UnregisterWildCardListener();
    module->UnregisterListener(EventType::CUSTOM, EventSource::NONE);
    hub_->Idle();
    EXPECT_EQ(would_hear(), (Heard{false, false, false}));

    // Unregistration goes on through the hub's calls.
    module->UnregisterModule();
    // No listener is left, yet all three events must reach the module, because its remaining
    // unregistration steps are carried out during hub calls.
    EXPECT_EQ(would_hear(), (Heard{true, true, true}));
    EXPECT_TRUE(has_idle_work());
}

TEST_F(ModuleTest, UnregisteredListenersHearNothing) {
    auto module = Register();
    auto exact = std::make_shared<RecordingListener>("exact", &journal_);
    auto wildcard = std::make_shared<RecordingListener>("wildcard", &journal_);
    module->RegisterListener(exact, EventType::CUSTOM, EventSource::NONE);
    module->RegisterListener(wildcard, EventType::WILDCARD, EventSource::WILDCARD);
    module->UnregisterListener(EventType::CUSTOM, EventSource::NONE);
    module->UnregisterWildCardListener();

    hub_->Deliver(MakeEvent("custom", EventType::CUSTOM, EventSource::NONE));
    EXPECT_TRUE(journal_.Lines().empty());
    // The hub entry still works through what was queued, so the listener ends up with both flags
    // set, without having heard the event.
    EXPECT_TRUE(exact->IsFullyRegistered());
    EXPECT_TRUE(exact->IsFullyUnregistered());
    EXPECT_TRUE(wildcard->IsFullyUnregistered());
}

// Listeners made by the templates count into a static, as they are built with
// their default constructor.
class CountingWildcardListener : public ModuleEventListener<TestModule> {
public:
    static std::atomic<int> heard;
    void Hear(const std::shared_ptr<Event>&) override { ++heard; }
};
std::atomic<int> CountingWildcardListener::heard{0};

class CountingExactListener : public ModuleEventListener<TestModule> {
public:
    static std::atomic<int> heard;
    void Hear(const std::shared_ptr<Event>&) override { ++heard; }
};
std::atomic<int> CountingExactListener::heard{0};

TEST_F(ModuleTest, ListenerTemplatesRegisterUnderTheirPairs) {
    // Static counters keep their values from an earlier run in the same process, for example when
    // tests are repeated, so they start from zero here.
    CountingWildcardListener::heard = 0;
    CountingExactListener::heard = 0;
    auto module = Register();
    module->RegisterWildCardListener<CountingWildcardListener>();
    module->RegisterListener<CountingExactListener>(EventType::CUSTOM, EventSource::NONE);

    hub_->Deliver(MakeEvent("custom", EventType::CUSTOM, EventSource::NONE));
    hub_->Deliver(MakeEvent("hub", EventType::HUB, EventSource::NONE));
    EXPECT_EQ(CountingWildcardListener::heard.load(), 2);
    EXPECT_EQ(CountingExactListener::heard.load(), 1);
}

TEST_F(ModuleTest, AProcessorErrorKeepsThePreviousReplacementAndTheNextProcessorStillRuns) {
    auto module = Register();
    const auto original = MakeEvent("original", EventType::CUSTOM, EventSource::NONE);
    const auto replaced = MakeEvent("replaced", EventType::CUSTOM, EventSource::NONE);
    std::shared_ptr<Event> third_saw;
    module->RegisterProcessor(std::make_shared<FunctionProcessor>([&](const std::shared_ptr<Event>&) {
        return replaced;
    }));
    module->RegisterProcessor(std::make_shared<FunctionProcessor>(
        [](const std::shared_ptr<Event>&) -> std::shared_ptr<Event> { throw std::runtime_error("broken"); }));
    // Comes after the failing processor and records its input: replaced, since a processor that
    // throws leaves the event as the one before it returned it.
    module->RegisterProcessor(std::make_shared<FunctionProcessor>([&](const std::shared_ptr<Event>& event) {
        third_saw = event;
        return event;
    }));
    module->RegisterListener(std::make_shared<RecordingListener>("listener", &journal_), EventType::CUSTOM,
                             EventSource::NONE);

    EXPECT_EQ(hub_->Deliver(original), replaced);
    EXPECT_EQ(third_saw, replaced);
    EXPECT_EQ(journal_.Lines(), std::vector<std::string>{"listener heard replaced"});
}

TEST_F(ModuleTest, ProcessEventAnswersWhetherProcessorsRan) {
    auto module = Register();
    const auto event = MakeEvent("event", EventType::CUSTOM, EventSource::NONE);
    std::shared_ptr<Event> replacement;
    // False says that no processor ran, and replacement is left null, so null alone does not mean
    // that the event was removed.
    EXPECT_FALSE(EventHub::CallModuleProcessEvent(module, event, replacement));
    EXPECT_EQ(replacement, nullptr);
    EXPECT_FALSE(EventHub::CallModuleProcessEvent(module, nullptr, replacement));

    module->RegisterProcessor(
        std::make_shared<FunctionProcessor>([](const std::shared_ptr<Event>& e) { return e; }));
    EXPECT_TRUE(EventHub::CallModuleProcessEvent(module, event, replacement));
    EXPECT_EQ(replacement, event);
}

TEST_F(ModuleTest, AProcessorThatRemovesTheEventEndsItForLaterProcessorsAndListeners) {
    auto module = Register();
    bool later_ran = false;
    module->RegisterProcessor(std::make_shared<FunctionProcessor>(
        [](const std::shared_ptr<Event>&) -> std::shared_ptr<Event> { return nullptr; }));
    module->RegisterProcessor(std::make_shared<FunctionProcessor>([&](const std::shared_ptr<Event>& e) {
        later_ran = true;
        return e;
    }));
    module->RegisterListener(std::make_shared<RecordingListener>("wildcard", &journal_), EventType::WILDCARD,
                             EventSource::WILDCARD);

    // Null from Deliver() means removed. Even the wildcard listener, which would otherwise hear
    // this event, gets nothing.
    EXPECT_EQ(hub_->Deliver(MakeEvent("gone", EventType::CUSTOM, EventSource::NONE)), nullptr);
    EXPECT_FALSE(later_ran);
    EXPECT_TRUE(journal_.Lines().empty());
}

TEST_F(ModuleTest, ListenerAndProcessorErrorsAreDroppedUnlessTheModuleAsksForThem) {
    auto plain = Register();
    plain->RegisterListener(std::make_shared<ThrowingListener>(), EventType::CUSTOM, EventSource::NONE);
    hub_->Deliver(MakeEvent("first", EventType::CUSTOM, EventSource::NONE));
    hub_->Deliver(MakeEvent("second", EventType::CUSTOM, EventSource::NONE));  // still delivered, no crash

    auto reporting = Register<ErrorReportingModule>();
    reporting->RegisterListener(std::make_shared<ThrowingListener>(), EventType::CUSTOM, EventSource::NONE);
    reporting->RegisterProcessor(std::make_shared<FunctionProcessor>(
        [](const std::shared_ptr<Event>&) -> std::shared_ptr<Event> { throw std::runtime_error("broken"); }));
    // This one event fails twice in the reporting module: first in the processor, then in the
    // listener, which is still called because a failed processor does not remove the event. The
    // plain module's listener throws on this type too, without a report.
    hub_->Deliver(MakeEvent("third", EventType::CUSTOM, EventSource::NONE));

    using Report = std::pair<std::string, std::string>;
    // The exception types are turned into error codes, and the format keeps its %s unfilled, as
    // the hook receives it before formatting.
    EXPECT_EQ(reporting->reported,
              (std::vector<Report>{
                  {"External module threw an exception processing: \n%s", "std.runtime_error"},
                  {"External module threw an exception listening: \n%s", "std.logic_error.out_of_range"}}));
}

TEST_F(ModuleTest, RegistrationOnAModuleThatIsNotRegisteredDoesNothing) {
    auto module = std::make_shared<TestModule>();
    auto listener = std::make_shared<RecordingListener>("listener", &journal_);
    auto processor = std::make_shared<FunctionProcessor>([](const std::shared_ptr<Event>& e) { return e; });
    module->RegisterListener(listener, EventType::CUSTOM, EventSource::NONE);
    module->RegisterProcessor(processor);
    // A dispatcher is returned even here, but it was not tied to a module and drops what it is
    // given.
    auto dispatcher = module->CreateDispatcher<TestDispatcher>();

    ASSERT_NE(dispatcher, nullptr);
    EXPECT_EQ(listener->GetParentModule(), nullptr);
    EXPECT_EQ(listener->GetEventType(), nullptr);
    EXPECT_EQ(processor->GetParentModule(), nullptr);
    EXPECT_EQ(dispatcher->GetParentModule(), nullptr);

    // Registering the module afterwards does not bring the earlier calls back: the listener hears
    // nothing and the dispatcher sends nothing.
    hub_->RegisterModule(module);
    dispatcher->Dispatch(MakeEvent("never", EventType::CUSTOM, EventSource::NONE));
    hub_->Deliver(MakeEvent("custom", EventType::CUSTOM, EventSource::NONE));
    EXPECT_TRUE(hub_->DispatchedEvents().empty());
    EXPECT_TRUE(journal_.Lines().empty());
    EXPECT_FALSE(listener->IsFullyRegistered());
}

TEST_F(ModuleTest, CreateDispatcherOnARegisteredModuleDispatchesThroughTheHub) {
    auto module = Register();
    auto dispatcher = module->CreateDispatcher<TestDispatcher>();
    EXPECT_EQ(dispatcher->GetParentModule(), module);
    const auto event = MakeEvent("out", EventType::CUSTOM, EventSource::NONE);
    dispatcher->Dispatch(event);
    EXPECT_EQ(hub_->DispatchedEvents(), std::vector<std::shared_ptr<Event>>{event});
    hub_->Idle();
    EXPECT_TRUE(dispatcher->IsFullyRegistered());
}

TEST_F(ModuleTest, SharedStateWrappersForwardWithTheModuleAsOwnerOnlyWhileRegistered) {
    auto module = Register();
    auto data = std::make_shared<EventData>();
    module->CreateSharedState(5, data);
    module->UpdateSharedState(5, data);
    module->CreateOrUpdateSharedState(6, data);
    module->CreateOrUpdateSharedState(data);
    module->ClearSharedStates();
    module->CreateSharedState(7, data);

    const auto calls = hub_->SharedStateCalls();
    // Has to stop the test on a mismatch, because the loop below uses the same index for the six
    // expected entries.
    ASSERT_EQ(calls.size(), 6u);
    // A version of -1 stands for calls that were given none: CreateOrUpdateSharedState(data) and
    // ClearSharedStates().
    const std::pair<const char*, int32_t> expected[] = {{"Create", 5},         {"Update", 5}, {"CreateOrUpdate", 6},
                                                        {"CreateOrUpdate", -1}, {"Clear", -1}, {"Create", 7}};
    for (size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].operation, expected[i].first);
        EXPECT_EQ(calls[i].version, expected[i].second);
        EXPECT_EQ(calls[i].owner, "com.test.state");
    }
    // The lookup ignores letter case, and the state found is the same object that was passed in,
    // not a copy.
    EXPECT_EQ(module->GetSharedEventState("COM.TEST.STATE", nullptr), data);
    EXPECT_TRUE(module->HasSharedEventState("com.test.state"));

    // Unregistering: the wrappers no longer ask the hub.
    module->UnregisterModule();
    module->CreateSharedState(8, data);
    // Still six: the call for version 8 ended in the module, and the getters below answer with
    // null and false without an error.
    EXPECT_EQ(hub_->SharedStateCalls().size(), 6u);
    EXPECT_EQ(module->GetSharedEventState("com.test.state", nullptr), nullptr);
    EXPECT_FALSE(module->HasSharedEventState("com.test.state"));
}

TEST_F(ModuleTest, RulesAreForwardedWithTheModule) {
    auto module = Register();
    module->RegisterRule(nullptr);
    module->UnregisterAllRules();
    ASSERT_EQ(hub_->RegisteredRules().size(), 1u);
    EXPECT_EQ(hub_->RegisteredRules()[0].first, module);
    EXPECT_EQ(hub_->RulesUnregisteredFor(), std::vector<std::shared_ptr<Module>>{module});
}

TEST(ModulePlatformServicesTest, OnlyARegisteredInternalModuleReachesThePlatformServices) {
    auto services = std::make_shared<Testing::FakePlatformServices>();
    auto hub = FakeEventHub::Create(services);
    auto internal = std::make_shared<TestInternalModule>();
    auto plain = std::make_shared<TestModule>();
    EXPECT_TRUE(internal->IsInternal());
    EXPECT_FALSE(plain->IsInternal());
    EXPECT_EQ(internal->GetPlatformServices(), nullptr);

    hub->RegisterModule(internal);
    hub->RegisterModule(plain);
    EXPECT_EQ(internal->GetPlatformServices(), services);
    // Registration alone is not enough: the plain module sits on the same hub and still gets null.
    EXPECT_EQ(plain->GetPlatformServices(), nullptr);

    // Held weakly: the module does not keep the services alive.
    EXPECT_TRUE(hub->Dispose());
    // The hub goes before the test's own reference, so that services.reset() can drop the last
    // owner; the module is still alive and must not have become one.
    hub.reset();
    services.reset();
    EXPECT_EQ(internal->GetPlatformServices(), nullptr);
}

TEST_F(ModuleTest, ANameAlreadyRegisteredInAnotherCaseIsRefused) {
    Register<TestModule>();
    // The first module is named "TestModule" by default; "TESTMODULE" differs only in case and
    // still collides, so names must be unique without regard to case.
    const SdkError error =
        Testing::ThrownSdkError([&] { hub_->RegisterModule(std::make_shared<TestModule>("TESTMODULE")); });
    EXPECT_EQ(error.GetCode(), "external_module.dup_module_name");
    EXPECT_EQ(error.GetMessage(), "Name conflicts with previously registered name");
}

// Unregistration runs across the module's own task thread and the idle passes.
class ModuleThreadsTest : public ModuleTest {};

TEST_F(ModuleThreadsTest, UnregistrationTellsEveryPartThenRunsRequiredTasksThenTellsTheHub) {
    auto module = Register();
    auto listener = std::make_shared<NullListener>();
    module->RegisterListener(listener, EventType::CUSTOM, EventSource::NONE);
    auto dispatcher = module->CreateDispatcher<TestDispatcher>();
    auto processor = std::make_shared<FunctionProcessor>([](const std::shared_ptr<Event>& e) { return e; });
    module->RegisterProcessor(processor);
    hub_->Idle();

    // Set after the idle pass and before UnregisterModule(), the hook runs once the listener,
    // dispatcher and processor have been told, and its journal line records that.
    module->on_unregistered = [&] {
        journal_.Add(std::string("OnUnregistered; parts told: ") +
                     (listener->IsFullyUnregistered() && dispatcher->IsFullyUnregistered() &&
                              processor->IsFullyUnregistered()
                          ? "yes"
                          : "no"));
        // The flag lets this task through although unregistration has begun. It writes down how
        // many modules the hub has been told about, and 0 proves that the hub hears of it only
        // afterwards.
        module->AddTaskToQueue("cleanup", [&] { journal_.Add("cleanup ran; hub told: " +
                                                              std::to_string(hub_->UnregisteredModules().size())); },
                               Module::REQUIRED_FOR_UNREGISTRATION);
        module->AddTaskToQueue("normal from OnUnregistered", [&] { journal_.Add("must not run"); });
    };

    module->UnregisterModule();
    // IsRegistered() changes at once, before the rest of the unregistration is done, and normal
    // tasks are refused from here on.
    EXPECT_FALSE(module->IsRegistered());
    module->AddTaskToQueue("late", [&] { journal_.Add("must not run"); });
    EXPECT_TRUE(
        log_.Has(Line{"warning", "TestModule",
                      "Dropping task scheduled after Module::UnregisterModule() called. Task: \"late\""}));

    // A single idle pass may not be enough: the cleanup task runs on the module's thread, so
    // passes are repeated until the hub has been told.
    ASSERT_TRUE(hub_->IdleUntil([&] { return !hub_->UnregisteredModules().empty(); }));
    EXPECT_EQ(journal_.Lines(),
              (std::vector<std::string>{"OnUnregistered; parts told: yes", "cleanup ran; hub told: 0"}));
    EXPECT_TRUE(log_.Has(Line{"warning", "TestModule",
                              "Dropping task scheduled after Module::UnregisterModule() called. Task: "
                              "\"normal from OnUnregistered\""}));
    EXPECT_EQ(module->unregistered_calls.load(), 1);
    EXPECT_TRUE(hub_->Modules().empty());

    // Unregistered: nothing runs any more, registration and dispatch do nothing.
    EXPECT_EQ(listener->GetParentModule(), nullptr);
    dispatcher->Dispatch(MakeEvent("after", EventType::CUSTOM, EventSource::NONE));
    EXPECT_TRUE(hub_->DispatchedEvents().empty());
    auto late_listener = std::make_shared<NullListener>();
    module->RegisterListener(late_listener, EventType::CUSTOM, EventSource::NONE);
    EXPECT_EQ(late_listener->GetParentModule(), nullptr);
    module->UnregisterModule();
    hub_->Idle();
    EXPECT_EQ(module->unregistered_calls.load(), 1);
}

TEST_F(ModuleThreadsTest, ARunningTaskDelaysOnUnregisteredAndQueuedNormalTasksAreDroppedInOneLine) {
    auto module = Register();
    Testing::Signal started;
    Testing::Signal release;
    std::atomic<bool> task_ended{false};
    // Occupies the module's only task thread until release is signalled, which keeps the two tasks
    // behind it in the queue.
    module->AddTaskToQueue("long", [&] {
        started.Notify();
        release.WaitFor();
        task_ended = true;
    });
    module->AddTaskToQueue("queued", [&] { journal_.Add("queued ran"); });
    module->AddTaskToQueue("queued too", [&] { journal_.Add("queued too ran"); });
    module->on_unregistered = [&] { journal_.Add(task_ended ? "after task" : "before task ended"); };
    // Without this wait the long task might still be queued when unregistration starts and would
    // then be dropped with the others, making three instead of two.
    ASSERT_TRUE(started.WaitFor());

    module->UnregisterModule();
    // Idle passes while the task runs move the module as far as waiting for it.
    for (int i = 0; i < 3; ++i) {
        hub_->Idle();
    }
    // Three passes have gone by, but the hook has to wait for the running task to end.
    EXPECT_EQ(module->unregistered_calls.load(), 0);

    release.Notify();
    ASSERT_TRUE(hub_->IdleUntil([&] { return !hub_->UnregisteredModules().empty(); }));
    EXPECT_EQ(journal_.Lines(), std::vector<std::string>{"after task"});
    // One line for all of them, however many there were.
    EXPECT_TRUE(log_.Has(Line{"warning", "TestModule",
                              "Dropped 2 tasks scheduled before Module::UnregisterModule() that had not run. "
                              "First task: \"queued\""}));
    EXPECT_FALSE(log_.Has(Line{"warning", "TestModule",
                               "Dropping task scheduled after Module::UnregisterModule(). Task: \"queued too\""}));
}

TEST_F(ModuleThreadsTest, ATaskErrorIsLoggedAndTheQueueGoesOn) {
    auto module = Register();
    module->AddTaskToQueue("boom", [] { throw SdkError("test.failure", "it broke", DebugInfo()); });
    Testing::Signal next;
    module->AddTaskToQueue("next", [&] { next.Notify(); });
    // The task after the failing one ran, so the exception did not end the thread. By now the
    // failure has been logged too, as tasks run one after another.
    ASSERT_TRUE(next.WaitFor());

    const std::string pretty =
        SdkError("test.failure", "it broke", DebugInfo()).ToString(ToStringOptions::Pretty());
    EXPECT_TRUE(log_.Has(
        Line{"warning", "com.test.state", "Task threw an error.\nTask: \"boom\"\nError:\n" + pretty}));
}

TEST_F(ModuleThreadsTest, TasksRunOneAtATimeInQueueOrderOnTheModulesThread) {
    auto module = Register();
    std::vector<int> order;  // only touched by the module's one thread
    Testing::Signal done;
    for (int i = 0; i < 50; ++i) {
        module->AddTaskToQueue("task", [&order, i] { order.push_back(i); });
    }
    // Last in the queue, so its signal means that all 50 pushes are done and order can be read
    // without a lock.
    module->AddTaskToQueue("done", [&] { done.Notify(); });
    ASSERT_TRUE(done.WaitFor());
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], i);
    }
}

TEST_F(ModuleThreadsTest, ListenersRegisteredFromTasksWhileTheHubDeliversAreSafe) {
    auto module = Register();
    std::atomic<int> heard{0};
    class CountingListener : public ModuleEventListener<TestModule> {
    public:
        explicit CountingListener(std::atomic<int>* heard) : heard_(heard) {}
        void Hear(const std::shared_ptr<Event>&) override { ++*heard_; }

    private:
        std::atomic<int>* heard_;
    };
    Testing::Signal done;
    // All 200 listeners share one type and source, so each registration replaces the one before it
    // while the main thread delivers events to the same module.
    module->AddTaskToQueue("register many", [&] {
        for (int i = 0; i < 200; ++i) {
            module->RegisterListener(std::make_shared<CountingListener>(&heard), EventType::CUSTOM,
                                     EventSource::NONE);
        }
        done.Notify();
    });
    // Delivers until the task has finished; how many events are heard depends on timing and may be
    // none, if the task ends before the loop starts.
    while (done.Count() == 0) {
        hub_->Deliver(MakeEvent("custom", EventType::CUSTOM, EventSource::NONE));
    }
    // With the registrations over, this delivery must reach the last listener, so a count of at
    // least 1 is certain; an exact count could not be.
    hub_->Deliver(MakeEvent("custom", EventType::CUSTOM, EventSource::NONE));
    EXPECT_GE(heard.load(), 1);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

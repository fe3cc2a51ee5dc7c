/*
 * Exercises the hub's lifecycle through the EventHub interface: what creation, registration and
 * dispatch refuse, how events are numbered and delivered, and what still answers after a dispose.
 * The fixture builds a hub on fake platform services and disposes it after the test, while
 * recording modules note what they hear. Results may appear on hub threads, so the tests poll with
 * WaitFor or block on a Signal before checking them. The concurrent test stands outside the
 * fixture because it needs a fresh hub for every round.
 */
#include "mobilecore/core/EventHubInner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/util/SdkError.h"
#include "support/FakePlatformServices.h"
#include "support/RecordingModule.h"
#include "support/ScopedLogCapture.h"
#include "support/ThrownSdkError.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::FakePlatformServices;
using Testing::RecordingModule;
using Testing::ThrownSdkError;
using Testing::WaitFor;

// Type and source match the pair that the delivery test passes to ListenTo; changing them here
// would silence that listener.
std::shared_ptr<Event> MakeInnerHubEvent(const std::string& name) {
    return EventBuilder(name, EventType::CUSTOM, EventSource::REQUEST_CONTENT).Build();
}

class EventHubInnerTest : public ::testing::Test {
protected:
    // hub_ stays null in a test that never calls MakeHub. A test that has already disposed its hub
    // passes too, since a repeated Dispose answers true.
    void TearDown() override {
        if (hub_) {
            EXPECT_TRUE(hub_->Dispose(std::chrono::milliseconds(5000)));
        }
    }

    // Keeps the hub in hub_ for TearDown. Call it once per test: a second call would replace the
    // first hub, which TearDown would then not dispose.
    std::shared_ptr<EventHub> MakeHub() {
        hub_ = EventHub::Create("TestHub", services_);
        return hub_;
    }

    // Declared first and therefore destroyed last, so the capture outlasts the services and the
    // fixture's hold on the hub.
    Testing::ScopedLogCapture log_;
    std::shared_ptr<FakePlatformServices> services_ = std::make_shared<FakePlatformServices>();
    std::shared_ptr<EventHub> hub_;
};

TEST_F(EventHubInnerTest, CreateWithoutPlatformServicesIsRefused) {
    SdkError error = ThrownSdkError([] { EventHub::Create("TestHub", nullptr); });
    EXPECT_EQ(error.GetCode(), "general.invalid_argument");
    EXPECT_EQ(error.GetMessage(), "Cannot construct eventhub without a valid platform services instance");
}

TEST_F(EventHubInnerTest, RegistrationRefusesNullUnnamedAndDuplicateModules) {
    auto hub = MakeHub();
    hub->RegisterModule(std::make_shared<RecordingModule>("com.test.Config"));

    struct Case {
        const char* label;
        std::shared_ptr<Module> module;
        const char* code;
        const char* message;
    };
    // The last row differs from the registered "com.test.Config" only in letter case, so it shows
    // that names collide regardless of case.
    const Case cases[] = {
        {"null", nullptr, "general.invalid_argument", "Provided module was null"},
        {"empty name", std::make_shared<RecordingModule>("", "state"), "external_module.bad_module_name",
         "Extensions must have a name"},
        {"same name, other case", std::make_shared<RecordingModule>("COM.TEST.config"),
         "external_module.dup_module_name", "Name conflicts with previously registered name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The error reaches the calling thread, so these refusals are decided inside
        // RegisterModule itself and not later on a hub thread.
        SdkError error = ThrownSdkError([&] { hub->RegisterModule(c.module); });
        EXPECT_EQ(error.GetCode(), c.code);
        EXPECT_EQ(error.GetMessage(), c.message);
    }
    // The refused duplicate has not displaced the first registration, and the lookup ignores case
    // as well.
    EXPECT_TRUE(hub->IsRegisteredModule("COM.test.CONFIG"));
    EXPECT_FALSE(hub->IsRegisteredModule("com.test.other"));
}

TEST_F(EventHubInnerTest, RegisteredModuleRunsOnRegisteredAndHearsEvents) {
    auto hub = MakeHub();
    auto module = std::make_shared<RecordingModule>("com.test.a");
    module->ListenTo(EventType::CUSTOM, EventSource::REQUEST_CONTENT);
    hub->RegisterModule(module);
    // Dispatched without waiting for the registration to finish: the module must still hear an
    // event that follows its RegisterModule call.
    hub->Dispatch(MakeInnerHubEvent("first"));

    // One dispatch gives two records: "*first" from the listening a module does even without
    // ListenTo, then "first" from the listener added above.
    ASSERT_TRUE(WaitFor([&] { return module->HeardEvents().size() == 2; }));
    EXPECT_EQ(module->HeardNames(), (std::vector<std::string>{"*first", "first"}));
    // Numbering starts at 0, and this hub was never started, so no boot event has taken that
    // number.
    EXPECT_EQ(module->HeardEvents()[0].event->GetEventNumber(), 0);
}

TEST_F(EventHubInnerTest, DispatchOfNullIsRefused) {
    auto hub = MakeHub();
    SdkError error = ThrownSdkError([&] { hub->Dispatch(nullptr); });
    EXPECT_EQ(error.GetCode(), "general.invalid_argument");
    EXPECT_EQ(error.GetMessage(), "Provided event was null");
}

TEST_F(EventHubInnerTest, DisposeWithoutModulesFinishesWellWithinItsBudget) {
    auto hub = MakeHub();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(hub->Dispose(std::chrono::milliseconds(5000)));
    // The limit lies below the 5000 ms budget, so a Dispose that merely sat out its budget would
    // fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
    // A disposed hub answers true at once, even without budget.
    EXPECT_TRUE(hub->Dispose(std::chrono::milliseconds(0)));
    EXPECT_TRUE(hub->Dispose());
}

TEST_F(EventHubInnerTest, DisposeWithoutBudgetReturnsFalseUntilModulesHaveUnregistered) {
    auto hub = MakeHub();
    auto module = std::make_shared<RecordingModule>("com.test.a");
    hub->RegisterModule(module);
    // Makes sure there is a registered module for the dispose to remove; otherwise the checks
    // below could run before it got in.
    ASSERT_TRUE(WaitFor([&] { return module->IsRegistered(); }));

    // False means "not finished yet", not "refused": the disposal has begun, and the module
    // already reports itself unregistered on the next line.
    EXPECT_FALSE(hub->Dispose(std::chrono::milliseconds(0)));
    EXPECT_FALSE(module->IsRegistered());
    // The second call waits for the disposal already under way, after which the name is gone from
    // the hub too.
    EXPECT_TRUE(hub->Dispose(std::chrono::milliseconds(5000)));
    EXPECT_FALSE(hub->IsRegisteredModule("com.test.a"));
}

TEST_F(EventHubInnerTest, RegistrationDispatchAndOneTimeListenersAfterDisposeAreDropped) {
    auto hub = MakeHub();
    auto module = std::make_shared<RecordingModule>("com.test.a");
    hub->RegisterModule(module);
    ASSERT_TRUE(hub->Dispose(std::chrono::milliseconds(5000)));

    auto late = std::make_shared<RecordingModule>("com.test.late");
    // Unlike a null or duplicate module, a late one raises no error; it is dropped, so callers
    // must ask IsRegisteredModule to find out.
    hub->RegisterModule(late);
    EXPECT_FALSE(hub->IsRegisteredModule("com.test.late"));
    EXPECT_FALSE(late->IsRegistered());

    std::atomic<bool> called{false};
    hub->RegisterOneTimeListener("pair", [&](const std::shared_ptr<Event>&) { called = true; });
    hub->Dispatch(MakeInnerHubEvent("late"));
    EXPECT_FALSE(called);
    EXPECT_TRUE(module->HeardEvents().empty());
}

TEST_F(EventHubInnerTest, FinishModulesRegistrationTwiceRunsTheSecondCallbackAtOnce) {
    auto hub = MakeHub();
    Testing::Signal first;
    hub->FinishModulesRegistration([&] { first.Notify(); });
    ASSERT_TRUE(first.WaitFor());

    // A default-constructed id matches no running thread, so the comparison below holds only if
    // the callback ran before the call returned, and on this thread.
    std::thread::id ran_on;
    hub->FinishModulesRegistration([&] { ran_on = std::this_thread::get_id(); });
    EXPECT_EQ(ran_on, std::this_thread::get_id());

    ASSERT_TRUE(hub->Dispose(std::chrono::milliseconds(5000)));
    bool after_dispose = false;
    hub->FinishModulesRegistration([&] { after_dispose = true; });
    EXPECT_FALSE(after_dispose);
}

TEST_F(EventHubInnerTest, EventsBeforeStartHaveNoBootEventAndTheBootEventPrecedesTheStartCallback) {
    auto hub = MakeHub();
    auto module = std::make_shared<RecordingModule>("com.test.a");
    std::vector<std::string> order;  // written on hub threads, one at a time
    std::mutex order_mutex;
    // Set before RegisterModule, so no event can slip past it and no hub thread can read it while
    // it is being assigned.
    module->on_hear = [&](const std::string&, const std::shared_ptr<Event>& event) {
        std::lock_guard<std::mutex> lock(order_mutex);
        order.push_back(event->GetName() + "#" + std::to_string(event->GetEventNumber()));
    };
    hub->RegisterModule(module);
    hub->Dispatch(MakeInnerHubEvent("early"));
    // Proves that delivery does not wait for the start, and fixes "early" as number 0 before the
    // boot event is made.
    ASSERT_TRUE(WaitFor([&] { return module->HeardEvents().size() == 1; }));

    Testing::Signal started;
    hub->FinishModulesRegistration([&] {
        std::lock_guard<std::mutex> lock(order_mutex);
        order.push_back("started");
        started.Notify();
    });
    ASSERT_TRUE(started.WaitFor());
    hub->Dispatch(MakeInnerHubEvent("late"));
    // The module records an event before its listener writes the order: wait
    // for the order itself.
    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard<std::mutex> lock(order_mutex);
        return order.size() == 4;
    }));

    std::lock_guard<std::mutex> lock(order_mutex);
    // "early" took 0 and the boot event 1, so "late" gets 2. "started" carries no number because
    // the callback writes it, not an event.
    EXPECT_EQ(order, (std::vector<std::string>{"early#0", "EventHub#1", "started", "late#2"}));
    // Index 0 is "early", so the boot event is the module's second record.
    const std::shared_ptr<Event> boot = module->HeardEvents()[1].event;
    EXPECT_EQ(boot->GetEventType(), EventType::HUB);
    EXPECT_EQ(boot->GetEventSource(), EventSource::BOOTED);
    EXPECT_TRUE(boot->GetData()->IsEmpty());
}

// Many threads register modules of one name at once: exactly one gets in, the
// others are refused with the duplicate-name error.
TEST(EventHubInnerThreadsTest, ConcurrentRegistrationsOfOneNameLetExactlyOneIn) {
    // A single round might never make the threads overlap. Each round's new hub has the name free
    // again.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto hub = EventHub::Create("TestHub", std::make_shared<FakePlatformServices>());
        constexpr int kThreads = 8;
        std::atomic<int> ready{0};
        std::atomic<int> accepted{0};
        std::atomic<int> refused{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                // Even t uses upper case and odd t lower case, four threads each, so the contest
                // also runs across spellings.
                auto module = std::make_shared<RecordingModule>(t % 2 ? "com.test.same" : "COM.TEST.SAME");
                ++ready;
                // Holds each thread until all eight have built their module, so that the
                // RegisterModule calls start as close together as possible.
                while (ready < kThreads) {
                }
                try {
                    hub->RegisterModule(module);
                    ++accepted;
                } catch (const SdkError& error) {
                    // Another error code is counted nowhere, so the two totals would fall short of
                    // 8 and the check on refused would fail.
                    if (error.GetCode() == "external_module.dup_module_name") {
                        ++refused;
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(accepted, 1);
        EXPECT_EQ(refused, kThreads - 1);
        // No fixture disposes this hub, so each round has to do it.
        EXPECT_TRUE(hub->Dispose(std::chrono::milliseconds(5000)));
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

/*
 * Checks the path of an event through the hub: processors may change or remove it first, then
 * one-time listeners and module listeners receive it, in dispatch order. The recording modules
 * note each event once per listener, with a star before the name for the wildcard listener, so the
 * tests compare whole lists of names. The hub works on its own thread, so a test dispatches, waits
 * for a count or a signal, and only then reads results or log lines. Further tests cover deferred
 * events, logged time limits, dispatches from several threads at once and the place of the boot
 * event.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventHubInner.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/util/SdkError.h"
#include "support/FakeLoggingService.h"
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
using Line = Testing::FakeLoggingService::Line;

std::shared_ptr<Event> MakeEvent(const std::string& name, const std::string& pair_id = "") {
    EventBuilder builder(name, EventType::CUSTOM, EventSource::REQUEST_CONTENT);
    builder.SetPairID(pair_id);
    return builder.Build();
}

// Gives each test a fresh hub and expects it to dispose within five seconds. Members are destroyed
// in reverse order, so the hub goes before the services and the log capture. The locals of a test
// body are gone before TearDown runs, so a test whose callbacks capture them by reference has to
// wait for those callbacks first.
class EventHubInnerEventsTest : public ::testing::Test {
protected:
    void SetUp() override { hub_ = EventHub::Create("TestHub", services_); }
    void TearDown() override { EXPECT_TRUE(hub_->Dispose(std::chrono::milliseconds(5000))); }

    // Adds a listener for the type and source that MakeEvent uses, besides the module's wildcard
    // one. An event without a pair id is therefore recorded twice, as "*plain" and then "plain".
    // The tests dispatch right after this without waiting for the registration to end, and rely on
    // the module hearing those events.
    std::shared_ptr<RecordingModule> Register(const std::string& name) {
        auto module = std::make_shared<RecordingModule>(name);
        module->ListenTo(EventType::CUSTOM, EventSource::REQUEST_CONTENT);
        hub_->RegisterModule(module);
        return module;
    }

    Testing::ScopedLogCapture log_;
    std::shared_ptr<FakePlatformServices> services_ = std::make_shared<FakePlatformServices>();
    std::shared_ptr<EventHub> hub_;
};

TEST_F(EventHubInnerEventsTest, EventWithPairIdReachesTheWildcardAndOneTimeListenersOnly) {
    auto module = Register("com.test.a");
    Testing::Signal answered;
    std::shared_ptr<Event> answer;
    // The answer is written before the signal and read only after the wait, so the plain shared
    // pointer needs no lock.
    hub_->RegisterOneTimeListener("pair-1", [&](const std::shared_ptr<Event>& event) {
        answer = event;
        answered.Notify();
    });
    auto response = MakeEvent("response", "pair-1");
    hub_->Dispatch(response);
    hub_->Dispatch(MakeEvent("plain"));

    ASSERT_TRUE(answered.WaitFor());
    EXPECT_EQ(answer, response);
    // Three records: one for the paired response, which the typed listener does not get, and two
    // for the plain event.
    ASSERT_TRUE(WaitFor([&] { return module->HeardEvents().size() == 3; }));
    EXPECT_EQ(module->HeardNames(), (std::vector<std::string>{"*response", "*plain", "plain"}));
}

// A one-time listener is used up by the first event with its pair id, so "again" must find none
// left. The listener that throws must not keep the second one from its call.
TEST_F(EventHubInnerEventsTest, OneTimeListenersOfOnePairIdAreCalledOnceInOrderEvenWhenOneThrows) {
    std::mutex mutex;
    std::vector<std::string> calls;
    auto record = [&](const std::string& who) {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back(who);
    };
    hub_->RegisterOneTimeListener("pair", [&](const std::shared_ptr<Event>& event) {
        record("first " + event->GetName());
        throw std::runtime_error("listener failed");
    });
    hub_->RegisterOneTimeListener("pair", [&](const std::shared_ptr<Event>& event) {
        record("second " + event->GetName());
    });
    Testing::Signal later;
    hub_->Dispatch(MakeEvent("answer", "pair"));
    hub_->Dispatch(MakeEvent("again", "pair"));
    // Marks the end of the sequence: its event is dispatched after "again", so once it is
    // answered, any wrong second call would already be in the list.
    hub_->RegisterOneTimeListener("end", [&](const std::shared_ptr<Event>&) { later.Notify(); });
    hub_->Dispatch(MakeEvent("end", "end"));

    ASSERT_TRUE(later.WaitFor());
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(calls, (std::vector<std::string>{"first answer", "second answer"}));
}

// The processor returns a newly built event, yet the hub must give it the number of the one it
// replaces. That number is 0 because this is the first event of a hub whose registration was never
// finished, so no boot event came before it.
TEST_F(EventHubInnerEventsTest, ProcessorReplacementKeepsTheEventNumber) {
    auto module = std::make_shared<RecordingModule>("com.test.a");
    module->processor = [](const std::shared_ptr<Event>& event) {
        return MakeEvent("replaced " + event->GetName());
    };
    hub_->RegisterModule(module);
    auto other = Register("com.test.b");
    hub_->Dispatch(MakeEvent("original"));

    // Only the second module is checked: it has the typed listener too, so the replaced event
    // makes two records there.
    ASSERT_TRUE(WaitFor([&] { return other->HeardEvents().size() == 2; }));
    EXPECT_EQ(other->HeardNames(), (std::vector<std::string>{"*replaced original", "replaced original"}));
    EXPECT_EQ(other->HeardEvents()[0].event->GetEventNumber(), 0);
}

TEST_F(EventHubInnerEventsTest, ProcessorRemovingTheEventEndsItAndKeepsItsOneTimeListeners) {
    auto module = std::make_shared<RecordingModule>("com.test.a");
    module->processor = [](const std::shared_ptr<Event>& event) {
        // A null result removes the event. No listener may see it, and the one-time listener with
        // the same pair id must stay registered for "kept".
        return event->GetName() == "swallowed" ? nullptr : event;
    };
    hub_->RegisterModule(module);
    Testing::Signal answered;
    std::string answer;
    hub_->RegisterOneTimeListener("pair", [&](const std::shared_ptr<Event>& event) {
        answer = event->GetName();
        answered.Notify();
    });
    hub_->Dispatch(MakeEvent("swallowed", "pair"));
    hub_->Dispatch(MakeEvent("kept", "pair"));

    ASSERT_TRUE(answered.WaitFor());
    EXPECT_EQ(answer, "kept");
    // This module never called ListenTo, so it records each event once, through the wildcard.
    ASSERT_TRUE(WaitFor([&] { return module->HeardEvents().size() == 1; }));
    EXPECT_EQ(module->HeardNames(), (std::vector<std::string>{"*kept"}));
}

TEST_F(EventHubInnerEventsTest, DeferredEventsAreBuiltOnTheHubThreadInTheirPlaceAndOnesThatFailAreDropped) {
    auto module = Register("com.test.a");
    std::atomic<std::thread::id> built_on{};
    hub_->Dispatch(MakeEvent("first"));
    // The factory runs later, on the hub's thread, and its event takes the place in the order that
    // the call had, between "first" and "last".
    hub_->DispatchDeferred([&] {
        built_on = std::this_thread::get_id();
        return MakeEvent("deferred");
    });
    // A factory that throws and one that returns null each lose their own event only; "last"
    // behind them must still arrive.
    hub_->DispatchDeferred([]() -> std::shared_ptr<Event> { throw std::runtime_error("cannot build"); });
    hub_->DispatchDeferred([] { return std::shared_ptr<Event>(); });
    hub_->Dispatch(MakeEvent("last"));

    // Six records are three events heard twice each; the two that could not be built add none.
    ASSERT_TRUE(WaitFor([&] { return module->HeardEvents().size() == 6; }));
    EXPECT_EQ(module->HeardNames(),
              (std::vector<std::string>{"*first", "first", "*deferred", "deferred", "*last", "last"}));
    EXPECT_NE(built_on.load(), std::this_thread::get_id());
    std::vector<std::string> dropped;
    for (const Line& line : log_.Lines()) {
        if (line.level == "error" && line.tag == "EventHub(TestHub)" &&
            line.message.rfind("Dropped an event that could not be built: ", 0) == 0) {
            dropped.push_back(line.message);
        }
    }
    ASSERT_EQ(dropped.size(), 2u);
    EXPECT_NE(dropped[0].find("cannot build"), std::string::npos) << dropped[0];
    EXPECT_NE(dropped[1].find("The event factory gave no event"), std::string::npos) << dropped[1];

    // A missing factory is refused in the call itself, with an error thrown to the caller, unlike
    // a factory that fails later and is only logged.
    SdkError error = ThrownSdkError([&] { hub_->DispatchDeferred(nullptr); });
    EXPECT_EQ(error.GetCode(), "general.invalid_argument");
    EXPECT_EQ(error.GetMessage(), "Provided event factory was empty");
}

TEST_F(EventHubInnerEventsTest, AStreamOfEventsLetsTheTasksQueuedMeanwhileRunAndKeepsItsOrder) {
    // Shared with the processor by value, because the module may keep the processor after the test
    // body has ended.
    auto hold = std::make_shared<Testing::Signal>();
    auto module = std::make_shared<RecordingModule>("com.test.a");
    module->processor = [hold](const std::shared_ptr<Event>& event) {
        if (event->GetName() == "hold") {
            hold->WaitFor();
        }
        return event;
    };
    hub_->RegisterModule(module);
    // Wakes the hub's thread however the body is left. Without it, an early exit would leave the
    // processor waiting while TearDown disposes the hub.
    struct Release {
        Testing::Signal& hold;
        ~Release() { hold.Notify(); }
    } release{*hold};
    // Three times the number of events one task may take, so the stream cannot be handled in a
    // single task and other queued tasks get a turn in between.
    constexpr int kStream = 3 * EventHubInner::EVENTS_PER_TASK;

    // The hub's thread waits in the processor while the stream is dispatched
    // and the registration's end queues its idle pass and callback.
    hub_->Dispatch(MakeEvent("hold"));
    for (int i = 0; i < kStream; ++i) {
        hub_->Dispatch(MakeEvent("e" + std::to_string(i)));
    }
    std::atomic<size_t> heard_when_finished{0};
    Testing::Signal finished;
    hub_->FinishModulesRegistration([&] {
        heard_when_finished = module->HeardEvents().size();
        finished.Notify();
    });
    hold->Notify();

    ASSERT_TRUE(finished.WaitFor());
    // Had the callback waited for the whole stream, it would have seen "hold" and all kStream
    // events, more than this limit allows.
    EXPECT_LT(heard_when_finished.load(), static_cast<size_t>(kStream));
    ASSERT_TRUE(WaitFor([&] { return module->HeardByWildcard("e" + std::to_string(kStream - 1)).size() == 1; }));
    std::vector<std::string> expected{"*hold"};
    for (int i = 0; i < kStream; ++i) {
        expected.push_back("*e" + std::to_string(i));
    }
    // Leave out the hub's own events (the boot event, state changes).
    std::vector<std::string> names;
    for (const std::string& name : module->HeardNames()) {
        // Keeps names such as "*e12": an e in second place and a digit in third. "*EventHub" fails
        // on its capital letter. The size check comes first so that the third character exists,
        // and the cast keeps a negative char out of isdigit.
        if (name == "*hold" || (name.size() > 2 && name[1] == 'e' && std::isdigit(static_cast<unsigned char>(name[2])))) {
            names.push_back(name);
        }
    }
    EXPECT_EQ(names, expected);
}

TEST_F(EventHubInnerEventsTest, SlowListenerAndSlowProcessorAreLogged) {
    auto slow_listener = std::make_shared<RecordingModule>("com.test.slowlistener");
    slow_listener->on_hear = [](const std::string&, const std::shared_ptr<Event>& event) {
        if (event->GetName() == "slow") {
            // 150 ms is above the limit of 100 ms that the expected log lines name.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the slow work itself
        }
    };
    hub_->RegisterModule(slow_listener);
    auto slow_processor = std::make_shared<RecordingModule>("com.test.slowprocessor");
    slow_processor->processor = [](const std::shared_ptr<Event>& event) {
        if (event->GetName() == "slow") {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        return event;
    };
    hub_->RegisterModule(slow_processor);
    hub_->Dispatch(MakeEvent("slow"));

    ASSERT_TRUE(WaitFor([&] { return slow_listener->HeardEvents().size() == 1; }));
    // The module records an event before it calls on_hear, so a heard event does not mean that the
    // slow listener has returned. The log line needs a wait of its own.
    ASSERT_TRUE(WaitFor([&] {
        return log_.Has(
            {"error", "EventHub(TestHub)", "Listener exceeded runtime limit of \"100 ms\" milliseconds"});
    }));
    const auto lines = log_.Lines();
    // Processors run before the listeners, so their line is looked up without another wait once
    // the listener's line is there. It is logged as debug, not as error.
    auto processor_line = std::find_if(lines.begin(), lines.end(), [](const Line& line) {
        return line.level == "debug" && line.message.find("processors exceeded runtime limit of \"100 ms\" milliseconds") !=
                                            std::string::npos;
    });
    ASSERT_NE(processor_line, lines.end());
    EXPECT_EQ(processor_line->message.rfind("Module ", 0), 0u) << processor_line->message;
}

TEST_F(EventHubInnerEventsTest, OlderTimestampIsLoggedAndTheEventStillProcessed) {
    auto module = Register("com.test.a");
    auto newer = EventBuilder("newer", EventType::CUSTOM, EventSource::REQUEST_CONTENT)
                     .SetTimestamp(std::chrono::milliseconds(2000))
                     .Build();
    auto older = EventBuilder("older", EventType::CUSTOM, EventSource::REQUEST_CONTENT)
                     .SetTimestamp(std::chrono::milliseconds(1000))
                     .Build();
    hub_->Dispatch(newer);
    hub_->Dispatch(older);

    // Both events are heard twice, so four records show that the older one was not dropped for its
    // timestamp.
    ASSERT_TRUE(WaitFor([&] { return module->HeardEvents().size() == 4; }));
    EXPECT_TRUE(
        log_.Has({"debug", "EventHub(TestHub)",
                  "Out of order event timestamp (\"1000 ms\") last event timestamp was (\"2000 ms\")"}));
}

TEST_F(EventHubInnerEventsTest, ProcessingIsLoggedAtVerboseLevel) {
    auto module = Register("com.test.a");
    hub_->Dispatch(MakeEvent("logged"));
    ASSERT_TRUE(WaitFor([&] { return module->HeardEvents().size() == 2; }));
    auto has_line_starting = [&](const std::string& prefix) {
        for (const Line& line : log_.Lines()) {
            if (line.level == "debug" && line.tag == "EventHub(TestHub)" && line.message.rfind(prefix, 0) == 0) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(has_line_starting("Processing Event #0 - { class: \"Event\", name: \"logged\""));
    // The time in rules varies; the rest of the line does not.
    EXPECT_TRUE(has_line_starting(
        "Event #0 (com.quorvane.eventType.custom) resulted in 0 consequence events.  Time in rules was "));
}

// Four threads dispatch at once: each thread's events keep their order, and
// every event gets its own number, increasing in processing order.
TEST(EventHubInnerEventsThreadsTest, DispatchFromFourThreadsKeepsEachThreadsOrderWithUniqueNumbers) {
    auto services = std::make_shared<FakePlatformServices>();
    auto hub = EventHub::Create("TestHub", services);
    auto module = std::make_shared<RecordingModule>("com.test.a");
    hub->RegisterModule(module);

    constexpr int kThreads = 4;
    constexpr int kEvents = 200;
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            // Holds each thread until all four have started, so that their dispatches really
            // overlap.
            while (ready < kThreads) {
            }
            for (int i = 0; i < kEvents; ++i) {
                // The name carries the thread and the index, as in "2:17", and is taken apart
                // again below.
                hub->Dispatch(MakeEvent(std::to_string(t) + ":" + std::to_string(i)));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(WaitFor([&] { return module->HeardEvents().size() == kThreads * kEvents; }));

    std::map<int, int> next_of_thread;
    // Starts below 0 so that the first event, which may have number 0, passes the strict
    // comparison.
    int32_t last_number = -1;
    for (const auto& heard : module->HeardEvents()) {
        const std::string& name = heard.event->GetName();
        const int thread = std::stoi(name.substr(0, name.find(':')));
        const int index = std::stoi(name.substr(name.find(':') + 1));
        // A new map entry starts at 0, so each thread's indexes must run 0, 1, 2 and so on. A
        // lost, repeated or swapped event breaks the match.
        EXPECT_EQ(index, next_of_thread[thread]++) << name;
        EXPECT_GT(heard.event->GetEventNumber(), last_number) << name;
        last_number = heard.event->GetEventNumber();
    }
    EXPECT_TRUE(hub->Dispose(std::chrono::milliseconds(5000)));
}

// Start and a dispatch race: whatever wins, exactly one boot event is heard,
// every event dispatched after the start call returned comes after it, and the
// start callback runs after it.
TEST(EventHubInnerEventsThreadsTest, BootEventComesFirstAfterStartEvenRacingADispatch) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        auto services = std::make_shared<FakePlatformServices>();
        auto hub = EventHub::Create("TestHub", services);
        auto module = std::make_shared<RecordingModule>("com.test.a");
        // Stays at -1 until the start callback has run, which tells "not called yet" from "called
        // with nothing heard".
        std::atomic<int> heard_when_started{-1};
        hub->RegisterModule(module);

        std::atomic<bool> go{false};
        std::atomic<bool> finish_returned{false};
        std::thread starter([&] {
            while (!go) {
            }
            hub->FinishModulesRegistration([&] { heard_when_started = static_cast<int>(module->HeardEvents().size()); });
            finish_returned = true;
        });
        std::thread dispatcher([&] {
            while (!go) {
            }
            for (int i = 0; i < 20; ++i) {
                // Read before the dispatch: an event marked "after" was surely
                // dispatched after the start call returned.
                const bool after = finish_returned;
                hub->Dispatch(MakeEvent(after ? "after" : "racing"));
            }
        });
        go = true;
        starter.join();
        dispatcher.join();
        // Guarantees at least one "after" event, even when the dispatcher thread finished its
        // twenty before the start call returned.
        hub->Dispatch(MakeEvent("after"));

        // Twenty racing dispatches, the last one above and the boot event, each recorded once by
        // the wildcard listener.
        ASSERT_TRUE(WaitFor([&] { return module->HeardEvents().size() == 22; }));
        const auto names = module->HeardNames();
        const auto boot = std::find(names.begin(), names.end(), "*EventHub");
        ASSERT_NE(boot, names.end());
        EXPECT_EQ(std::count(names.begin(), names.end(), "*EventHub"), 1);
        // Searches only the part before the boot event; getting the end of that range back means
        // no "*after" came too early.
        EXPECT_EQ(std::find(names.begin(), boot, "*after"), boot);
        ASSERT_TRUE(WaitFor([&] { return heard_when_started >= 0; }));
        // With the boot event at index 4, for example, the callback must have seen at least five
        // heard events.
        EXPECT_GT(heard_when_started, boot - names.begin());
        EXPECT_TRUE(hub->Dispose(std::chrono::milliseconds(5000)));
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

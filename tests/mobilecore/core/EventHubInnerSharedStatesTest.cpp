/*
 * Checks the shared states that modules publish through an EventHub: data kept by version and read
 * as of an event's number. The fixture registers an owner that publishes and an observer that
 * hears the state-change events. Most tests write through the hub, read back with
 * GetSharedEventState, and then compare the state changes sent or the lines logged. Pending and
 * invalid states are marker objects, told apart from real data by pointer. The last test has two
 * modules work together through their own task queues.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mobilecore/core/CoreConstants.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/SharedStateMarkers.h"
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
using Testing::WaitFor;
using Line = Testing::FakeLoggingService::Line;

// Each call makes a new object, so a test that compares pointers proves that the very object
// published is the one read.
std::shared_ptr<EventData> Data(const std::string& value) {
    auto data = std::make_shared<EventData>();
    data->PutString("value", value);
    return data;
}

// Such an event is not dispatched; it only carries the number at which a state is to be read.
std::shared_ptr<Event> EventNumbered(int32_t number) {
    return EventBuilder("read", EventType::CUSTOM, EventSource::REQUEST_CONTENT).SetEventNumber(number).Build();
}

// Gives "" when the event names no owner, which matches none of the owners the tests look for.
std::string Owner(const std::shared_ptr<Event>& event) {
    return event->GetData()->OptString(CoreConstants::EventDataKeys::SHARED_STATE_OWNER, "");
}

class EventHubInnerSharedStatesTest : public ::testing::Test {
protected:
    void SetUp() override {
        hub_ = EventHub::Create("TestHub", services_);
        // The second argument is the name its states go by, apart from the module's own name. Its
        // mixed case lets the tests show that the hub uses the lower-case form.
        owner_ = std::make_shared<RecordingModule>("com.test.owner", "Com.Test.State");
        hub_->RegisterModule(owner_);
        observer_ = std::make_shared<RecordingModule>("com.test.observer");
        hub_->RegisterModule(observer_);
    }
    // Runs after a failed ASSERT too, so the hub is disposed of in either case.
    void TearDown() override { EXPECT_TRUE(hub_->Dispose(std::chrono::milliseconds(5000))); }

    // The owners named by the state-change events heard so far, once `marker`
    // (the owner of a last state change sent to flush the queue) is among them.
    std::vector<std::string> StateChangesUpTo(const std::string& marker) {
        // This module is never registered and has published nothing, yet clearing its states still
        // sends a state change. As events are processed in order, every change made before this
        // call is heard before the marker.
        auto marker_module = std::make_shared<RecordingModule>("com.test.marker", marker);
        hub_->ClearSharedStates(marker_module);
        std::vector<std::string> owners;
        EXPECT_TRUE(WaitFor([&] {
            // Each poll collects the whole list again, so what an earlier poll found must go first
            // or it would be counted twice.
            owners.clear();
            for (const auto& heard : observer_->HeardEvents()) {
                if (heard.event->GetName() == "STATE_CHANGE_EVENT") {
                    owners.push_back(Owner(heard.event));
                }
            }
            return !owners.empty() && owners.back() == marker;
        }));
        // Drops the marker, leaving only the changes that the test itself caused.
        owners.pop_back();
        return owners;
    }

    // Declared before the hub, so it is destroyed after it and still captures what the hub logs
    // while going down.
    Testing::ScopedLogCapture log_;
    std::shared_ptr<FakePlatformServices> services_ = std::make_shared<FakePlatformServices>();
    std::shared_ptr<EventHub> hub_;
    std::shared_ptr<RecordingModule> owner_;
    std::shared_ptr<RecordingModule> observer_;
};

TEST_F(EventHubInnerSharedStatesTest, StateIsReadAsValidForTheReadersEventInAnyLetterCase) {
    const auto a = Data("A");
    hub_->CreateSharedState(owner_, 5, a);
    // Version 5 is the only one. Event 9 reads it as the newest version not above 9, and event 3,
    // older than every version, gets the oldest one rather than nothing.
    for (int32_t number : {3, 5, 9}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(hub_->GetSharedEventState("com.test.state", EventNumbered(number), observer_), a);
    }
    // Without an event the newest version is read; the reader may be null as well.
    EXPECT_EQ(hub_->GetSharedEventState("COM.TEST.STATE", nullptr, observer_), a);
    EXPECT_EQ(hub_->GetSharedEventState("com.test.state", nullptr, nullptr), a);
    // Nothing here freezes the data, so publishing it did: a publisher cannot go on changing what
    // others read.
    EXPECT_TRUE(a->IsFrozen());
    // A state never published reads just like a pending one; HasSharedEventState is what tells the
    // two apart.
    EXPECT_EQ(hub_->GetSharedEventState("com.test.never", nullptr, observer_), SHARED_STATE_PENDING);
    EXPECT_EQ(StateChangesUpTo("marker"), (std::vector<std::string>{"com.test.state"}));
}

TEST_F(EventHubInnerSharedStatesTest, PendingVersionIsCompletedByUpdate) {
    const auto a = Data("A");
    const auto b = Data("B");
    hub_->CreateSharedState(owner_, 5, a);
    hub_->CreateSharedState(owner_, 7, SHARED_STATE_PENDING);
    // With A at version 5 and a pending version 7, event 6 still reads A, while event 8 falls on
    // version 7. Once that version is updated, event 7 reads B.
    EXPECT_EQ(hub_->GetSharedEventState("com.test.state", EventNumbered(6), observer_), a);
    EXPECT_EQ(hub_->GetSharedEventState("com.test.state", EventNumbered(8), observer_), SHARED_STATE_PENDING);
    hub_->UpdateSharedState(owner_, 7, b);
    EXPECT_EQ(hub_->GetSharedEventState("com.test.state", EventNumbered(7), observer_), b);
    // One change for each of the three calls: publishing a pending version is announced just as
    // its completion is.
    EXPECT_EQ(StateChangesUpTo("marker"),
              (std::vector<std::string>{"com.test.state", "com.test.state", "com.test.state"}));
}

TEST_F(EventHubInnerSharedStatesTest, RefusedChangesAreLoggedAndSendNoStateChange) {
    hub_->CreateSharedState(owner_, 5, Data("A"));
    struct Case {
        const char* label;
        std::function<void()> call;
        int32_t version;
    };
    // Version 5 holds real data throughout. A new version has to be above the newest one, and an
    // update needs an existing version that is still pending, so each of these calls is refused
    // without throwing.
    const std::vector<Case> cases = {
        {"create at an existing version", [&] { hub_->CreateSharedState(owner_, 5, Data("B")); }, 5},
        {"create below the newest version", [&] { hub_->CreateSharedState(owner_, 4, Data("B")); }, 4},
        {"update of real data", [&] { hub_->UpdateSharedState(owner_, 5, Data("B")); }, 5},
        {"update to pending", [&] { hub_->UpdateSharedState(owner_, 5, SHARED_STATE_PENDING); }, 5},
        {"update of a version that does not exist", [&] { hub_->UpdateSharedState(owner_, 6, Data("B")); }, 6},
        {"update of a state that does not exist", [&] { hub_->UpdateSharedState(observer_, 1, Data("B")); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.call();
    }
    // The single change comes from the first CreateSharedState, before the cases ran.
    EXPECT_EQ(StateChangesUpTo("marker"), (std::vector<std::string>{"com.test.state"}));
    EXPECT_TRUE(log_.Has({"warning", "EventHub(TestHub)",
                          "Unable to create or update shared state for com.test.state with version 5."}));
    // The observer was given no state name of its own, so its module name stands in the message.
    EXPECT_TRUE(log_.Has({"warning", "EventHub(TestHub)",
                          "Unable to create or update shared state for com.test.observer with version 1."}));
    EXPECT_EQ(hub_->GetSharedEventState("com.test.state", nullptr, observer_)->OptString("value", ""), "A");
}

TEST_F(EventHubInnerSharedStatesTest, CreateOrUpdateAddsOrCompletes) {
    const auto b = Data("B");
    // The first call finds no version 3 and adds it as pending; the second finds it there and
    // completes it.
    hub_->CreateOrUpdateSharedState(owner_, 3, SHARED_STATE_PENDING);
    hub_->CreateOrUpdateSharedState(owner_, 3, b);
    EXPECT_EQ(hub_->GetSharedEventState("com.test.state", EventNumbered(3), observer_), b);
}

// A state published without a version takes the number that the next
// processed event gets, and is seen from that event on.
TEST_F(EventHubInnerSharedStatesTest, StateWithoutVersionTakesTheNextEventNumber) {
    // The observer has to be registered before the state is published, or it could miss the only
    // state change that the test waits for.
    ASSERT_TRUE(WaitFor([&] { return observer_->IsRegistered(); }));
    const auto a = Data("A");
    hub_->CreateOrUpdateSharedState(owner_, a);
    ASSERT_TRUE(WaitFor([&] { return !observer_->HeardEvents().empty(); }));
    const auto change = observer_->HeardEvents()[0].event;
    EXPECT_EQ(change->GetName(), "STATE_CHANGE_EVENT");
    EXPECT_EQ(change->GetEventNumber(), 1);
    // Read at the number of the state-change event itself, so a listener that hears of the change
    // can already read the new state with that event.
    EXPECT_EQ(hub_->GetSharedEventState("com.test.state", change, observer_), a);
}

TEST_F(EventHubInnerSharedStatesTest, StateChangeEventCarriesTheLowerCaseOwner) {
    hub_->CreateSharedState(owner_, 1, Data("A"));
    ASSERT_TRUE(WaitFor([&] { return !observer_->HeardEvents().empty(); }));
    const auto change = observer_->HeardEvents()[0].event;
    EXPECT_EQ(change->GetName(), "STATE_CHANGE_EVENT");
    EXPECT_EQ(change->GetEventType(), EventType::HUB);
    EXPECT_EQ(change->GetEventSource(), EventSource::SHARED_STATE);
    EXPECT_EQ(change->GetPairID(), "");
    // The owner is the only entry. The event carries neither the data nor the version, so a
    // listener has to read the state from the hub.
    EXPECT_EQ(change->GetData()->Size(), 1u);
    EXPECT_EQ(Owner(change), "com.test.state");
}

TEST_F(EventHubInnerSharedStatesTest, ClearForgetsEveryVersionAndAlwaysSendsAStateChange) {
    hub_->CreateSharedState(owner_, 5, Data("A"));
    hub_->ClearSharedStates(owner_);
    // After clearing, the state reads as one that was never published.
    EXPECT_EQ(hub_->GetSharedEventState("com.test.state", nullptr, observer_), SHARED_STATE_PENDING);
    EXPECT_FALSE(hub_->HasSharedEventState("com.test.state"));
    hub_->ClearSharedStates(observer_);  // never published
    // A new resolver starts again below every version.
    hub_->CreateSharedState(owner_, 2, Data("B"));
    // Version 2 would be refused as below 5 if the old versions were still known. Event 1 is older
    // than version 2 and so gets the oldest version, B.
    EXPECT_EQ(hub_->GetSharedEventState("com.test.state", EventNumbered(1), observer_)->OptString("value", ""), "B");
    // In order: the create, the clear, the clear of the observer that had nothing to clear, and
    // the second create.
    EXPECT_EQ(StateChangesUpTo("marker"),
              (std::vector<std::string>{"com.test.state", "com.test.state", "com.test.observer", "com.test.state"}));
}

TEST_F(EventHubInnerSharedStatesTest, HasSharedEventStateTellsPendingFromAbsentAndInvalid) {
    EXPECT_FALSE(hub_->HasSharedEventState("com.test.state"));
    hub_->CreateSharedState(owner_, 1, SHARED_STATE_PENDING);
    // Pending counts as having a state, because data may still follow; the lookup ignores letter
    // case.
    EXPECT_TRUE(hub_->HasSharedEventState("COM.test.state"));

    auto invalid_owner = std::make_shared<RecordingModule>("com.test.invalid");
    hub_->RegisterModule(invalid_owner);
    // Both ways to an invalid state are covered: version 1 is created invalid, version 2 turns
    // invalid by an update of a pending one. With no other version left, the module counts as
    // having no state.
    hub_->CreateSharedState(invalid_owner, 1, SHARED_STATE_INVALID);
    hub_->CreateSharedState(invalid_owner, 2, SHARED_STATE_PENDING);
    hub_->UpdateSharedState(invalid_owner, 2, SHARED_STATE_INVALID);
    EXPECT_FALSE(hub_->HasSharedEventState("com.test.invalid"));
}

TEST_F(EventHubInnerSharedStatesTest, NullModuleIsRefused) {
    // Both forms of CreateOrUpdateSharedState are listed, with and without a version, so that
    // neither can lose its null check unnoticed.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { hub_->CreateSharedState(nullptr, 1, Data("A")); },
             [&] { hub_->UpdateSharedState(nullptr, 1, Data("A")); },
             [&] { hub_->CreateOrUpdateSharedState(nullptr, 1, Data("A")); },
             [&] { hub_->CreateOrUpdateSharedState(nullptr, Data("A")); },
             [&] { hub_->ClearSharedStates(nullptr); },
         }) {
        // The error is thrown to the caller, unlike a refused version, which is only logged.
        SdkError error = Testing::ThrownSdkError(call);
        EXPECT_EQ(error.GetCode(), "general.invalid_argument");
        EXPECT_EQ(error.GetMessage(), "Provided module was null");
    }
}

// The clock of the hubs' repeated diagnostics, which the test moves; the
// steady clock again afterwards. Setting it forgets the pairs named so far.
class ScopedDiagnosticsClock {
public:
    // The clock is set for all hubs, not for one, and reads `now` through this object. The
    // destructor therefore has to replace it before the object goes.
    ScopedDiagnosticsClock() { EventHub::SetDiagnosticsClock([this] { return now; }); }
    ~ScopedDiagnosticsClock() { EventHub::SetDiagnosticsClock(EventHub::DiagnosticsClock()); }
    // A copy would leave the hubs' clock reading the first object, and its destructor would put
    // the steady clock back too early.
    ScopedDiagnosticsClock(const ScopedDiagnosticsClock&) = delete;
    ScopedDiagnosticsClock& operator=(const ScopedDiagnosticsClock&) = delete;

    std::chrono::steady_clock::time_point now{};
};

// Once two modules have read each other's states, every later read between
// them closes the circle again: each ordered pair is named at the error level
// once, its repeats within a minute at the debug level, and again at the error
// level a minute later. A hub made anew under the same name (the core of an
// application that resets it) does not name a pair again within its minute.
TEST_F(EventHubInnerSharedStatesTest, EachCircularPairIsNamedOnceAMinuteAndItsRepeatsAtTheDebugLevel) {
    // Declared before the hub, so that it is destroyed after it and the hub never reads a clock
    // that is gone.
    ScopedDiagnosticsClock clock;
    std::shared_ptr<EventHub> hub;
    auto a = std::make_shared<RecordingModule>("com.test.a", "a");
    auto b = std::make_shared<RecordingModule>("com.test.b", "b");
    const auto line = [](const char* level, const char* reader, const char* state) {
        return Line{level, "EventHub(ClockHub)",
                    std::string("Circular shared-state dependency between ") + reader + " and " + state +
                        ", you may have a live-lock."};
    };
    // Over the steps the clock stands at 0, 0, 0, 1, 2, 3, 3, 60, 60, 61 and 62 s. Reader b with
    // state a is named at 0 s, so its reads at 2 and 3 s are repeats and the one at 60 s is an
    // error again. Reader a with state b is named at 1 s, so 60 s is only 59 s later and still a
    // repeat, while 61 s is a full minute.
    const struct {
        const char* step;
        bool new_hub;                  // the hub is disposed and made anew first
        std::chrono::seconds advance;  // the clock moves by this first
        // Points at the test's own a or b, which outlive the table.
        const std::shared_ptr<RecordingModule>* reader;
        const char* state;
        std::vector<Line> logged;
    } steps[] = {
        // No circle yet; a module reading its own state is no pair.
        {"a reads b", true, std::chrono::seconds(0), &a, "b", {}},
        {"a reads itself", false, std::chrono::seconds(0), &a, "a", {}},
        // b reading a closes the circle: named at once.
        {"b reads a", false, std::chrono::seconds(0), &b, "a", {line("error", "b", "a")}},
        // The other order is a pair of its own.
        {"a reads b again", false, std::chrono::seconds(1), &a, "b", {line("error", "a", "b")}},
        {"b reads a a moment later", false, std::chrono::seconds(1), &b, "a", {line("debug", "b", "a")}},
        // A new hub closes both circles again, within the minute.
        {"a reads b on a new hub", true, std::chrono::seconds(1), &a, "b", {}},
        {"b reads a on the new hub", false, std::chrono::seconds(0), &b, "a", {line("debug", "b", "a")}},
        {"a reads b 58 s on", false, std::chrono::seconds(57), &a, "b", {line("debug", "a", "b")}},
        // A minute after each pair was named.
        {"b reads a 60 s on", false, std::chrono::seconds(0), &b, "a", {line("error", "b", "a")}},
        {"a reads b 60 s on", false, std::chrono::seconds(1), &a, "b", {line("error", "a", "b")}},
        {"b reads a 61 s on", false, std::chrono::seconds(1), &b, "a", {line("debug", "b", "a")}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        if (step.new_hub) {
            if (hub) {
                EXPECT_TRUE(hub->Dispose(std::chrono::milliseconds(5000)));
            }
            // The name stays the same, as the pairs already named are remembered across hubs of
            // one name. The reads do not carry over: a new hub needs both directions again before
            // it sees a circle.
            hub = EventHub::Create("ClockHub", services_);
        }
        clock.now += step.advance;
        const size_t before = log_.Lines().size();
        // The result does not matter: the read itself records who depends on whom and logs the
        // circle.
        hub->GetSharedEventState(step.state, nullptr, *step.reader);
        const std::vector<Line> lines = log_.Lines();
        std::vector<Line> logged;
        // Looks only at lines added since this step's read began, and skips those that are not
        // about circles, since the hub may log other things.
        for (size_t i = before; i < lines.size(); ++i) {
            if (lines[i].message.find("Circular") != std::string::npos) {
                logged.push_back(lines[i]);
            }
        }
        EXPECT_EQ(step.logged, logged);
    }
    EXPECT_TRUE(hub->Dispose(std::chrono::milliseconds(5000)));
}

// "ab" reading "c" and then "bc" reading "a" are no circle, although the two
// pairs joined into text would read alike.
TEST_F(EventHubInnerSharedStatesTest, CircularReadsAreKeyedOnPairsNotJoinedText) {
    auto ab = std::make_shared<RecordingModule>("com.test.ab", "ab");
    auto bc = std::make_shared<RecordingModule>("com.test.bc", "bc");
    // Joined as text, this read gives "ab" + "c" = "abc". The reverse of the next one, state
    // first, gives "a" + "bc" = "abc" too, so keys made that way would report a circle.
    hub_->GetSharedEventState("c", nullptr, ab);
    hub_->GetSharedEventState("a", nullptr, bc);
    for (const Line& line : log_.Lines()) {
        EXPECT_NE(line.level, "error") << line.message;
    }
}

// Module A answers a request with a pending state first and completes it
// later; module B's task meets the pending state, keeps the request, retries on
// each state change and finally reads A's data for that request.
TEST(EventHubInnerSharedStatesThreadsTest, ReaderWaitsForAPendingStateAndReadsItAfterTheStateChange) {
    Testing::ScopedLogCapture log(LoggingMode::WARNING_LOG);
    auto hub = EventHub::Create("TestHub", std::make_shared<FakePlatformServices>());
    auto a = std::make_shared<RecordingModule>("com.test.a");
    auto b = std::make_shared<RecordingModule>("com.test.b");
    // The hooks and tasks below hold these locals by reference and run on other threads, so the
    // locals must stay alive for as long as such a task can run.
    Testing::Signal b_saw_pending;
    Testing::Signal b_read;
    std::mutex mutex;
    std::shared_ptr<Event> waiting;           // guarded by mutex; B's kept request
    std::shared_ptr<EventData> read_by_b;     // guarded by mutex

    a->on_hear = [&](const std::string& listener, const std::shared_ptr<Event>& event) {
        // The hook is called with the name of the listener that heard the event. Reacting to one
        // listener only keeps an event heard by several from being handled more than once.
        if (listener != "wildcard" || event->GetName() != "request") {
            return;
        }
        const int32_t version = event->GetEventNumber();
        // Published at the request's own number, so that B's read for this request falls on this
        // version. Should B read before this line has run, it meets the pending marker all the
        // same, as an unpublished state reads as pending.
        a->CreateSharedState(version, SHARED_STATE_PENDING);
        // The version is copied because the hook's locals are gone by the time the task runs.
        a->AddTaskToQueue("answer", [&, version] {
            // Completes only once B has met the pending state.
            EXPECT_TRUE(b_saw_pending.WaitFor());
            // Completing the version sends the state change that makes B try again.
            a->UpdateSharedState(version, Data("answer"));
        });
    };
    // One attempt to serve the kept request. With nothing kept it does nothing, so a retry that
    // comes before the request or after the answer is harmless.
    auto try_request = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        if (!waiting) {
            return;
        }
        // Reads with the kept request rather than null, so that a retry sees the state valid for
        // that request and not just the newest one.
        std::shared_ptr<EventData> state = b->GetSharedEventState("com.test.a", waiting);
        // The request stays kept on this path, and the next state change of A tries it again.
        if (state == SHARED_STATE_PENDING) {
            b_saw_pending.Notify();
            return;
        }
        read_by_b = state;
        // Forgetting the request ends the retries: later state changes find nothing to do.
        waiting.reset();
        b_read.Notify();
    };
    b->on_hear = [&](const std::string& listener, const std::shared_ptr<Event>& event) {
        if (listener != "wildcard") {
            return;
        }
        if (event->GetName() == "request") {
            // The event is copied into the task, since the parameter is only a reference and the
            // task outlives the call.
            b->AddTaskToQueue("keep", [&, event] {
                {
                    // The lock ends with this block because try_request takes the same mutex,
                    // which is not recursive; calling it with the lock held would deadlock.
                    std::lock_guard<std::mutex> lock(mutex);
                    waiting = event;
                }
                try_request();
            });
        } else if (event->GetName() == "STATE_CHANGE_EVENT" && Owner(event) == "com.test.a") {
            // The change that completes the state cannot be missed: A updates only after B has
            // seen the pending state, and by then the request is kept.
            b->AddTaskToQueue("retry", try_request);
        }
    };
    // The hooks are set before the modules are registered, so no event can reach a module without
    // its hook.
    hub->RegisterModule(a);
    hub->RegisterModule(b);
    hub->FinishModulesRegistration([] {});
    hub->Dispatch(EventBuilder("request", EventType::CUSTOM, EventSource::REQUEST_CONTENT).Build());

    // Stops the test if B never got an answer, as there would be no data to check below.
    ASSERT_TRUE(b_read.WaitFor());
    {
        std::lock_guard<std::mutex> lock(mutex);
        ASSERT_NE(read_by_b, nullptr);
        EXPECT_EQ(read_by_b->OptString("value", ""), "answer");
    }
    EXPECT_TRUE(hub->Dispose(std::chrono::milliseconds(5000)));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

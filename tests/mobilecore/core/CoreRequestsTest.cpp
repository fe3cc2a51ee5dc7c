/*
 * Checks the public calls of the core: which event each one dispatches, when it dispatches
 * nothing, and how answers and errors come back. Tests of the dispatched events use a recording
 * hub, which keeps the events for inspection and delivers one when told to. Tests that need an
 * answer, an order or a thread use a real hub, where callbacks run on another thread, so they
 * guard what they collect and wait for it. Both kinds share the fixture's fake services, and the
 * core is disposed at the end of each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/core/Core.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/TimeUtils.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "support/FakeEventHub.h"
#include "support/FakeExtension.h"
#include "support/FakePlatformServices.h"
#include "support/RecordingModule.h"
#include "support/ScopedLogCapture.h"
#include "support/ThreadNamingSystemInfoService.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::FakeEventHub;
using Line = Testing::FakeLoggingService::Line;
using VariantMap = std::map<std::string, std::shared_ptr<Variant>>;

// A test picks its hub by calling one of the two Over functions first. Services it wants to
// replace have to be set before that call, as the core is created there.
class CoreRequestsTest : public ::testing::Test {
protected:
    void SetUp() override { services_->SetJsonUtilityService(CreateNativeJsonUtilityService()); }
    // Also runs after a test that disposed the core itself, so a second Dispose has to return true
    // as well.
    void TearDown() override {
        if (core_) {
            EXPECT_TRUE(core_->Dispose());
        }
    }

    // Keeps the hub in hub_ too, since the tests read the dispatched events from it and not
    // through the core.
    std::shared_ptr<Core> OverRecordingHub() {
        hub_ = FakeEventHub::Create(services_);
        core_ = Core::Create(services_, hub_);
        return core_;
    }
    // Without a hub passed in, the core works on its own, which the tests reach as
    // core->event_hub. The fixture's hub_ stays null, so DispatchedEvents is not available here.
    std::shared_ptr<Core> OverRealHub() {
        core_ = Core::Create(services_, nullptr);
        return core_;
    }

    // This log belongs to the fake services given to the core, and can be cleared between cases;
    // it is reached separately from log_.
    Testing::FakeLoggingService& Logged() { return *services_->GetFakeLoggingService(); }

    // Wraps both maps in Variants to compare contents. Comparing the maps directly would compare
    // the pointers they hold.
    static bool SameData(const std::shared_ptr<const EventData>& actual, const EventData& expected) {
        return IsEqual(*Variant::FromVariantMap(actual->AsMapCopy()), *Variant::FromVariantMap(expected.AsMapCopy()));
    }

    Testing::ScopedLogCapture log_;
    std::shared_ptr<Testing::FakePlatformServices> services_ = std::make_shared<Testing::FakePlatformServices>();
    std::shared_ptr<FakeEventHub> hub_;
    std::shared_ptr<Core> core_;
};

// One table drives each request against the recording hub. A row names the expected event and a
// function that builds its data, or has an empty name where the guard should drop the call. Empty
// input is not treated alike: an empty configuration update and an empty advertising identifier
// are still dispatched, while empty personal data, tracking data and collected data are dropped.
TEST_F(CoreRequestsTest, EachRequestDispatchesItsEventOrIsDroppedByItsGuard) {
    const auto core = OverRecordingHub();
    const auto tracked = std::make_shared<EventData>();
    tracked->PutString("action", "buy");
    struct Case {
        const char* label;
        std::function<void()> call;
        // Empty name: nothing is dispatched.
        std::string name;
        // Null in the rows with an empty name, as is the source and the fill function; the loop
        // does not touch them there.
        std::shared_ptr<EventType> type;
        std::shared_ptr<EventSource> source;
        // Writes the expected data into a fresh object, so that the rows do not share one.
        std::function<void(EventData&)> fill;
        // An empty line means two things. For a dropped call nothing may be logged; for a
        // dispatched one the log is simply not checked.
        Line logged;
    };
    const auto no_log = Line{};
    // The calls capture the core and the tracked data by reference, so both have to outlive the
    // loop below.
    const std::vector<Case> cases = {
            // Configuration.
            {"configure", [&] { core->ConfigureWithAppId("app"); }, "Configure with AppId", EventType::CONFIGURATION,
             EventSource::REQUEST_CONTENT, [](EventData& d) { d.PutString("config.appId", "app"); }, no_log},
            {"configure without identifier", [&] { core->ConfigureWithAppId(""); }, "", nullptr, nullptr, nullptr,
             Line{"warning", "Core", "ConfigureWithAppId unable to configure with empty app_id."}},
            {"configure from file", [&] { core->ConfigureWithFileInPath("/c.json"); }, "Configure with FilePath",
             EventType::CONFIGURATION, EventSource::REQUEST_CONTENT,
             [](EventData& d) { d.PutString("config.filePath", "/c.json"); }, no_log},
            {"configure from no file", [&] { core->ConfigureWithFileInPath(""); }, "", nullptr, nullptr, nullptr,
             Line{"warning", "Core", "ConfigureWithFilePath unable to configure with empty file_path."}},
            {"update", [&] { core->UpdateConfiguration({{"n", Variant::FromInteger(1)}}); }, "Configuration Update",
             EventType::CONFIGURATION, EventSource::REQUEST_CONTENT,
             [](EventData& d) { d.PutVariantMap("config.update", {{"n", Variant::FromInteger(1)}}); }, no_log},
            {"empty update", [&] { core->UpdateConfiguration({}); }, "Configuration Update", EventType::CONFIGURATION,
             EventSource::REQUEST_CONTENT, [](EventData& d) { d.PutVariantMap("config.update", {}); }, no_log},
            {"opt out", [&] { core->SetPrivacyStatus(MobilePrivacyStatus::OPT_OUT); }, "Configuration Update",
             EventType::CONFIGURATION, EventSource::REQUEST_CONTENT,
             [](EventData& d) { d.PutStringMap("config.update", {{"global.privacy", "optedout"}}); }, no_log},
            {"status 7", [&] { core->SetPrivacyStatus(static_cast<MobilePrivacyStatus>(7)); }, "Configuration Update",
             EventType::CONFIGURATION, EventSource::REQUEST_CONTENT,
             [](EventData& d) { d.PutStringMap("config.update", {{"global.privacy", "optunknown"}}); }, no_log},
            {"privacy request", [&] { core->GetPrivacyStatus([](MobilePrivacyStatus) {}); }, "PrivacyStatusRequest",
             EventType::CONFIGURATION, EventSource::REQUEST_CONTENT,
             [](EventData& d) { d.PutBoolean("config.getData", true); }, no_log},
            {"privacy request without callback", [&] { core->GetPrivacyStatus(nullptr); }, "", nullptr, nullptr,
             nullptr, no_log},
            {"identities request", [&] { core->GetSDKIdentities([](const std::string&) {}); },
             "GetSdkIdentities Event", EventType::CONFIGURATION, EventSource::REQUEST_IDENTITY, [](EventData&) {},
             no_log},
            {"identities request without callback", [&] { core->GetSDKIdentities(nullptr); }, "", nullptr, nullptr,
             nullptr, no_log},
            // Personal data, lifecycle, identifiers.
            {"personal data", [&] { core->CollectPii({{"k", "v"}}); }, "CollectPii", EventType::GENERIC_PII,
             EventSource::REQUEST_CONTENT, [](EventData& d) { d.PutStringMap("contextdata", {{"k", "v"}}); },
             Line{"debug", "Core", "GENERIC_PII request event was dispatched: CollectPii"}},
            {"no personal data", [&] { core->CollectPii({}); }, "", nullptr, nullptr, nullptr,
             Line{"debug", "Core", "Could not trigger PII, the data is empty"}},
            {"lifecycle start", [&] { core->LifecycleStart({}); }, "LifecycleResume", EventType::GENERIC_LIFECYCLE,
             EventSource::REQUEST_CONTENT,
             [](EventData& d) {
                 // The start event carries the context data key even when the caller passes an
                 // empty map, so a listener finds the key with nothing in it.
                 d.PutString("action", "start");
                 d.PutStringMap("additionalcontextdata", {});
             },
             Line{"debug", "Core", "GENERIC_LIFECYCLE request event was dispatched: LifecycleResume"}},
            {"lifecycle pause", [&] { core->LifecyclePause(); }, "LifecyclePause", EventType::GENERIC_LIFECYCLE,
             EventSource::REQUEST_CONTENT, [](EventData& d) { d.PutString("action", "pause"); },
             Line{"debug", "Core", "GENERIC_LIFECYCLE request event was dispatched: LifecyclePause"}},
            {"advertising identifier", [&] { core->SetAdvertisingIdentifier(""); }, "SetAdvertisingIdentifier",
             EventType::GENERIC_IDENTITY, EventSource::REQUEST_CONTENT,
             [](EventData& d) { d.PutString("advertisingidentifier", ""); },
             Line{"debug", "Core", "GENERIC_IDENTITY request event was dispatched: SetAdvertisingIdentifier"}},
            {"push identifier", [&] { core->SetPushIdentifier("token"); }, "SetPushIdentifier",
             EventType::GENERIC_IDENTITY, EventSource::REQUEST_CONTENT,
             [](EventData& d) { d.PutString("pushidentifier", "token"); },
             Line{"debug", "Core", "GENERIC_IDENTITY request event was dispatched: SetPushIdentifier"}},
            // Tracking and collected data.
            {"track", [&] { core->Track(tracked); }, "AnalyticsTrack", EventType::GENERIC_TRACK,
             EventSource::REQUEST_CONTENT, [](EventData& d) { d.PutString("action", "buy"); },
             Line{"debug", "Core", "GENERIC_TRACK request event was dispatched: AnalyticsTrack"}},
            {"track nothing", [&] { core->Track(nullptr); }, "", nullptr, nullptr, nullptr, no_log},
            {"track empty data", [&] { core->Track(std::make_shared<EventData>()); }, "", nullptr, nullptr, nullptr,
             no_log},
            {"collected data", [&] { core->CollectData({{"k", Variant::FromInteger(2)}}); }, "CollectData",
             EventType::GENERIC_DATA, EventSource::OS, [](EventData& d) { d.PutInteger("k", 2); },
             Line{"debug", "Core", "GENERIC_DATA request event was dispatched: CollectData"}},
            {"no collected data", [&] { core->CollectData({}); }, "", nullptr, nullptr, nullptr,
             Line{"debug", "Core", "CollectData - data was empty, no event was dispatched"}},
            {"rules", [&] { core->DownloadRules(); }, "Refresh Rules", EventType::RULES_ENGINE,
             EventSource::REQUEST_CONTENT, [](EventData& d) { d.PutBoolean("downloadrules", true); }, no_log},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The hub keeps the events of all earlier cases, so a case is judged by growth: one more
        // event for a dispatched call, the same number for a dropped one.
        const size_t before = hub_->DispatchedEvents().size();
        // Without this, a line logged by an earlier case could satisfy the check, or break the one
        // for silence.
        Logged().Clear();
        c.call();
        const auto dispatched = hub_->DispatchedEvents();
        if (c.name.empty()) {
            EXPECT_EQ(dispatched.size(), before);
            if (c.logged.message.empty()) {
                EXPECT_TRUE(Logged().Lines().empty());
            }
        } else {
            // Stops the test if nothing was added, since back() would then be an earlier case's
            // event.
            ASSERT_EQ(dispatched.size(), before + 1);
            const auto& event = dispatched.back();
            EXPECT_EQ(event->GetName(), c.name);
            // Types and sources are shared pointers, so this asks for the very same object and not
            // for an equal name.
            EXPECT_EQ(event->GetEventType(), c.type);
            EXPECT_EQ(event->GetEventSource(), c.source);
            // A pair identifier marks an event as the response to another; a request carries none.
            EXPECT_EQ(event->GetPairID(), "");
            EventData expected;
            c.fill(expected);
            EXPECT_TRUE(SameData(event->GetData(), expected)) << event->GetData()->ToString();
        }
        if (!c.logged.message.empty()) {
            EXPECT_TRUE(Logged().Has(c.logged));
        }
    }
    // Tracking hands the hub the caller's own data.
    for (const auto& event : hub_->DispatchedEvents()) {
        // Compares addresses, as equal contents would also hold for a copy. Just the "track" row
        // dispatches an event of this name.
        if (event->GetName() == "AnalyticsTrack") {
            EXPECT_EQ(event->GetData().get(), tracked.get());
        }
    }
}

// Answered requests, on the real hub with the configuration module.

TEST_F(CoreRequestsTest, DeferredTrackKeepsTheTimeOfTheCallAndItsPlaceAmongTheEvents) {
    // A blocked hub thread separates the moment of the call from the moment the event is built.
    // The time stamp must then lie between two clock readings around the call, and the event
    // numbers must follow the order of the calls: "hold", the track event, "next".
    const auto core = OverRealHub();
    // The hub's thread waits in this processor until the track call has
    // returned and the clock has moved on, so the event is built later than
    // the call.
    auto hold = std::make_shared<Testing::Signal>();
    auto recorder = std::make_shared<Testing::RecordingModule>("com.test.recorder");
    // The signal is captured by value, so the module shares its ownership and can still use it if
    // it outlives the test body.
    recorder->processor = [hold](const std::shared_ptr<Event>& event) {
        if (event->GetName() == "hold") {
            hold->WaitFor();
        }
        return event;
    };
    // Registered before "hold" is dispatched, so that the module is there to hear it and block.
    core->event_hub->RegisterModule(recorder);
    // Lets the hub's thread go however the test ends. A failed assertion would otherwise skip the
    // Notify below and leave the thread waiting while TearDown disposes the core. On the normal
    // path the signal is simply given twice.
    struct Release {
        Testing::Signal& hold;
        ~Release() { hold.Notify(); }
    } release{*hold};

    core->event_hub->Dispatch(EventBuilder("hold", EventType::CUSTOM, EventSource::REQUEST_CONTENT).Build());
    const int64_t before = TimeUtils::GetUnixTime();
    // Takes a function that makes the data, not the data itself, so the content can be produced
    // after the call has returned.
    core->TrackDeferred([] {
        auto data = std::make_shared<EventData>();
        data->PutString("action", "buy");
        return data;
    });
    const int64_t after = TimeUtils::GetUnixTime();
    core->event_hub->Dispatch(EventBuilder("next", EventType::CUSTOM, EventSource::REQUEST_CONTENT).Build());
    // Makes a late stamp visible. If before and after both read 100, the thread is released when
    // the clock reads 101 or more; an event stamped while being built would then exceed 100 and
    // fail the upper bound.
    ASSERT_TRUE(Testing::WaitFor([&] { return TimeUtils::GetUnixTime() > after; }));
    hold->Notify();

    // "next" was dispatched last, so once the recorder has heard it, the two events before it have
    // been heard too.
    ASSERT_TRUE(Testing::WaitFor([&] { return recorder->HeardByWildcard("next").size() == 1; }));
    const auto tracked = recorder->HeardByWildcard("AnalyticsTrack");
    ASSERT_EQ(tracked.size(), 1u);
    EXPECT_EQ(tracked[0]->GetEventType(), EventType::GENERIC_TRACK);
    EXPECT_EQ(tracked[0]->GetEventSource(), EventSource::REQUEST_CONTENT);
    EXPECT_EQ(tracked[0]->GetData()->OptString("action", ""), "buy");
    EXPECT_GE(tracked[0]->GetTimestamp().count(), before);
    EXPECT_LE(tracked[0]->GetTimestamp().count(), after);
    const auto held = recorder->HeardByWildcard("hold");
    const auto next = recorder->HeardByWildcard("next");
    ASSERT_EQ(held.size(), 1u);
    EXPECT_LT(held[0]->GetEventNumber(), tracked[0]->GetEventNumber());
    EXPECT_LT(tracked[0]->GetEventNumber(), next[0]->GetEventNumber());
}

// Three questions are mixed with two updates, and each must be answered with the status in force
// at its place in the order: the first before the opt-out, the others after it.
TEST_F(CoreRequestsTest, PrivacyStatusIsAnsweredOnceEachOnTheMainThread) {
    // Set before the core is created, so that it sees the names the hub's threads are given.
    const auto system_info = std::make_shared<Testing::ThreadNamingSystemInfoService>();
    services_->SetSystemInfoService(system_info);
    const auto core = OverRealHub();
    std::mutex mutex;
    std::vector<std::pair<int, MobilePrivacyStatus>> answers;
    std::vector<std::thread::id> threads;
    // The index is captured by value, because the parameter is gone when the answer comes. The
    // mutex and the lists are captured by reference and guarded, as the callback runs on the hub's
    // thread.
    auto ask = [&](int index) {
        core->GetPrivacyStatus([&, index](MobilePrivacyStatus status) {
            std::lock_guard<std::mutex> lock(mutex);
            answers.emplace_back(index, status);
            threads.push_back(std::this_thread::get_id());
        });
    };
    ask(1);  // no "global.privacy" yet: unknown
    core->SetPrivacyStatus(MobilePrivacyStatus::OPT_OUT);
    ask(2);
    // A map entry without a value is skipped; the rest of the update applies.
    core->UpdateConfiguration({{"empty", nullptr}, {"other", Variant::FromString("x")}});
    // The update in between does not mention the privacy status, so the answer is still opted out.
    ask(3);
    ASSERT_TRUE(Testing::WaitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return answers.size() == 3;
    }));
    // Disposed before the lock is taken: a callback still running may need the mutex, and would
    // block if this thread held it. An answer given twice by then shows up as an extra entry in
    // the comparison.
    EXPECT_TRUE(core->Dispose());
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(answers, (std::vector<std::pair<int, MobilePrivacyStatus>>{{1, MobilePrivacyStatus::UNKNOWN},
                                                                       {2, MobilePrivacyStatus::OPT_OUT},
                                                                       {3, MobilePrivacyStatus::OPT_OUT}}));
    // Each answer's thread is looked up among the recorded namings; it has to be one that was
    // named "EventHubMain".
    for (const auto& thread : threads) {
        bool on_main = false;
        for (const auto& naming : system_info->Namings()) {
            on_main = on_main || (naming.thread == thread && naming.name == "EventHubMain");
        }
        EXPECT_TRUE(on_main);
    }
}

TEST_F(CoreRequestsTest, IdentitiesWithOnlyTheConfigurationModuleAreAnEmptyObject) {
    const auto core = OverRealHub();
    std::mutex mutex;
    std::vector<std::string> documents;
    core->GetSDKIdentities([&](const std::string& document) {
        std::lock_guard<std::mutex> lock(mutex);
        documents.push_back(document);
    });
    ASSERT_TRUE(Testing::WaitFor([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return !documents.empty();
    }));
    std::lock_guard<std::mutex> lock(mutex);
    // The answer is parsed and its members are counted, so that white space in the text does not
    // matter.
    EXPECT_EQ(services_->GetJsonUtilityService()->CreateJsonObject(documents[0])->Length(), 0u);
}

// The core is created but not started, and the question is still answered. The log check shows
// that the answer did not come about by processing a boot event.
TEST_F(CoreRequestsTest, RequestBeforeStartIsAnsweredWithoutABootEvent) {
    const auto core = OverRealHub();
    Testing::Signal answered;
    core->GetPrivacyStatus([&](MobilePrivacyStatus) { answered.Notify(); });
    EXPECT_TRUE(answered.WaitFor());
    EXPECT_FALSE(Logged().Contains("Processing boot configuration event"));
}

// Pass-through operations.

TEST_F(CoreRequestsTest, DispatchErrorsGoToTheErrorCallbackAndDispatchNothing) {
    // With the recording hub, an event that slipped past a check would show up in the list
    // examined at the end.
    const auto core = OverRecordingHub();
    // There is no error callback here, so the failure has to be found in the log.
    core->DispatchEvent(nullptr, nullptr);
    bool logged = false;
    // Searching backwards from position 0 asks whether the message begins with the text. The error
    // code may stand anywhere after it.
    for (const auto& line : Logged().Lines()) {
        logged = logged || (line.level == "debug" && line.message.rfind("Failed to dispatch event: ", 0) == 0 &&
                            line.message.find("external_module.event_was_null") != std::string::npos);
    }
    EXPECT_TRUE(logged);

    std::vector<std::string> errors;
    const auto record = [&](SdkError& error) { errors.push_back(error.GetCode() + " " + error.GetMessage()); };
    const auto event = EventBuilder("Custom", EventType::CUSTOM, EventSource::REQUEST_CONTENT).Build();
    // The event is valid here and the callback is missing. The next call has it the other way
    // round, and the third has a response but no request to pair it with, which is reported like a
    // null event.
    core->DispatchEventWithResponseCallback(event, nullptr, record);
    core->DispatchEventWithResponseCallback(nullptr, [](const std::shared_ptr<Event>&) {}, record);
    core->DispatchResponseEvent(event, nullptr, record);
    EXPECT_EQ(errors, (std::vector<std::string>{"external_module.unexpected No response callback passed",
                                                "external_module.event_was_null Event was null",
                                                "external_module.event_was_null Event was null"}));
    EXPECT_TRUE(hub_->DispatchedEvents().empty());
}

// Two dispatches of one request and one response are compared with the caller's objects. A copy is
// a different object but keeps the request's response pair identifier, so that a response made for
// the original still finds the listener.
TEST_F(CoreRequestsTest, DispatchedEventsAreCopiesAndResponsesArePairedWithTheRequest) {
    const auto core = OverRecordingHub();
    const auto request = EventBuilder("Request", EventType::CUSTOM, EventSource::REQUEST_CONTENT).Build();
    core->DispatchEvent(request, nullptr);
    int responses = 0;
    core->DispatchEventWithResponseCallback(request, [&](const std::shared_ptr<Event>&) { ++responses; }, nullptr);
    const auto response =
            EventBuilder("Response", EventType::CUSTOM, EventSource::RESPONSE_CONTENT).SetPairID("old").Build();
    // The response already has the pair identifier "old". The dispatched copy gets the request's
    // identifier in its place, and the caller's response keeps the old one.
    core->DispatchResponseEvent(response, request, nullptr);

    const auto dispatched = hub_->DispatchedEvents();
    ASSERT_EQ(dispatched.size(), 3u);
    // The first two events come from the same request, sent without and with a response callback.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NE(dispatched[i], request);
        EXPECT_EQ(dispatched[i]->GetResponsePairID(), request->GetResponsePairID());
    }
    EXPECT_NE(dispatched[2], response);
    EXPECT_EQ(dispatched[2]->GetPairID(), request->GetResponsePairID());
    EXPECT_EQ(response->GetPairID(), "old");

    // The recording hub does not answer by itself, so the response is delivered by hand. The count
    // is 1 because just the second dispatch came with a callback.
    hub_->Deliver(dispatched[2]);
    EXPECT_EQ(responses, 1);
}

// The second name differs from the first in letter case alone and is refused as a duplicate. Three
// registrations give two errors, so the first one succeeded.
TEST_F(CoreRequestsTest, ExtensionRegistrationErrorsGoToTheErrorCallback) {
    const auto core = OverRealHub();
    const auto journal = std::make_shared<Testing::Journal>();
    std::vector<std::string> errors;
    const auto record = [&](SdkError& error) { errors.push_back(error.GetCode()); };
    core->RegisterExternalModule(std::make_shared<Testing::FakeExtension>("com.test.ext", journal), record);
    core->RegisterExternalModule(std::make_shared<Testing::FakeExtension>("COM.TEST.EXT", journal), record);
    core->RegisterExternalModule(nullptr, record);
    // The list is read without waiting or locking, so the test relies on the error callback having
    // run before each registration call returns.
    EXPECT_EQ(errors, (std::vector<std::string>{"external_module.dup_module_name", "general.invalid_argument"}));
    // A null module has no name to report, so the request is logged with an empty one before it is
    // refused.
    EXPECT_TRUE(Logged().Has(Line{"debug", "Core", "External module registration requested for \"\""}));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

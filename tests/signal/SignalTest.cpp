// The signal module on a fake hub, over a real SQLite file and the local HTTPS
// server: consequences waiting for a configuration, the privacy status, types
// it ignores, opening URLs, and a request database that cannot be opened.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/util/SdkError.h"
#include "signal/Signal.h"
#include "signal/SignalHitQueue.h"
#include "signal/SignalHitsDatabase.h"
#include "signal/SignalTestBed.h"
#include "support/FakeEventHub.h"
#include "support/ModuleOnFakeHub.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {
namespace {

using VariantMap = std::map<std::string, std::shared_ptr<Variant>>;

// The signal module with a window on its fields and a hook before each
// consequence is handled.
class ProbeSignal : public QuorvaneRarodezirMobile::Signal {
public:
    // Runs before each waiting consequence is handled; may throw. Set before registration.
    std::function<void(const std::shared_ptr<Event>&)> before_process;

    // The hook runs before the base class sees the event, so an exception from it leaves this
    // method at once: the base never handles that event, and the caller inside the module has to
    // cope with the exception.
    bool ProcessSignalEvent(const std::shared_ptr<Event>& event) override {
        if (before_process) {
            before_process(event);
        }
        return QuorvaneRarodezirMobile::Signal::ProcessSignalEvent(event);
    }

    // Runs `body` as one of the module's tasks and waits for it.
    void RunTask(const std::function<void()>& body) {
        // Inside this class the plain name Signal means the module it derives from, so the
        // notifier needs its namespace in front.
        Testing::Signal done;
        AddTaskToQueue("test task", [&] {
            body();
            done.Notify();
        });
        // ASSERT_TRUE returns from RunTask only, not from the test. After a timeout the helpers
        // below go on and return the value they started with: 0 from Waiting, -1 from StoredRows.
        ASSERT_TRUE(done.WaitFor());
    }

    // The size is read inside a module task, not on the test's thread. The task can write to the
    // local by reference because RunTask does not return normally before the task has finished.
    size_t Waiting() {
        size_t waiting = 0;
        RunTask([&] { waiting = event_queue_.size(); });
        return waiting;
    }

    // Stored rows; -1 without a request database.
    int32_t StoredRows() {
        // The value stays -1 when either the database or its queue is null, so a test can tell "no
        // database" from "no rows", which is 0.
        int32_t rows = -1;
        RunTask([&] {
            if (signal_hits_database_ && signal_hits_database_->GetHitQueue()) {
                rows = signal_hits_database_->GetHitQueue()->GetSize();
            }
        });
        return rows;
    }
};

// Takes the consequence map as it is, so a test can leave out a key or give it a value of the
// wrong kind. Consequence, below, puts in all three keys.
std::shared_ptr<Event> RulesResponse(const VariantMap& consequence) {
    auto data = std::make_shared<EventData>();
    data->PutVariantMap("triggeredconsequence", consequence);
    return EventBuilder("Rules Event", EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT).SetData(data).Build();
}

// The id, type and detail keys are present even when their values are empty: an empty id is an
// empty string here, not a missing key.
std::shared_ptr<Event> Consequence(const std::string& id, const std::string& type, const VariantMap& detail) {
    return RulesResponse({{"id", Variant::FromString(id)},
                          {"type", Variant::FromString(type)},
                          {"detail", Variant::FromVariantMap(detail)}});
}

class SignalTest : public ::testing::Test {
protected:
    // Stops the module after the test body has returned, when the test's locals are already gone.
    // Whatever a hook or server handler may still use by then must be captured by value.
    void TearDown() override { Stop(); }

    // Each call uses the same bed and so the same database file, which lets a Start after a Stop
    // find the rows of the run before. `prepare` gets the probe so that a test can set its hook in
    // time.
    std::shared_ptr<ProbeSignal> Start(const std::function<void(ProbeSignal&)>& prepare = nullptr) {
        return run_.Start(bed_.SharedServices(), prepare);
    }

    void Stop() { run_.Stop(); }

    // Delivers the event and waits for the tasks it queued.
    void Deliver(const std::shared_ptr<Event>& event) { run_.Deliver(event); }

    // Publishes the configuration and delivers its response, as the
    // configuration module does; no privacy key when `privacy` is empty.
    void Configure(const std::string& privacy) {
        auto data = std::make_shared<EventData>();
        if (!privacy.empty()) {
            data->PutString("global.privacy", privacy);
        }
        // The state is published before the response is delivered, so whoever reacts to the
        // response already finds the new status in the hub.
        run_.Hub().SetSharedState("com.quorvane.module.configuration", data);
        Deliver(EventBuilder("Configuration Response", EventType::CONFIGURATION, EventSource::RESPONSE_CONTENT)
                    .SetData(data)
                    .Build());
    }

    // The id is made from the path, so postbacks to different paths have different ids:
    // "/pb/early" gives "c-/pb/early". Tests pass another `type` to try "pii" or a type that is
    // not accepted.
    std::shared_ptr<Event> Postback(const std::string& path, const std::string& type = "pb") {
        return Consequence("c-" + path, type, {{"templateurl", Variant::FromString(bed_.Server().Url(path))}});
    }

    // Members are destroyed in reverse order, so the bed must come first: its services, server and
    // folder then outlive the module runner that uses them.
    SignalTestBed bed_;
    ModuleOnFakeHub<ProbeSignal> run_;
};

TEST_F(SignalTest, PostbackWaitsForTheFirstConfigurationThenIsSent) {
    Start();
    Deliver(Postback("/pb/early"));
    // Before any configuration the postback is held in the module's own queue and not in the
    // database, hence one waiting and no stored row.
    EXPECT_EQ(1u, run_.Module()->Waiting());
    EXPECT_EQ(0, run_.Module()->StoredRows());

    Configure("optedin");
    EXPECT_EQ(0u, run_.Module()->Waiting());
    // Sending happens apart from the delivery of the configuration, so the test has to wait for
    // the request before it reads the path.
    ASSERT_TRUE(bed_.Server().WaitForRequests(1));
    EXPECT_EQ("/pb/early", bed_.Server().Requests().at(0).path);
}

// A failed configuration download settles the configuration's pending state (with
// the configuration in force, or none) and sends no configuration response: the
// hub's shared-state change alone must retry the waiting postbacks.
TEST_F(SignalTest, WaitingPostbacksGoOutWhenTheConfigurationStateChangesWithoutAResponse) {
    // The event names only the owner of the changed state and carries none of its values. The test
    // sets the configuration in the hub separately, which lets it try the event with and without
    // one.
    const auto stateChange = [](const std::string& owner) {
        auto data = std::make_shared<EventData>();
        data->PutString("stateowner", owner);
        return EventBuilder("Shared state change", EventType::HUB, EventSource::SHARED_STATE).SetData(data).Build();
    };
    Start();
    for (int i = 0; i < 5; ++i) {
        Deliver(Postback("/pb/" + std::to_string(i)));
    }
    // Without any configuration the change leaves them waiting, and stores nothing.
    Deliver(stateChange("com.quorvane.module.configuration"));
    EXPECT_EQ(5u, run_.Module()->Waiting());
    EXPECT_EQ(0, run_.Module()->StoredRows());

    auto data = std::make_shared<EventData>();
    data->PutString("global.privacy", "optedin");
    run_.Hub().SetSharedState("com.quorvane.module.configuration", data);
    // The configuration is already in the hub here, so only the owner's name can keep the five
    // postbacks waiting.
    Deliver(stateChange("com.quorvane.module.analytics"));  // another module's state
    EXPECT_EQ(5u, run_.Module()->Waiting());

    Deliver(stateChange("com.quorvane.module.configuration"));
    EXPECT_EQ(0u, run_.Module()->Waiting());
    ASSERT_TRUE(bed_.Server().WaitForRequests(5));
    // A set makes the check independent of the order in which the five requests arrive.
    std::set<std::string> paths;
    for (const auto& request : bed_.Server().Requests()) {
        paths.insert(request.path);
    }
    EXPECT_EQ((std::set<std::string>{"/pb/0", "/pb/1", "/pb/2", "/pb/3", "/pb/4"}), paths);
}

TEST_F(SignalTest, FirstConfigurationOptedOutDropsTheWaitingPostback) {
    Start();
    Deliver(Postback("/pb/early"));
    Configure("optedout");
    // Both counts are needed: the postback must neither stay in the waiting queue nor have moved
    // into the database.
    EXPECT_EQ(0u, run_.Module()->Waiting());
    EXPECT_EQ(0, run_.Module()->StoredRows());

    // The later postback serves as a probe. Had the early one survived the opt-out, opting in
    // would send it too, and the count or the first path would differ.
    Configure("optedin");
    Deliver(Postback("/pb/later"));
    ASSERT_TRUE(bed_.Server().WaitForRequests(1));
    // The count of requests is final only when no row is left to send, so the empty database is
    // awaited before counting.
    EXPECT_TRUE(WaitFor([&] { return run_.Module()->StoredRows() == 0; }));
    ASSERT_EQ(1u, bed_.Server().RequestCount());
    EXPECT_EQ("/pb/later", bed_.Server().Requests().at(0).path);
}

TEST_F(SignalTest, UnknownPrivacyHoldsAndOptOutDeletes) {
    Start();
    // A configuration that names no privacy status counts as unknown.
    Configure("");
    Deliver(Postback("/pb/held"));
    Configure("optunknown");
    Deliver(Postback("/pb/held-too", "pii"));
    // One row was stored under the missing status and one under the explicit unknown status; the
    // second also shows that "pii" is stored as "pb" is.
    EXPECT_EQ(2, run_.Module()->StoredRows());
    EXPECT_EQ(0u, bed_.Server().RequestCount());

    Configure("optedout");
    EXPECT_EQ(0, run_.Module()->StoredRows());
    Configure("optedin");
    Deliver(Postback("/pb/new"));
    ASSERT_TRUE(bed_.Server().WaitForRequests(1));
    EXPECT_TRUE(WaitFor([&] { return run_.Module()->StoredRows() == 0; }));
    // Exactly one request in the whole test means that neither held postback was sent before its
    // row was deleted.
    ASSERT_EQ(1u, bed_.Server().RequestCount());
    EXPECT_EQ("/pb/new", bed_.Server().Requests().at(0).path);
}

// The status becomes unknown while the worker sends an opted-in postback: a
// postback fired under the new status before its response is heard waits for
// the opt-in. The first postback's answer is held until both are stored; once
// its row is gone the worker has decided about the second.
TEST_F(SignalTest, APostbackFiredUnderUnknownWhileTheWorkerSendsWaitsForTheOptIn) {
    // The notifiers are shared and captured by value because the handler belongs to the server,
    // which outlives this test body if an assertion returns early.
    auto first_asked = std::make_shared<Testing::Signal>();
    auto release_first = std::make_shared<Testing::Signal>();
    bed_.Server().SetHandler("/pb/first", [first_asked, release_first](const TestHttpsServer::Request&) {
        first_asked->Notify();
        release_first->WaitFor();
        return TestHttpsServer::Reply{200, {}, "ok"};
    });
    Start();
    Configure("optedin");
    Deliver(Postback("/pb/first"));
    // Once the server has the request, the worker is surely in the middle of sending, so the
    // status change below falls into that window.
    ASSERT_TRUE(first_asked->WaitFor());
    auto unknown = std::make_shared<EventData>();
    unknown->PutString("global.privacy", "optunknown");
    run_.Hub().SetSharedState("com.quorvane.module.configuration", unknown);
    Deliver(Postback("/pb/held"));

    release_first->Notify();
    // The count starts at 2. It falls to 1 if the second postback is held and to 0 if it is sent
    // as well; "<= 1" ends the wait in both cases, and the exact check that follows tells them
    // apart.
    ASSERT_TRUE(WaitFor([&] { return run_.Module()->StoredRows() <= 1; }));
    EXPECT_EQ(1, run_.Module()->StoredRows());
    EXPECT_EQ(1u, bed_.Server().RequestCount());

    Configure("optunknown");
    Configure("optedin");
    ASSERT_TRUE(WaitFor([&] { return run_.Module()->StoredRows() == 0; }));
    const auto requests = bed_.Server().Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("/pb/held", requests[1].path);
}

TEST_F(SignalTest, HeldRowsGoOutWhenTheNextRunIsOptedIn) {
    Start();
    Configure("optunknown");
    Deliver(Postback("/pb/held"));
    EXPECT_EQ(1, run_.Module()->StoredRows());
    Stop();

    // This run makes a new module over the same folder, so the row it reports can only have come
    // from the file.
    Start();
    EXPECT_EQ(1, run_.Module()->StoredRows());
    // A stored row alone is not enough to send: until this run has a configuration, the server
    // hears nothing.
    EXPECT_EQ(0u, bed_.Server().RequestCount());
    Configure("optedin");
    ASSERT_TRUE(bed_.Server().WaitForRequests(1));
    EXPECT_EQ("/pb/held", bed_.Server().Requests().at(0).path);
}

TEST_F(SignalTest, IgnoredConsequences) {
    ScopedLogCapture log;
    Start();
    Configure("optedin");
    // The type is matched by case, so "PB" is not a postback. The status is opted in, so a case
    // accepted by mistake would show up as a row or a request.
    Deliver(Postback("/pb/upper", "PB"));
    Deliver(Consequence("", "pb", {{"templateurl", Variant::FromString(bed_.Server().Url("/pb/noid"))}}));
    Deliver(RulesResponse({{"id", Variant::FromString("c1")}, {"type", Variant::FromString("pb")}}));
    // The id is present but is an integer, and the detail is an empty map, unlike the event above,
    // which has no detail key.
    Deliver(RulesResponse({{"id", Variant::FromInteger(1)},
                           {"type", Variant::FromString("pb")},
                           {"detail", Variant::FromVariantMap({})}}));
    Deliver(Consequence("c1", "pii", {{"templateurl", Variant::FromString("myapp://p?x=1")}}));
    // This event carries no data at all, so the module must cope with that before it looks for a
    // consequence.
    Deliver(EventBuilder("Rules Event", EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT).Build());
    EXPECT_EQ(0u, run_.Module()->Waiting());
    EXPECT_EQ(0, run_.Module()->StoredRows());
    EXPECT_TRUE(log.Has({"debug", "com.quorvane.module.signal", "Triggered rule has no consequence id. Ignoring event."}));
    EXPECT_TRUE(log.Has({"debug", "com.quorvane.module.signal", "Triggered rule is not Signal type. Ignoring event."}));

    // A valid postback comes last to show that the module still works; a total of one request then
    // proves that none of the events above was sent.
    Deliver(Postback("/pb/ok"));
    ASSERT_TRUE(bed_.Server().WaitForRequests(1));
    EXPECT_TRUE(WaitFor([&] { return run_.Module()->StoredRows() == 0; }));
    ASSERT_EQ(1u, bed_.Server().RequestCount());
    EXPECT_EQ("/pb/ok", bed_.Server().Requests().at(0).path);
}

TEST_F(SignalTest, UrlConsequencesOpenWhateverThePrivacyStatus) {
    ScopedLogCapture log;
    Start();
    // Before any configuration.
    Deliver(Consequence("u1", "url", {{"url", Variant::FromString("myapp://first")}}));
    Configure("optedout");
    Deliver(Consequence("u2", "url", {{"url", Variant::FromString("")}}));
    Deliver(Consequence("u3", "url", {{"other", Variant::FromString("x")}}));
    Deliver(Consequence("u4", "url", {}));
    Deliver(Consequence("u5", "url", {{"url", Variant::FromString("myapp://x")}}));
    // The exact list covers both sides: u1 opens without a configuration and u5 under opt-out,
    // while u2 to u4, which have no usable URL, add nothing.
    EXPECT_EQ((std::vector<std::string>{"myapp://first", "myapp://x"}), bed_.Ui().Urls());
    EXPECT_TRUE(log.Has({"debug", "com.quorvane.module.signal",
                         "Tried to process an OpenURL event, but no URL was found in EventData."}));
    EXPECT_TRUE(log.Has({"debug", "com.quorvane.module.signal", "No signal consequence detail, ingoring event."}));
}

TEST_F(SignalTest, WithoutTheServicesNothingBreaks) {
    ScopedLogCapture log;
    // The services are removed before Start, so the module never runs with them in this test.
    bed_.Services().SetUIService(nullptr);
    bed_.Services().SetURLService(nullptr);
    Start();
    Configure("optedin");
    Deliver(Consequence("u1", "url", {{"url", Variant::FromString("myapp://x")}}));
    Deliver(Postback("/pb/x"));
    // The value 0, rather than -1, says that the database did open and that the postback left no
    // row in it.
    EXPECT_EQ(0, run_.Module()->StoredRows());
    EXPECT_TRUE(log.Has({"debug", "com.quorvane.module.signal", "UIService is not available"}));
    EXPECT_TRUE(log.Has({"debug", "com.quorvane.module.signal", "URLService is not available"}));
}

TEST_F(SignalTest, UnopenableDatabaseStillOpensUrls) {
    ScopedLogCapture log(LoggingMode::WARNING_LOG);
    // A folder where the database file should be: SQLite cannot open it.
    std::filesystem::create_directories(bed_.DatabaseFile());
    Start();
    EXPECT_EQ(-1, run_.Module()->StoredRows());
    // Only the level and the tag are checked, so the wording of the warning may change freely.
    bool warned = false;
    for (const auto& line : log.Lines()) {
        warned = warned || (line.level == "warning" && line.tag == "com.quorvane.module.signal");
    }
    EXPECT_TRUE(warned);

    Configure("optedin");
    Deliver(Postback("/pb/x"));
    Deliver(Consequence("u1", "url", {{"url", Variant::FromString("myapp://x")}}));
    // The postback has nowhere to be stored, yet it must leave the waiting queue, and the URL
    // consequence delivered after it must still be handled.
    EXPECT_EQ(0u, run_.Module()->Waiting());
    EXPECT_EQ((std::vector<std::string>{"myapp://x"}), bed_.Ui().Urls());
}

TEST_F(SignalTest, AConsequenceThatRaisesIsDroppedAndDoesNotBlockTheRest) {
    ScopedLogCapture log(LoggingMode::WARNING_LOG);
    // The hook recognises this event by comparing pointers, so the test keeps the very object it
    // delivers.
    const std::shared_ptr<Event> bad = Postback("/pb/bad");
    Start([&](ProbeSignal& probe) {
        probe.before_process = [bad](const std::shared_ptr<Event>& event) {
            if (event == bad) {
                throw SdkError("general.unknown_exception", "boom", DebugInfo());
            }
        };
    });
    Deliver(bad);
    Deliver(Postback("/pb/good"));
    EXPECT_EQ(1u, run_.Module()->Waiting());  // the raising one was dropped at once
    Configure("optedin");
    EXPECT_EQ(0u, run_.Module()->Waiting());
    ASSERT_TRUE(bed_.Server().WaitForRequests(1));
    EXPECT_TRUE(WaitFor([&] { return run_.Module()->StoredRows() == 0; }));
    ASSERT_EQ(1u, bed_.Server().RequestCount());
    EXPECT_EQ("/pb/good", bed_.Server().Requests().at(0).path);
    bool warned = false;
    for (const auto& line : log.Lines()) {
        // The warning has to carry the error's code, while no captured line may contain a
        // postback's path: URLs must stay out of these messages.
        warned = warned || line.message.find("general.unknown_exception") != std::string::npos;
        EXPECT_EQ(std::string::npos, line.message.find("/pb/")) << line.message;
    }
    EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

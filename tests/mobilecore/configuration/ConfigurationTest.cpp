/*
 * Drives the configuration module through a hub built over in-memory doubles, and checks what it
 * publishes, stores, downloads and logs. A typical test seeds the store, the cache, the served
 * bodies or the manifest, then boots or sends an event, and waits with Settled for the shared
 * state of that event's version. The version ends with data, compared as text through TextsOf, or
 * with SHARED_STATE_PREV when the event brought no new configuration. Seeding comes before the
 * event that needs it, since the module works on its own task queue. The store and the doubles
 * outlive the hub, so DisposeHub followed by MakeHub stands for the next launch of the
 * application.
 */
#include "mobilecore/configuration/Configuration.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/configuration/ConfigurationHarness.h"
#include "mobilecore/configuration/ConfigurationHost.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/SharedStateMarkers.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::WaitFor;
using Line = Testing::FakeLoggingService::Line;
using TextMap = std::map<std::string, std::string>;

// The tag expected on lines the module itself logs; the downloader's lines carry
// "ConfigurationDownloader" instead.
const char* const kConfigurationTestTag = "com.quorvane.module.configuration";

// Adds to the harness an exact count of error lines and a wait for the configure event that the
// module sends to itself.
class ConfigurationTest : public Testing::ConfigurationHarness {
protected:
    // Counts exact matches of the message at error level, whatever their tag, so that a test can
    // require one line and notice a repeated one.
    int ErrorLines(const std::string& message) {
        int count = 0;
        for (const auto& line : log_.Lines()) {
            count += line.level == "error" && line.message == message ? 1 : 0;
        }
        return count;
    }

    // Polls the events the module has heard, because the internal event is sent from one of the
    // module's tasks at a time the test does not control. If none arrives in time, the expectation
    // fails and the result is null.
    std::shared_ptr<Event> WaitForInternalConfigure() {
        std::shared_ptr<Event> internal;
        // EXPECT and not ASSERT: the fatal form returns without a value and does not compile in a
        // function that returns one.
        EXPECT_TRUE(WaitFor([&] {
            for (const auto& heard : module_->Heard()) {
                if (heard->GetName() == "Configure with AppID Internal") {
                    // The loop does not stop at the first match, so with several such events the
                    // last one heard is returned.
                    internal = heard;
                }
            }
            return internal != nullptr;
        }));
        return internal;
    }
};

// Boot.

TEST_F(ConfigurationTest, BootPublishesTheCachedConfigurationWithTheOverrides) {
    Store()->SetString("config.appID", "app1");
    Store()->SetString("config.overridden.map", R"({"global.privacy": "optedout"})");
    // The cache and the override disagree on "global.privacy" to show which wins: "optedout" comes
    // from the override, while "a" passes through from the cached file.
    remote_files_->PutInCache("config", Url("app1"), R"({"a": "cached", "global.privacy": "optedin"})");
    const auto boot = Boot();
    EXPECT_EQ(TextsOf(Settled(boot->GetEventNumber())), (TextMap{{"a", "cached"}, {"global.privacy", "optedout"}}));
    // The known identifier is fetched again; offline, its version points back.
    const auto internal = WaitForInternalConfigure();
    EXPECT_EQ(Settled(internal->GetEventNumber()), SHARED_STATE_PREV);
    // Only GetFileSync calls are recorded. The single entry therefore belongs to the internal
    // configure, and boot took its file from the cache without a download.
    EXPECT_EQ(remote_files_->Requested(), std::vector<std::string>{Url("app1")});
}

// With nothing stored and nothing cached, boot takes the identifier from the manifest and its data
// from the packaged file.
TEST_F(ConfigurationTest, FirstBootOfflineUsesTheManifestIdentifierAndThePackagedFile) {
    system_info_->SetManifestAppId("man1");
    system_info_->SetPackagedConfig(R"({"b": "bundled"})");
    const auto boot = Boot();
    EXPECT_EQ(TextsOf(Settled(boot->GetEventNumber())), (TextMap{{"b", "bundled"}}));
    // The manifest's identifier has been written to the store, where a later boot looks for it.
    EXPECT_EQ(Store()->GetString("config.appID", ""), "man1");
    const auto internal = WaitForInternalConfigure();
    EXPECT_EQ(internal->GetData()->OptString("config.appId", ""), "man1");
    EXPECT_EQ(Settled(internal->GetEventNumber()), SHARED_STATE_PREV);
    // The failed download gave the internal event no data of its own, so its version resolves to
    // what boot published.
    EXPECT_EQ(TextsOf(StateAsOf(internal)), (TextMap{{"b", "bundled"}}));
}

// On a first start the module configures itself with the manifest's
// identifier by an event it sends from its boot task. A get-data request (the
// privacy status) heard before that event is answered once its download has
// ended, as a request asked after a configure request is: with the downloaded
// configuration, or with what was in force when the download fails.
TEST_F(ConfigurationTest, GetDataHeardBeforeTheBootsOwnConfigureEventIsAnsweredAfterIt) {
    const struct {
        const char* name;
        bool served;
        TextMap answered;
    } cases[] = {
        {"downloaded", true, {{"global.privacy", "optedin"}}},
        {"download fails", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has to be a first start. The "downloaded" case leaves an identifier in the
        // store, a cached file and a served body; if they stayed, the "download fails" case would
        // find a configuration.
        DisposeHub();
        Store()->Remove("config.appID");
        remote_files_->StopServing();
        remote_files_->DeleteCachedDataNotInList("config", {});
        if (c.served) {
            remote_files_->Serve(Url("man1"), R"({"global.privacy": "optedin"})");
        }
        system_info_->SetManifestAppId("man1");
        // The hold must be in place before the hub is made and booted, or the boot task could read
        // the manifest and send its configure event before the request.
        system_info_->HoldManifestReads();
        MakeHub();
        Boot();
        // The boot task waits reading the manifest, before it sends the
        // configure event: the request is heard first.
        ASSERT_TRUE(WaitFor([&] { return system_info_->ManifestReadWaiting(); }));
        auto data = std::make_shared<EventData>();
        data->PutBoolean("config.getData", true);
        const auto request = Request("PrivacyStatusRequest", data);
        // The listener shares ownership of the answer and the signal, so both still exist if an
        // ASSERT leaves the test before the response arrives.
        auto answer = std::make_shared<std::shared_ptr<Event>>();
        auto answered = std::make_shared<Testing::Signal>();
        // Registered before the request is sent, so that a quick answer cannot be missed.
        hub_->RegisterOneTimeListener(request->GetResponsePairID(),
                                      [answer, answered](const std::shared_ptr<Event>& response) {
                                          *answer = response;
                                          answered->Notify();
                                      });
        Send(request);
        // Released only after the request was sent; the other order would let the boot's configure
        // event come first and the case would test nothing.
        system_info_->ReleaseManifestReads();

        ASSERT_TRUE(answered->WaitFor());
        EXPECT_EQ(TextsOf((*answer)->GetData()), c.answered);
        // Answered after the configure event's version was settled.
        const auto internal = WaitForInternalConfigure();
        // Read without waiting for the version: the answer has already arrived, so the one
        // settlement must have happened by now.
        EXPECT_EQ(SettleCount(internal->GetEventNumber()), 1);
        // The list of requests grows over both cases, so only its last entry belongs to this one.
        EXPECT_EQ(remote_files_->Requested().back(), Url("man1"));
    }
}

// Without an identifier there is no file to look up. The stored overrides alone are published,
// {"k": "v"} here, and once they are removed boot has nothing to publish and its version points
// back.
TEST_F(ConfigurationTest, BootFallsBackToOverridesThenToThePreviousState) {
    Store()->SetString("config.overridden.map", R"({"k": "v"})");
    EXPECT_EQ(TextsOf(Settled(Boot()->GetEventNumber())), (TextMap{{"k", "v"}}));

    DisposeHub();
    Store()->Remove("config.overridden.map");
    MakeHub();
    EXPECT_EQ(Settled(Boot()->GetEventNumber()), SHARED_STATE_PREV);
}

// A cached file that does not parse ends the boot attempt. The packaged file is set up so that a
// fallback to it would show, both as {"b": "bundled"} in the state and as a counted asset read.
TEST_F(ConfigurationTest, CorruptCacheRollsBootBackWithoutTryingThePackagedFile) {
    Store()->SetString("config.appID", "app1");
    remote_files_->PutInCache("config", Url("app1"), "<html>not json</html>");
    system_info_->SetPackagedConfig(R"({"b": "bundled"})");
    EXPECT_EQ(Settled(Boot()->GetEventNumber()), SHARED_STATE_PREV);
    EXPECT_EQ(system_info_->AssetReads(), 0);
}

// Configure with an identifier.

TEST_F(ConfigurationTest, ConfigurePublishesTheSameDataItBroadcastsAndKeepsOnlyItsFileCached) {
    // A file left from another identifier, there to show that a successful configure removes it
    // from the cache folder.
    remote_files_->PutInCache("config", Url("old"), R"({"old": "1"})");
    remote_files_->Serve(Url("app2"), R"({"x": "1"})");
    const auto data = Settled(Send(ConfigureRequest("app2")));
    EXPECT_EQ(TextsOf(data), (TextMap{{"x", "1"}}));
    // The broadcast is a separate event and may come after the state has settled, so it is waited
    // for.
    ASSERT_TRUE(WaitFor([&] { return Broadcasts().size() == 1; }));
    // Compares pointers, not contents: the shared state and the broadcast hold the same EventData
    // object, so a change made through one would show in the other.
    EXPECT_EQ(Broadcasts()[0]->GetData().get(), data.get());
    // An empty pair ID marks the event as a broadcast to all listeners and not as the answer to
    // one request.
    EXPECT_EQ(Broadcasts()[0]->GetPairID(), "");
    EXPECT_EQ(remote_files_->CachedUrls("config"), std::vector<std::string>{Url("app2")});
    EXPECT_EQ(Store()->GetString("config.appID", ""), "app2");
}

TEST_F(ConfigurationTest, FailedDownloadRollsBackAndSendsNoResponse) {
    EXPECT_EQ(Settled(Send(ConfigureRequest("nowhere"))), SHARED_STATE_PREV);
    GetData();  // answered after everything the module sent before
    EXPECT_TRUE(Broadcasts().empty());
}

TEST_F(ConfigurationTest, DownloadThatIsNoConfigurationKeepsTheStateAndLeavesTheCache) {
    remote_files_->Serve(Url("app"), R"({"good": "1"})");
    Settled(Send(ConfigureRequest("app")));
    // The same URL now answers with a page that is not JSON, after it had already given a good
    // configuration.
    remote_files_->Serve(Url("app"), "<html>captive portal</html>");
    const auto version = Send(ConfigureRequest("app"));
    EXPECT_EQ(Settled(version), SHARED_STATE_PREV);
    // The double caches a body before it returns it, so the folder is empty only because the
    // module removed the bad file afterwards.
    EXPECT_TRUE(remote_files_->CachedUrls("config").empty());

    // The next start does not boot on that body: the packaged file is used.
    DisposeHub();
    remote_files_->StopServing();
    system_info_->SetPackagedConfig(R"({"b": "bundled"})");
    MakeHub();
    EXPECT_EQ(TextsOf(Settled(Boot()->GetEventNumber())), (TextMap{{"b", "bundled"}}));
}

// While the hub disposes, a request to configure goes on with the configuration
// in force and downloads nothing (the next start does); with none in force it
// downloads, since the events that wait for a configuration get one no other
// way. A configuration published meanwhile downloads no rules bundle.
TEST_F(ConfigurationTest, WhileTheHubDisposesOnlyAMissingConfigurationIsDownloaded) {
    const std::string rules_url = "https://config.test/rules.zip";
    const TextMap served{{"x", "1"}, {"rules.url", rules_url}};
    // Neither pass boots its new hub, so in the second one no configuration is in force when the
    // request runs.
    for (const bool in_force : {true, false}) {
        SCOPED_TRACE(in_force ? "a configuration in force" : "none in force");
        DisposeHub();
        MakeHub();
        if (in_force) {
            remote_files_->Serve(Url("first"), R"({"x": "0"})");
            Settled(Send(ConfigureRequest("first")));
        }
        remote_files_->Serve(Url("app"), R"({"x": "1", "rules.url": ")" + rules_url + R"("})");
        // Requests accumulate over the passes and include the one for "first", so only those after
        // this count are judged.
        const size_t requested_before = remote_files_->Requested().size();
        // The module's queue is held, so that the request taken before the
        // disposal runs during it.
        Testing::Signal release;
        module_->AddTaskToQueue("hold", [&release] { release.WaitFor(); });
        const int32_t version = Send(ConfigureRequest("app"));
        bool disposed = false;
        // Dispose runs on a second thread because the module's queue is still held; called here,
        // it would keep the test from reaching the release.
        std::thread disposer([this, &disposed] { disposed = hub_->Dispose(std::chrono::milliseconds(5000)); });
        // The queue is released only once the module sees the disposal. Released earlier, the
        // configure task could run as in normal operation.
        EXPECT_TRUE(WaitFor([this] { return module_->IsHubDisposing(); }));
        release.Notify();
        // The join also orders the thread's write to the plain bool before the read below.
        disposer.join();
        EXPECT_TRUE(disposed);

        const std::vector<std::string> requested = remote_files_->Requested();
        const std::vector<std::string> during(requested.begin() + static_cast<long>(requested_before),
                                              requested.end());
        if (in_force) {
            EXPECT_EQ(Settled(version), SHARED_STATE_PREV);
            EXPECT_TRUE(during.empty());
        } else {
            EXPECT_EQ(TextsOf(Settled(version)), served);
            // Exactly one request is expected: the configuration itself, and not the rules bundle
            // that it names.
            EXPECT_EQ(during, std::vector<std::string>{Url("app")});
        }
        remote_files_->StopServing();
    }
}

// An internal event carries the identifier known when it was sent. If the store holds another one
// by the time it is handled, here "new" against "old", the event is out of date: its version
// points back and nothing is downloaded.
TEST_F(ConfigurationTest, StaleInternalEventIsIgnored) {
    Store()->SetString("config.appID", "new");
    auto data = std::make_shared<EventData>();
    data->PutBoolean("config.isinternalevent", true);
    data->PutString("config.appId", "old");
    EXPECT_EQ(Settled(Send(Request("Configure with AppID Internal", data))), SHARED_STATE_PREV);
    EXPECT_TRUE(log_.Has(Line{"error", kConfigurationTestTag, "App ID is changed. Ignoring the setAppID Internal event"}));
    EXPECT_TRUE(remote_files_->Requested().empty());
}

TEST_F(ConfigurationTest, IdentifierIsEncodedSegmentBySegmentAndUnsafeUrlsAreRefused) {
    const std::string kSegment = "a segment of the app ID is \".\" or \"..\"";
    const std::string kHostOnly =
        "the configuration host must be a host name or address with an optional port, and nothing else";
    // Each row has either a URL, which must be requested exactly as written, or a reason, which
    // must be logged. The slash in "org/env" separates segments and stays, while "?", "#", a space
    // and "%" inside a segment are percent-encoded, so "a%b" becomes "a%25b".
    const struct {
        std::string host;
        std::string app_id;
        std::string url;  // empty: refused, nothing requested
        std::string reason;  // why it was refused
    } cases[] = {
            {kHost, "a?b", "https://config.test/a%3Fb.json", ""},
            {kHost, "a#b", "https://config.test/a%23b.json", ""},
            {kHost, "a b", "https://config.test/a%20b.json", ""},
            {kHost, "a%b", "https://config.test/a%25b.json", ""},
            {kHost, "org/env", "https://config.test/org/env.json", ""},
            {"127.0.0.1:8443", "app", "https://127.0.0.1:8443/app.json", ""},
            {kHost, "../x", "", kSegment},
            {kHost, "org/./x", "", kSegment},
            {"https://evil.test", "app", "", kHostOnly},
            {"evil.test/path", "app", "", kHostOnly},
            {"user@evil.test", "app", "", kHostOnly},
            {"evil.test?q", "app", "", kHostOnly},
            {"evil.test#f", "app", "", kHostOnly},
            {"evil test", "app", "", kHostOnly},
            {"", "app", "", kHostOnly},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host + " " + c.app_id);
        ConfigurationHost::Set(c.host);
        const size_t requests_before = remote_files_->Requested().size();
        // Nothing is served in this test, so accepted and refused rows both settle as previous;
        // the list of requests and the log tell them apart.
        EXPECT_EQ(Settled(Send(ConfigureRequest(c.app_id))), SHARED_STATE_PREV);
        const auto requested = remote_files_->Requested();
        if (c.url.empty()) {
            EXPECT_EQ(requested.size(), requests_before);
            EXPECT_TRUE(log_.Has(Line{"error", kConfigurationTestTag,
                                      "Unable to make a configuration URL from host " + c.host + " and app ID " +
                                              c.app_id + ": " + c.reason}));
        } else {
            // Fatal on a mismatch, because the next line reads the last element and needs the list
            // to have one.
            ASSERT_EQ(requested.size(), requests_before + 1);
            EXPECT_EQ(requested.back(), c.url);
        }
    }
}

// A host that makes a URL the network refuses: the URL is named with the
// reason once, however often the application configures.
TEST_F(ConfigurationTest, ARefusedConfigurationUrlIsNamedOnceWithItsReason) {
    const char* const kPrivate =
        "the host is a private or link-local IPv4 address (10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, "
        "169.254.0.0/16)";
    const struct {
        std::string host;
        std::string reason;
    } cases[] = {
        {"127.0.0.1:9", "the port is not 2 to 5 digits"},
        {"10.0.0.1:8443", kPrivate},
        {"192.168.1.1", kPrivate},
        {"LOCALHOST:8443", "the host holds an upper-case letter; host names are written in lower case"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        ConfigurationHost::Set(c.host);
        const std::string url = "https://" + c.host + "/refused-app.json";
        // Two requests for the same URL must give one refusal line but two failure lines: the
        // reason is reported once, the failed download each time.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(Settled(Send(ConfigureRequest("refused-app"))), SHARED_STATE_PREV);
        }
        const Line refused{"warning", "ConfigurationDownloader",
                           "The configuration URL \"" + url + "\" is refused: " + c.reason};
        const Line failed{"warning", "ConfigurationDownloader", "Failed to download config from " + url};
        int refusals = 0;
        int failures = 0;
        // The log keeps the lines of earlier cases too. They do not disturb the counts, since each
        // message holds its own case's URL.
        for (const Line& line : log_.Lines()) {
            refusals += line == refused ? 1 : 0;
            failures += line == failed ? 1 : 0;
        }
        EXPECT_EQ(1, refusals);
        EXPECT_EQ(2, failures);
    }
}

TEST_F(ConfigurationTest, ConfigureFromAFileKeepsTheIdentifier) {
    Testing::TempDir dir;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the module is asked to read it.
    std::ofstream(dir.File("config.json")) << R"({"from": "file"})";
    auto data = std::make_shared<EventData>();
    data->PutString("config.filePath", dir.File("config.json"));
    EXPECT_EQ(TextsOf(Settled(Send(Request("Configure with FilePath", data)))), (TextMap{{"from", "file"}}));

    auto missing = std::make_shared<EventData>();
    // This file is never created, so reading it raises an error, and the version must settle as
    // previous all the same.
    missing->PutString("config.filePath", dir.File("missing.json"));
    EXPECT_EQ(Settled(Send(Request("Configure with FilePath", missing))), SHARED_STATE_PREV);
    // Neither the successful nor the failed configure from a file may write an identifier to the
    // store.
    EXPECT_FALSE(Store()->Contains("config.appID"));
}

// Updates and the privacy status.

TEST_F(ConfigurationTest, UpdateBeforeAnyConfigurationPublishesAndStoresExactlyTheOverrides) {
    // No configuration is in force to merge with, so the published state is the update and nothing
    // more.
    const auto data = Settled(Send(UpdateRequest({{"global.privacy", "optedout"}})));
    EXPECT_EQ(TextsOf(data), (TextMap{{"global.privacy", "optedout"}}));
    const std::string stored = Store()->GetString("config.overridden.map", "");
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(json_->CreateJsonObject(stored)->GetString("global.privacy"), "optedout");
    // One entry only: the stored map holds the overrides alone, not a copy of the whole
    // configuration.
    EXPECT_EQ(json_->CreateJsonObject(stored)->Length(), 1u);

    // A later download keeps the override.
    remote_files_->Serve(Url("app"), R"({"global.privacy": "optedin", "y": "2"})");
    EXPECT_EQ(TextsOf(Settled(Send(ConfigureRequest("app")))),
              (TextMap{{"global.privacy", "optedout"}, {"y", "2"}}));
}

TEST_F(ConfigurationTest, StoredPrivacyIsAnsweredBeforeAndAfterBootOfTheNextLaunch) {
    Settled(Send(UpdateRequest({{"global.privacy", "optedout"}})));
    DisposeHub();
    MakeHub();  // a new hub and module over the same store
    // This hub has not booted and has published no configuration, so the answer has to come from
    // the overrides kept in the store.
    EXPECT_EQ(GetData()->OptString("global.privacy", ""), "optedout");
    Settled(Boot()->GetEventNumber());
    EXPECT_EQ(GetData()->OptString("global.privacy", ""), "optedout");
}

// Updates add up key by key. After a=1, b=2 and a=3 the result is {a: 3, b: 2}, and the stored map
// must agree with the published one, since the next launch starts from it.
TEST_F(ConfigurationTest, UpdatesMergeAndTheLaterValueWins) {
    Settled(Send(UpdateRequest({{"a", "1"}})));
    Settled(Send(UpdateRequest({{"b", "2"}})));
    EXPECT_EQ(TextsOf(Settled(Send(UpdateRequest({{"a", "3"}})))), (TextMap{{"a", "3"}, {"b", "2"}}));
    const auto stored = json_->CreateJsonObject(Store()->GetString("config.overridden.map", ""));
    EXPECT_EQ(stored->GetString("a"), "3");
    EXPECT_EQ(stored->GetString("b"), "2");
}

// Overrides cannot be turned into text without the JSON service. The module then leaves the stored
// text untouched, so "keep" is not lost to an empty or partial value.
TEST_F(ConfigurationTest, WithoutJsonServiceTheStoredOverridesStayAsTheyAre) {
    const std::string stored = R"({"keep": "me"})";
    Store()->SetString("config.overridden.map", stored);
    services_->SetJsonUtilityService(nullptr);
    Settled(Send(UpdateRequest({{"a", "1"}})));
    EXPECT_EQ(Store()->GetString("config.overridden.map", ""), stored);
    EXPECT_TRUE(log_.Has(Line{"warning", kConfigurationTestTag,
                              "Unable to write the overridden configuration as JSON; the stored one is kept"}));
}

// Routing.

TEST_F(ConfigurationTest, RequestsAreRoutedByTheirFirstKey) {
    // Empty data: no version, no task.
    const auto empty = Request("Empty", std::make_shared<EventData>());
    // This version is checked only at the end of the test, after later events have been handled,
    // so a late call for it would be noticed.
    const int32_t empty_version = Send(empty);

    // Identifier and update together: a configure only.
    auto both = std::make_shared<EventData>();
    both->PutString("config.appId", "app");
    both->PutStringMap("config.update", {{"k", "v"}});
    EXPECT_EQ(Settled(Send(Request("Both", both))), SHARED_STATE_PREV);
    EXPECT_EQ(remote_files_->Requested(), std::vector<std::string>{Url("app")});
    // The update was not applied as well; otherwise its overrides would have been stored.
    EXPECT_FALSE(Store()->Contains("config.overridden.map"));

    // An identifier of the wrong kind is still a configure request.
    auto integer = std::make_shared<EventData>();
    integer->PutInteger("config.appId", 5);
    // The event counts as a configure request by its key alone, so it has a version, and that
    // version must be settled although no usable identifier is found.
    EXPECT_EQ(Settled(Send(Request("Integer", integer))), SHARED_STATE_PREV);
    EXPECT_TRUE(log_.Has(Line{"error", kConfigurationTestTag, "App ID was not found processing event - "}));

    // Get-data, whatever its value: answered to the requester, no version.
    auto get_data = std::make_shared<EventData>();
    get_data->PutBoolean("config.getData", false);
    const auto request = Request("PrivacyStatusRequest", get_data);
    Testing::Signal answered;
    std::string pair_id;
    hub_->RegisterOneTimeListener(request->GetResponsePairID(), [&](const std::shared_ptr<Event>& response) {
        pair_id = response->GetPairID();
        answered.Notify();
    });
    const int32_t get_data_version = Send(request);
    ASSERT_TRUE(answered.WaitFor());
    EXPECT_EQ(pair_id, request->GetResponsePairID());

    // Neither the empty event nor the get-data request may appear in any recorded call, since
    // neither is given a state version.
    for (const auto& call : module_->Calls()) {
        EXPECT_NE(call.version, empty_version);
        EXPECT_NE(call.version, get_data_version);
    }
}

// Settling.

TEST_F(ConfigurationTest, TaskThatRaisesSettlesItsVersionWithOneErrorLine) {
    // Without the file system service the task raises an error as soon as it needs to read the
    // file. The error is logged with the task's name, and the event's version still settles.
    services_->SetFileSystemService(nullptr);
    auto data = std::make_shared<EventData>();
    data->PutString("config.filePath", "/nowhere/config.json");
    const int32_t version = Send(Request("Configure with FilePath", data));
    EXPECT_EQ(Settled(version), SHARED_STATE_PREV);
    EXPECT_EQ(ErrorLines("Task \"ProcessConfigWithFilePathEvent\" failed with platform_services.missing_service"), 1);
    // The answer comes after the module's earlier work, so a second settlement or a stray
    // broadcast would be visible to the checks below.
    GetData();
    EXPECT_EQ(SettleCount(version), 1);
    EXPECT_TRUE(Broadcasts().empty());
}

// The boot task fails for want of the service, yet the internal configure event is still sent and
// its own task fails in the same way. Each failure must settle its own version and log its own
// single line.
TEST_F(ConfigurationTest, BootWithAnEmptyRemoteFileManagerSettlesEveryVersion) {
    services_->SetRemoteFileManagerService(nullptr);
    Store()->SetString("config.appID", "app1");
    const auto boot = Boot();
    EXPECT_EQ(Settled(boot->GetEventNumber()), SHARED_STATE_PREV);
    EXPECT_EQ(ErrorLines("Task \"BootEvent\" failed with platform_services.missing_service"), 1);
    const auto internal = WaitForInternalConfigure();
    EXPECT_EQ(Settled(internal->GetEventNumber()), SHARED_STATE_PREV);
    EXPECT_EQ(ErrorLines("Task \"ProcessConfigureWithAppIdEvent\" failed with platform_services.missing_service"), 1);
}

// Lifecycle.

TEST_F(ConfigurationTest, SessionStartWithAKnownIdentifierConfiguresAgain) {
    // The test does not call Boot, which would send the internal event by itself and hide what the
    // session event does.
    Store()->SetString("config.appID", "app1");
    // "pause" goes first: it must cause no configure event, so the one found after the loop can
    // only come from "start".
    for (const std::string session : {"pause", "start"}) {
        auto data = std::make_shared<EventData>();
        data->PutString("lifecycle.sessionEvent", session);
        hub_->Dispatch(EventBuilder("Lifecycle", EventType::LIFECYCLE, EventSource::RESPONSE_CONTENT)
                               .SetData(data)
                               .Build());
        GetData();  // the module's tasks so far have run
        if (session == "pause") {
            EXPECT_TRUE(HeardNamed("Configure with AppID Internal").empty());
        }
    }
    EXPECT_EQ(WaitForInternalConfigure()->GetData()->OptString("config.appId", ""), "app1");
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

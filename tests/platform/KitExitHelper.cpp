// An application that returns from main without disposing the kit, for the
// kit's exit test. The test starts it against its local HTTPS server:
//
//     KitExitHelper calls   --folder DIR --host HOST:PORT --ca-file FILE [--linger MS]
//     KitExitHelper track   --folder DIR --host HOST:PORT --ca-file FILE --count N
//     KitExitHelper deliver --folder DIR --host HOST:PORT --ca-file FILE --count N
//     KitExitHelper sync    --folder DIR --host HOST:PORT --ca-file FILE --count N
//     KitExitHelper quit    --folder DIR --host HOST:PORT --ca-file FILE --count N
//                           [--app-id ID] [--reset 1] [--settle 1] [--tag TAG] [--debug 1]
//     KitExitHelper held    --folder DIR --host HOST:PORT --ca-file FILE
//     KitExitHelper idle    --folder DIR --host HOST:PORT --ca-file FILE
//
// calls:   starts the kit (identity, analytics and signal), makes a few hundred
//          public calls from the main thread and from three threads of its own
//          and returns from main at once (or MS milliseconds later), with those
//          threads still calling.
// track:   tracks N actions while the analytics server cannot be reached (the
//          hits stay stored), waits until the N rows are stored and returns
//          from main.
// deliver: starts the kit again over the same folder with the analytics server
//          reachable and returns from main once the stored hits and identity
//          requests are sent (their rows deleted).
// sync:    starts the kit with its identity server at HOST, makes N identifier
//          syncs, waits until they and the start's own sync are stored, prints
//          "stored <rows>" and returns from main, the first request still in
//          flight when HOST answers slowly.
// quit:    starts the kit (identity and analytics) as a short-lived
//          application does, waits for Start's callback, configures it by
//          the application identifier ID when given (the test's server
//          serves "/ID.json"; without it the kit uses the identifier a start
//          before stored), tracks N actions ("quit-TAG-<i>") and returns from
//          main at once, or after ResetInstance with --reset 1. With
//          --settle 1 it first waits until the identity module answers, which
//          it does once the configuration came (and was cached) and its own
//          state was published and stored, then disposes the kit: a start
//          after it finds a used folder.
// held:    builds the kit, has a thread of its own take an OpenSSL pass and
//          keep it, and returns from main: the exit handler's wait for the
//          kit's threads to leave OpenSSL runs out.
// idle:    gets "/quit-app.json" from HOST through a network service of its
//          own, so that the connection's channel waits idle, closes the
//          OpenSSL gate as the exit handler does, then lets the service go
//          while the process exits (as a kit thread that ends late does).
//
// The kit's own log goes to standard error. Exit code 0 when every step
// finished in time, 2 for bad arguments, 1 otherwise.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "analytics/AnalyticsDatabaseHitSchema.h"
#include "analytics/VKTAnalytics.h"
#include "identity/IdentityDatabaseHitSchema.h"
#include "identity/VKTIdentity.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "platform/api/VKTCore.h"
#include "platform/os/PlatformSettings.h"
#include "platform/os/PlatformValue.h"
#include "platform/services/crypto/OpenSslGate.h"
#include "platform/services/network/NativeNetworkService.h"
#include "platform/services/systeminfo/NativeSystemInfoService.h"
#include "signal/VKTSignal.h"
#include "support/StoredRows.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

constexpr std::chrono::milliseconds kExitHelperDeadline{30000};
// Nothing listens on this port of the loopback interface: hits sent there find
// no connection and stay stored.
constexpr const char* kUnreachableHost = "127.0.0.1:1";

// The folder and the host of the options, and the log level.
void ApplySettings(const std::map<std::string, std::string>& options, VKTMobileLogLevel log_level) {
    const std::string& folder = options.at("--folder");
    PlatformSettings::SetApplicationDirectory(folder);
    PlatformSettings::SetCacheDirectory(folder + "/cache");
    PlatformSettings::SetPreferencesDirectory(folder + "/preferences");
    PlatformSettings::SetConfigurationHost(options.at("--host"));
    PlatformSettings::SetIdentityServiceDefaultHost(options.at("--host"));
    PlatformSettings::SetExtraCaFile(options.at("--ca-file"));
    PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
    VKTCore::SetLogLevel(log_level);
}

void StartKit(const std::map<std::string, std::string>& options, const std::string& analytics_host,
              VKTMobileLogLevel log_level) {
    ApplySettings(options, log_level);
    PlatformSettings::SetHitQueueRetryPause(std::chrono::milliseconds(50));

    VKTIdentity::RegisterExtension();
    VKTAnalytics::RegisterExtension();
    VKTSignal::RegisterExtension();
    VKTCore::Start(nullptr);
    PlatformValue configuration = PlatformValue::Dictionary();
    configuration.Set(PlatformValue::Text("global.privacy"), PlatformValue::Text("optedin"));
    configuration.Set(PlatformValue::Text("orvanta.org"), PlatformValue::Text("EXIT-ORG@Test"));
    configuration.Set(PlatformValue::Text("orvanta.server"), PlatformValue::Text(options.at("--host")));
    configuration.Set(PlatformValue::Text("analytics.server"), PlatformValue::Text(analytics_host));
    configuration.Set(PlatformValue::Text("analytics.rsids"), PlatformValue::Text("exit-suite"));
    configuration.Set(PlatformValue::Text("analytics.offlineEnabled"), PlatformValue::Boolean(true));
    configuration.Set(PlatformValue::Text("analytics.batchLimit"), PlatformValue::Number(0));
    VKTCore::UpdateConfiguration(configuration);
}

PlatformValue ContextData(const std::string& key, const std::string& value) {
    PlatformValue data = PlatformValue::Dictionary();
    data.Set(PlatformValue::Text(key), PlatformValue::Text(value));
    return data;
}

// One round of the public calls an application makes: tracking, identity
// syncs and the getters.
void PublicCalls(const std::string& who, int round) {
    const std::string tag = who + "-" + std::to_string(round);
    VKTCore::TrackAction("exit-action-" + tag, ContextData("round", tag));
    VKTCore::TrackState("exit-state-" + tag, PlatformValue::Dictionary());
    VKTIdentity::SyncIdentifier("crm", "customer-" + tag, VKTMobileVisitorAuthenticationState::AUTHENTICATED);
    VKTIdentity::GetOrvantaId([](const std::string&) {});
    VKTIdentity::AppendToUrl("https://example.invalid/" + tag, [](const std::string&) {});
    VKTAnalytics::GetQueueSize([](uint64_t) {});
    VKTAnalytics::GetTrackingIdentifier([](const std::optional<std::string>&) {});
    VKTCore::GetPrivacyStatus([](VKTMobilePrivacyStatus) {});
    VKTCore::GetSdkIdentities([](const std::string&) {});
    VKTCore::CollectPii(ContextData("email", tag + "@example.invalid"));
}

int RunCalls(const std::map<std::string, std::string>& options) {
    // Warnings and errors only: several hundred debug lines per run would hide
    // a sanitizer's report.
    StartKit(options, options.at("--host"), VKTMobileLogLevel::WARNING_LOG);
    constexpr int kRounds = 10;
    for (const char* who : {"a", "b", "c"}) {
        std::thread([who] {
            for (int round = 0; round < kRounds; ++round) {
                PublicCalls(who, round);
            }
        }).detach();
    }
    for (int round = 0; round < kRounds; ++round) {
        PublicCalls("main", round);
    }
    if (options.count("--linger") != 0) {
        // The moment of the exit is the point: the kit is left at work.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoll(options.at("--linger"))));
    }
    return 0;
}

// The rows of a table of one of the folder's databases; -1 when it cannot be
// read. The queue size the analytics class reports also counts requests still
// waiting in memory, so the file itself is read.
int64_t StoredRows(const std::string& folder, const char* database, const char* table) {
    return Testing::CountStoredRows(folder + "/cache/" + database, table);
}

int64_t StoredHits(const std::string& folder) {
    return StoredRows(folder, AnalyticsDatabaseHitSchema::ANALYTICS_DB_NAME,
                      AnalyticsDatabaseHitSchema::ANALYTICS_TABLE_NAME);
}

int64_t StoredIdentityRequests(const std::string& folder) {
    return StoredRows(folder, IdentityDatabaseHitSchema::DATABASE_FILE_NAME,
                      IdentityDatabaseHitSchema::TABLE_NAME);
}

int RunTrack(const std::map<std::string, std::string>& options) {
    StartKit(options, kUnreachableHost, VKTMobileLogLevel::DEBUG_LOG);
    const int64_t count = std::stoll(options.at("--count"));
    for (int64_t i = 0; i < count; ++i) {
        VKTCore::TrackAction("exit-track-" + std::to_string(i), PlatformValue::Dictionary());
    }
    // Waits for the stored rows, not only the accepted events: what is still
    // in memory at exit is stored by the core's disposal, which this test
    // does not measure.
    const std::string& folder = options.at("--folder");
    const bool stored =
        Testing::WaitFor([&folder, count] { return StoredHits(folder) == count; }, kExitHelperDeadline);
    std::printf("stored %d\n", stored ? 1 : 0);
    std::fflush(stdout);
    return stored ? 0 : 1;
}

int RunDeliver(const std::map<std::string, std::string>& options) {
    StartKit(options, options.at("--host"), VKTMobileLogLevel::DEBUG_LOG);
    const std::string& folder = options.at("--folder");
    const bool sent =
        Testing::WaitFor([&folder] { return StoredHits(folder) == 0 && StoredIdentityRequests(folder) <= 0; },
                         kExitHelperDeadline);
    std::printf("sent %d\n", sent ? 1 : 0);
    std::fflush(stdout);
    return sent ? 0 : 1;
}

int RunSync(const std::map<std::string, std::string>& options) {
    StartKit(options, options.at("--host"), VKTMobileLogLevel::WARNING_LOG);
    const int64_t count = std::stoll(options.at("--count"));
    for (int64_t i = 0; i < count; ++i) {
        VKTIdentity::SyncIdentifier("crm", "exit-sync-" + std::to_string(i),
                                    VKTMobileVisitorAuthenticationState::AUTHENTICATED);
    }
    // The start's own sync and these; the first is in flight, waiting for the
    // server's answer, when main returns.
    const std::string& folder = options.at("--folder");
    const bool stored = Testing::WaitFor(
        [&folder, count] { return StoredIdentityRequests(folder) >= count + 1; }, kExitHelperDeadline);
    std::printf("stored %lld\n", static_cast<long long>(StoredIdentityRequests(folder)));
    std::fflush(stdout);
    return stored ? 0 : 1;
}

int RunQuit(const std::map<std::string, std::string>& options) {
    ApplySettings(options, options.count("--debug") != 0 ? VKTMobileLogLevel::DEBUG_LOG
                                                         : VKTMobileLogLevel::WARNING_LOG);
    VKTIdentity::RegisterExtension();
    VKTAnalytics::RegisterExtension();
    auto started = std::make_shared<std::promise<void>>();
    VKTCore::Start([started] { started->set_value(); });
    if (started->get_future().wait_for(kExitHelperDeadline) != std::future_status::ready) {
        return 1;
    }
    if (options.count("--app-id") != 0) {
        VKTCore::ConfigureWithAppId(options.at("--app-id"));
    }
    const int64_t count = std::stoll(options.at("--count"));
    const std::string tag = options.count("--tag") != 0 ? options.at("--tag") : "track";
    for (int64_t i = 0; i < count; ++i) {
        VKTCore::TrackAction("quit-" + tag + "-" + std::to_string(i), ContextData("n", std::to_string(i)));
    }
    if (options.count("--settle") != 0) {
        auto answered = std::make_shared<std::promise<void>>();
        VKTIdentity::GetOrvantaId([answered](const std::string&) { answered->set_value(); });
        const bool settled =
            answered->get_future().wait_for(kExitHelperDeadline) == std::future_status::ready &&
            MobileRarodezirCoreBridge::ResetInstance();
        std::printf("settled %d\n", settled ? 1 : 0);
        std::fflush(stdout);
        return settled ? 0 : 1;
    }
    if (options.count("--reset") != 0) {
        std::printf("reset %d\n", MobileRarodezirCoreBridge::ResetInstance() ? 1 : 0);
        std::fflush(stdout);
    }
    return 0;
}

int RunHeld(const std::map<std::string, std::string>& options) {
    ApplySettings(options, VKTMobileLogLevel::WARNING_LOG);
    // Building the bridge registers its exit handler.
    MobileRarodezirCoreBridge::GetCore();
    auto taken = std::make_shared<std::promise<void>>();
    std::thread([taken] {
        const OpenSslGate::Pass pass = OpenSslGate::Enter();
        taken->set_value();
        // Never given back: the process ends with this thread still waiting.
        std::promise<void> never;
        never.get_future().wait();
    }).detach();
    return taken->get_future().wait_for(kExitHelperDeadline) == std::future_status::ready ? 0 : 1;
}

int RunIdle(const std::map<std::string, std::string>& options) {
    ApplySettings(options, VKTMobileLogLevel::WARNING_LOG);
    std::shared_ptr<NetworkServiceInterface> network = CreateNativeNetworkService(CreateNativeSystemInfoService());
    const std::shared_ptr<HttpConnectionInterface> answer = network->ConnectUrl(
        "https://" + options.at("--host") + "/quit-app.json", HttpCommandType::GET, "", {}, 10, 10);
    if (!answer || answer->GetResponseCode() != 200) {
        std::fprintf(stderr, "no answer from the server\n");
        return 1;
    }
    if (!OpenSslGate::Close(std::chrono::milliseconds(2000))) {
        return 1;
    }
    network.reset();
    return 0;
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

int main(int argc, char** argv) {
    using namespace QuorvaneRarodezirMobile;
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: KitExitHelper calls|track|deliver --folder DIR --host HOST --ca-file FILE\n");
        return 2;
    }
    const std::string mode = argv[1];
    std::map<std::string, std::string> options;
    for (int i = 2; i + 1 < argc; i += 2) {
        options[argv[i]] = argv[i + 1];
    }
    for (const char* name : {"--folder", "--host", "--ca-file"}) {
        if (options.count(name) == 0) {
            std::fprintf(stderr, "missing %s\n", name);
            return 2;
        }
    }
    if (mode == "calls") {
        return RunCalls(options);
    }
    if (mode == "held") {
        return RunHeld(options);
    }
    if (mode == "idle") {
        return RunIdle(options);
    }
    if (options.count("--count") == 0) {
        std::fprintf(stderr, "missing --count\n");
        return 2;
    }
    if (mode == "track") {
        return RunTrack(options);
    }
    if (mode == "deliver") {
        return RunDeliver(options);
    }
    if (mode == "quit") {
        return RunQuit(options);
    }
    if (mode == "sync") {
        return RunSync(options);
    }
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}

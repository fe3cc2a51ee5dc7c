// Quick start: an application that sends one state and one action and shuts
// the kit down. HOST serves the configuration "https://HOST/APP_ID.json",
// which names the analytics and identity servers; CA_FILE, when given, is a
// PEM file trusted besides the system's certificates.
//     consumer DIR HOST APP_ID [CA_FILE]
#include <chrono>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "analytics/VKTAnalytics.h"
#include "identity/VKTIdentity.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "platform/api/VKTCore.h"
#include "platform/os/PlatformSettings.h"

using namespace QuorvaneRarodezirMobile;

// Hits still queued; -1 when the kit does not answer within 5 s.
long QueuedHits() {
    auto answer = std::make_shared<std::promise<long>>();
    VKTAnalytics::GetQueueSize([answer](uint64_t size) { answer->set_value(static_cast<long>(size)); });
    auto size = answer->get_future();
    return size.wait_for(std::chrono::seconds(5)) == std::future_status::ready ? size.get() : -1;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "usage: " << argv[0] << " DIR HOST APP_ID [CA_FILE]\n";
        return 2;
    }
    const std::string dir = argv[1], host = argv[2];
    // Settings come before the first call into the kit.
    PlatformSettings::SetApplicationDirectory(dir);       // Info.json, QLXMobileConfig.json
    PlatformSettings::SetCacheDirectory(dir + "/cache");  // databases, downloaded files
    PlatformSettings::SetPreferencesDirectory(dir + "/preferences");
    PlatformSettings::SetConfigurationHost(host);
    PlatformSettings::SetIdentityServiceDefaultHost(host);  // when the configuration names none
    if (argc > 4) {
        PlatformSettings::SetExtraCaFile(argv[4]);
    }
    if (host.rfind("127.0.0.1:", 0) == 0) {  // a loopback-only machine counts as offline
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
    }

    VKTIdentity::RegisterExtension();  // analytics sends nothing without identity
    VKTAnalytics::RegisterExtension();
    auto started = std::make_shared<std::promise<void>>();
    VKTCore::Start([started] { started->set_value(); });
    started->get_future().wait();
    VKTCore::ConfigureWithAppId(argv[3]);  // or VKTCore::ConfigureWithFileInPath(dir + "/config.json")
    VKTCore::SetPrivacyStatus(VKTMobilePrivacyStatus::OPT_IN);
    VKTCore::TrackState("Home", PlatformValue::Dictionary());
    VKTCore::TrackAction("started", PlatformValue::Dictionary());

    // Hits leave on the kit's own threads: wait up to 30 s until none is left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    long queued = QueuedHits();
    while (queued != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        queued = QueuedHits();
    }
    const bool disposed = MobileRarodezirCoreBridge::ResetInstance();
    std::cout << "consumer: " << (queued == 0 ? "every hit sent" : "hits left queued")
              << (disposed ? ", kit disposed" : ", kit not disposed in time") << std::endl;
    return queued == 0 && disposed ? 0 : 1;
}

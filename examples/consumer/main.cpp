// An application that uses the installed kit: it starts the kit with its
// folders in a temporary folder, registers the extensions, tracks one action
// with no server configured (nothing is sent anywhere), and disposes the kit.
// Exit status 0 when the kit started and was disposed.

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>

#include "analytics/VKTAnalytics.h"
#include "identity/VKTIdentity.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "platform/api/VKTCore.h"
#include "platform/os/PlatformSettings.h"
#include "signal/VKTSignal.h"

int main() {
    using namespace QuorvaneRarodezirMobile;
    std::error_code error;
    std::string folder = (std::filesystem::temp_directory_path(error) / "qrm-consumer-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        std::cerr << "consumer: no temporary folder\n";
        return 1;
    }
    PlatformSettings::SetApplicationDirectory(folder);
    PlatformSettings::SetCacheDirectory(folder + "/cache");
    PlatformSettings::SetPreferencesDirectory(folder + "/preferences");
    // No server: should anything try to connect, it finds nothing on the
    // discard port of this machine.
    PlatformSettings::SetConfigurationHost("127.0.0.1:9");
    PlatformSettings::SetIdentityServiceDefaultHost("127.0.0.1:9");
    PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::DISCONNECTED);

    VKTIdentity::RegisterExtension();
    VKTAnalytics::RegisterExtension();
    VKTSignal::RegisterExtension();
    auto started = std::make_shared<std::promise<void>>();
    VKTCore::Start([started] { started->set_value(); });
    const bool ran = started->get_future().wait_for(std::chrono::seconds(15)) == std::future_status::ready;
    if (ran) {
        VKTCore::TrackAction("consumer.started", PlatformValue::Dictionary());
    }
    const bool disposed = MobileRarodezirCoreBridge::ResetInstance();
    std::filesystem::remove_all(folder, error);
    std::cout << "consumer: kit " << VKTCore::ExtensionVersion() << (ran ? " started" : " did not start")
              << (disposed ? ", disposed" : ", not disposed") << std::endl;
    return ran && disposed ? 0 : 1;
}

// The smallest program: the kit's folders and hosts, two extensions, one
// action with its context data, then the kit shut down.
//     minimal DIR HOST APP_ID CA_FILE
#include <string>

#include "analytics/VKTAnalytics.h"
#include "identity/VKTIdentity.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "platform/api/VKTCore.h"
#include "platform/os/PlatformSettings.h"

using namespace QuorvaneRarodezirMobile;

int main(int argc, char** argv) {
    if (argc < 5) {
        return 2;
    }
    const std::string dir = argv[1];
    PlatformSettings::SetCacheDirectory(dir + "/cache");
    PlatformSettings::SetPreferencesDirectory(dir + "/preferences");
    PlatformSettings::SetConfigurationHost(argv[2]);
    PlatformSettings::SetExtraCaFile(argv[4]);
    PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);  // loopback only

    VKTIdentity::RegisterExtension();
    VKTAnalytics::RegisterExtension();
    VKTCore::Start([] {});
    VKTCore::ConfigureWithAppId(argv[3]);
    VKTCore::SetPrivacyStatus(VKTMobilePrivacyStatus::OPT_IN);

    PlatformValue data = PlatformValue::Dictionary();
    data.Set(PlatformValue::Text("product"), PlatformValue::Text("tea"));
    VKTCore::TrackAction("purchase", data);
    return MobileRarodezirCoreBridge::ResetInstance() ? 0 : 1;
}

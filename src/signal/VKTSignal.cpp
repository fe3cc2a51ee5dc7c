#include "signal/VKTSignal.h"

#include <memory>

#include "mobilecore/core/Core.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "signal/SignalConstants.h"
#include "signal/SignalPublicApi.h"

namespace QuorvaneRarodezirMobile {

namespace VKTSignalDetail {
namespace {

constexpr const char* kVKTSignalExtensionVersion = "1.0.0";

// The signal library's own way to the core: a public object over the bridge's
// core (built first when needed). Internal to this library: only the platform
// library exports a function of this name. Raises what the bridge raises.
std::shared_ptr<SignalPublicApi> GetCore() {
    const std::shared_ptr<Core> core = MobileRarodezirCoreBridge::GetInstance()->GetCore();
    return SignalPublicApi::Create(core->event_hub, core->platform_services);
}

}  // namespace
}  // namespace VKTSignalDetail

std::string VKTSignal::ExtensionVersion() { return VKTSignalDetail::kVKTSignalExtensionVersion; }

void VKTSignal::RegisterExtension() {
    TryCatch([] { VKTSignalDetail::GetCore()->RegisterSignal(); },
             [](SdkError& error) {
                 MobileRarodezirCoreBridge::LogError(
                     SignalConstants::LOG_PREFIX,
                     "The signal module is not registered: " + error.ToLogText());
             });
}

}  // namespace QuorvaneRarodezirMobile

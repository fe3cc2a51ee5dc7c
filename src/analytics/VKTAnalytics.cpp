#include "analytics/VKTAnalytics.h"

#include <memory>

#include "analytics/Analytics.h"
#include "analytics/AnalyticsPublicApi.h"
#include "mobilecore/core/Core.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TryCatch.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "platform/api/VKTCore.h"
#include "platform/os/ValueConversions.h"

namespace QuorvaneRarodezirMobile {

// Kept inside the library: the platform library alone exports GetCore.
namespace VKTAnalyticsInternal {
namespace {

constexpr const char* kVKTAnalyticsVersion = "1.0.0";

// The core side over the process's core; raises what building the core raises.
std::shared_ptr<AnalyticsPublicApi> GetCore() {
    const std::shared_ptr<Core> core = MobileRarodezirCoreBridge::GetCore();
    const std::string version = ToCppString(ToNSString(
        StringUtils::FormatString("OIP-%s-%s", VKTAnalytics::ExtensionVersion(), VKTCore::ExtensionVersion())));
    return AnalyticsPublicApi::Create(core->event_hub, core->platform_services, version);
}

// Runs `call` on the core side; no error reaches the application.
void WithAnalyticsApi(const std::function<void(AnalyticsPublicApi&)>& call) {
    TryCatch([&] { call(*GetCore()); },
             [](SdkError& error) {
                 Log::Error(Analytics::LOG_PREFIX, "Analytics call failed (%s)", error.GetCode());
             });
}

}  // namespace
}  // namespace VKTAnalyticsInternal

std::string VKTAnalytics::ExtensionVersion() {
    return VKTAnalyticsInternal::kVKTAnalyticsVersion;
}

void VKTAnalytics::RegisterExtension() {
    TryCatch([] { VKTAnalyticsInternal::GetCore()->RegisterExtension(); },
             [](SdkError& error) {
                 MobileRarodezirCoreBridge::LogError(
                     Analytics::LOG_PREFIX,
                     "The analytics module is not registered: " + error.ToLogText());
             });
}

void VKTAnalytics::ClearQueue() {
    VKTAnalyticsInternal::WithAnalyticsApi([](AnalyticsPublicApi& api) { api.ClearQueue(); });
}

void VKTAnalytics::GetQueueSize(const std::function<void(uint64_t)>& callback) {
    VKTAnalyticsInternal::WithAnalyticsApi([&](AnalyticsPublicApi& api) {
        if (!callback) {
            api.GetQueueSize(nullptr);
            return;
        }
        api.GetQueueSize([callback](int64_t size) {
            // A size below zero cannot come from the module; it reads as 0.
            callback(size > 0 ? static_cast<uint64_t>(size) : 0);
        });
    });
}

void VKTAnalytics::GetTrackingIdentifier(const std::function<void(const std::optional<std::string>&)>& callback) {
    VKTAnalyticsInternal::WithAnalyticsApi([&](AnalyticsPublicApi& api) {
        if (!callback) {
            api.GetTrackingIdentifier(nullptr);
            return;
        }
        api.GetTrackingIdentifier([callback](const std::string& aid) {
            // Empty text (or text the platform cannot show) is nil.
            const PlatformValue text = ToNSString(aid);
            if (text.IsNothing()) {
                callback(std::nullopt);
            } else {
                callback(ToCppString(text));
            }
        });
    });
}

void VKTAnalytics::SendQueuedHits() {
    VKTAnalyticsInternal::WithAnalyticsApi([](AnalyticsPublicApi& api) { api.SendQueuedHits(); });
}

}  // namespace QuorvaneRarodezirMobile

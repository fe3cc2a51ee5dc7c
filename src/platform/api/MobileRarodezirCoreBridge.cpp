#include "platform/api/MobileRarodezirCoreBridge.h"

#include <mutex>
#include <utility>

#include "mobilecore/core/Core.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"
#include "platform/api/VKTV4Migration.h"
#include "platform/services/PlatformServices.h"

namespace QuorvaneRarodezirMobile {

namespace CoreBridgeDetail {

constexpr const char* kBridgeLogTag = "MobileRarodezirCoreBridge";

std::mutex guard;
std::shared_ptr<MobileRarodezirCoreBridge> instance;         // guarded by guard
bool reset_under_way = false;                                // guarded by guard
MobileRarodezirCoreBridge::PlatformServicesFactory factory;  // guarded by guard

// Builds the services, the core and runs the migration, with `guard` held.
std::shared_ptr<MobileRarodezirCoreBridge> BuildLocked() {
    std::shared_ptr<PlatformServicesInterface> services =
        factory ? factory() : CreateNativePlatformServices();
    std::shared_ptr<Core> core = Core::Create(services, nullptr);
    VKTV4Migration::Migrate();
    return std::make_shared<MobileRarodezirCoreBridge>(std::move(core), std::move(services));
}

}  // namespace CoreBridgeDetail

MobileRarodezirCoreBridge::MobileRarodezirCoreBridge(
    std::shared_ptr<Core> core, std::shared_ptr<PlatformServicesInterface> platform_services)
    : core_(std::move(core)), platform_services_(std::move(platform_services)) {}

MobileRarodezirCoreBridge::~MobileRarodezirCoreBridge() = default;

std::shared_ptr<MobileRarodezirCoreBridge> MobileRarodezirCoreBridge::GetInstance() {
    using namespace CoreBridgeDetail;
    std::lock_guard<std::mutex> lock(guard);
    if (instance) {
        return instance;
    }
    try {
        instance = BuildLocked();
    } catch (...) {
        const SdkError error = SdkError::From(std::current_exception(), DebugInfo());
        Log::Error(kBridgeLogTag, "Unable to create the core: %s", error);
        throw;
    }
    return instance;
}

std::shared_ptr<Core> MobileRarodezirCoreBridge::GetCore() {
    return GetInstance()->core_;
}

std::shared_ptr<PlatformServicesInterface> MobileRarodezirCoreBridge::GetPlatformServices() {
    return GetInstance()->platform_services_;
}

bool MobileRarodezirCoreBridge::ResetInstance() {
    using namespace CoreBridgeDetail;
    std::shared_ptr<MobileRarodezirCoreBridge> old;
    {
        std::lock_guard<std::mutex> lock(guard);
        if (!instance || reset_under_way) {
            return false;
        }
        old = instance;
        reset_under_way = true;
    }
    // Without the guard: the disposal runs extensions' code, which may call
    // back into the public interface and gets the old bridge meanwhile.
    bool disposed = false;
    TryCatch([&] { disposed = old->core_->Dispose(); },
             [](SdkError& error) { Log::Error(kBridgeLogTag, "Disposing the core failed: %s", error); });
    {
        std::lock_guard<std::mutex> lock(guard);
        instance.reset();
        reset_under_way = false;
    }
    return disposed;
}

void MobileRarodezirCoreBridge::SetPlatformServicesFactory(
    PlatformServicesFactory platform_services_factory) {
    std::lock_guard<std::mutex> lock(CoreBridgeDetail::guard);
    CoreBridgeDetail::factory = std::move(platform_services_factory);
}

std::shared_ptr<Core> GetCore() {
    return MobileRarodezirCoreBridge::GetCore();
}

}  // namespace QuorvaneRarodezirMobile

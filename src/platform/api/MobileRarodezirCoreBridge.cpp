#include "platform/api/MobileRarodezirCoreBridge.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "mobilecore/core/Core.h"
#include "mobilecore/platformShim/LoggingServiceInterface.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"
#include "platform/api/VKTV4Migration.h"
#include "platform/services/PlatformServices.h"
#include "platform/services/crypto/OpenSslGate.h"
#include "platform/services/logging/NativeLoggingService.h"

namespace QuorvaneRarodezirMobile {

namespace CoreBridgeDetail {

constexpr const char* kBridgeLogTag = "MobileRarodezirCoreBridge";
// The disposal budget of ResetInstance.
constexpr std::chrono::milliseconds kResetDisposeBudget{15000};
// The disposal budget when the process exits with the core still in place: long
// enough for the hub to hand what it accepted to the modules' stores, short
// enough that an exit never waits on a slow network.
constexpr std::chrono::milliseconds kExitDisposeBudget{1000};
// The most the exit handler then waits for the kit's threads to leave OpenSSL
// and libcurl once their transfers are cancelled. They leave within a few
// milliseconds, however slow the server; only a machine whose cores are
// starved makes it longer (up to 1.5 s was seen with eight sanitized
// processes on two busy cores), and a longer exit is better than a crash.
constexpr std::chrono::milliseconds kExitOpenSslBudget{2000};

std::mutex guard;
// Never destroyed, like the factory below: the application's threads and the
// kit's own may reach the bridge while the process exits.
std::shared_ptr<MobileRarodezirCoreBridge>& instance =
    *new std::shared_ptr<MobileRarodezirCoreBridge>();  // guarded by guard
bool reset_under_way = false;                           // guarded by guard
bool exit_handler_registered = false;                   // guarded by guard
// Set once the process exits: the instance is disposed and kept, and no reset
// runs any more.
bool exiting = false;  // guarded by guard
MobileRarodezirCoreBridge::PlatformServicesFactory& factory =
    *new MobileRarodezirCoreBridge::PlatformServicesFactory();  // guarded by guard

// Builds the services, the core and runs the migration, with `guard` held.
std::shared_ptr<MobileRarodezirCoreBridge> BuildLocked() {
    std::shared_ptr<PlatformServicesInterface> services =
        factory ? factory() : CreateNativePlatformServices();
    std::shared_ptr<Core> core = Core::Create(services, nullptr);
    VKTV4Migration::Migrate();
    return std::make_shared<MobileRarodezirCoreBridge>(std::move(core), std::move(services));
}

// Disposes a core taken from the instance, without the guard held: the
// disposal runs extensions' code, which may call back into the public
// interface and meanwhile gets the old bridge. Never raises.
bool DisposeCore(Core& core, std::chrono::milliseconds budget) {
    bool disposed = false;
    TryCatch([&] { disposed = core.Dispose(budget); },
             [](SdkError& error) { Log::Error(kBridgeLogTag, "Disposing the core failed: %s", error.ToLogText()); });
    return disposed;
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
        if (!exit_handler_registered) {
            exit_handler_registered = std::atexit(&MobileRarodezirCoreBridge::DisposeAtExit) == 0;
        }
    } catch (...) {
        const SdkError error = SdkError::From(std::current_exception(), DebugInfo());
        LogError(kBridgeLogTag, "Unable to create the core: " + error.ToLogText());
        throw;
    }
    return instance;
}

void MobileRarodezirCoreBridge::LogError(const char* tag, const std::string& message) {
    if (Log::GetLoggingService()) {
        Log::Error(tag, "%s", message);
    } else if (Log::GetLogLevel() >= LoggingMode::ERROR_LOG) {
        CreateNativeLoggingService()->Error(tag, message);
    }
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
        if (!instance || reset_under_way || exiting) {
            return false;
        }
        old = instance;
        reset_under_way = true;
    }
    const bool disposed = DisposeCore(*old->core_, kResetDisposeBudget);
    {
        std::lock_guard<std::mutex> lock(guard);
        if (!exiting) {
            instance.reset();
        }
        reset_under_way = false;
    }
    return disposed;
}

// Runs when the process exits (main returned or exit was called) with a bridge
// in place: disposes its core within a short budget, so the events it accepted
// reach the modules' stores and stored requests go out on the next start. The
// bridge is kept, so a thread still calling in gets the disposed core, whose
// hub drops its events, and no new core is built while the process ends. A
// reset under way is left to finish on its own, and a disposal that does not
// finish within the budget is left as it is: the kit's threads then run on
// until the process ends, over objects that are never destroyed. Last, the
// kit's threads are kept out of OpenSSL, whose own exit clean-up may run right
// after this handler: their transfers are cancelled and the handler waits
// (briefly) until none is inside, and logs a warning when some still are.
void MobileRarodezirCoreBridge::DisposeAtExit() {
    using namespace CoreBridgeDetail;
    std::shared_ptr<MobileRarodezirCoreBridge> current;
    {
        // Held by another thread only while it builds a bridge (the reset
        // disposes without it), which ends on its own.
        std::lock_guard<std::mutex> lock(guard);
        exiting = true;
        if (instance && !reset_under_way) {
            current = instance;
        }
    }
    // The disposal takes the core's logging service out of Log: the warning
    // below goes to the service in place before it, at the level in force.
    const std::shared_ptr<LoggingServiceInterface> logging =
        Log::GetLoggingServiceIfModeGreq(LoggingMode::WARNING_LOG);
    if (current) {
        DisposeCore(*current->core_, kExitDisposeBudget);
    }
    if (!OpenSslGate::Close(kExitOpenSslBudget) && logging) {
        logging->Warning(kBridgeLogTag, "Exiting with kit threads still inside OpenSSL after " +
                                            std::to_string(kExitOpenSslBudget.count()) +
                                            " ms: OpenSSL's own exit clean-up, when it runs, may meet them");
    }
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

// MobileRarodezirCoreBridge: the process-wide owner of the kit's one Core and
// of the platform services it runs on. Every public class reaches the core
// through it: VKTCore here, and the public classes of the identity, analytics
// and signal libraries through GetInstance and GetCore.
//
// The first call that needs the core builds it on the caller's thread, under
// one process-wide guard (concurrent first callers wait): the platform
// services, then Core::Create over them with a new hub, then the legacy data
// migration; only then does the bridge become the instance. ResetInstance
// takes the same guard twice, briefly: to take the instance (marking a reset
// under way) and, after the disposal, to forget it. The disposal itself runs
// between the two without the guard, so code that it runs (an extension's
// OnUnregister) may call the public interface: until the reset returns such
// callers get the old bridge, whose hub drops their events, and no new bridge
// is built.
//
// The application need not call ResetInstance: when the process exits with a
// bridge in place (main returns, or exit is called), a handler registered with
// the first bridge disposes its core within a short budget, so events already
// accepted are stored and sent on the next start. That bridge then stays the
// instance until the process is gone, and ResetInstance returns false. The
// instance and everything the kit's threads read are never destroyed by the
// runtime, so threads still running at exit (the application's or the kit's)
// never meet a freed object.
//
// Ownership: the instance is shared; every getter hands out a copy, so a
// caller racing ResetInstance never uses a freed bridge or core. Any thread may
// call any member.
#pragma once

#include <functional>
#include <memory>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Core;
class PlatformServicesInterface;

class MobileRarodezirCoreBridge : public Object {
public:
    using PlatformServicesFactory = std::function<std::shared_ptr<PlatformServicesInterface>()>;

    // The instance, built first when there is none. Never null: when building
    // fails (a service factory or Core::Create raised), the error is logged
    // once, no instance is kept (the next call tries again) and the error is
    // raised to the caller.
    static std::shared_ptr<MobileRarodezirCoreBridge> GetInstance();
    // The instance's core and platform services (building them as GetInstance
    // does, and raising what it raises).
    static std::shared_ptr<Core> GetCore();
    static std::shared_ptr<PlatformServicesInterface> GetPlatformServices();

    // Disposes the instance's core (budget 15000 ms) and forgets the instance;
    // returns what the disposal returned. False without an instance, false at
    // once while another reset is under way, and false once the process exits.
    // The next call that needs the core builds a new bridge and runs the
    // migration check again.
    static bool ResetInstance();

    // Logs an error line that must be seen also when no core could be built:
    // without a logging service in place (there is none before the first core),
    // the device log's own service writes it, at the level in force.
    static void LogError(const char* tag, const std::string& message);

    // How the next bridge builds its platform services; an empty factory (the
    // default) means CreateNativePlatformServices. For tests and embedders that
    // run the kit over services of their own.
    static void SetPlatformServicesFactory(PlatformServicesFactory factory);

    // Use GetInstance; public for make_shared.
    MobileRarodezirCoreBridge(std::shared_ptr<Core> core,
                              std::shared_ptr<PlatformServicesInterface> platform_services);
    ~MobileRarodezirCoreBridge() override;

    MobileRarodezirCoreBridge(const MobileRarodezirCoreBridge&) = delete;
    MobileRarodezirCoreBridge& operator=(const MobileRarodezirCoreBridge&) = delete;

private:
    // The exit handler: disposes the instance's core within a short budget and
    // keeps the instance. Gives up quietly when the disposal does not finish
    // within the budget, and leaves a reset under way to the reset.
    static void DisposeAtExit();

    const std::shared_ptr<Core> core_;
    const std::shared_ptr<PlatformServicesInterface> platform_services_;
};

// The core of MobileRarodezirCoreBridge::GetInstance. Exported by the platform
// library alone: the extension libraries' helpers of this name stay internal
// to them.
std::shared_ptr<Core> GetCore();

}  // namespace QuorvaneRarodezirMobile

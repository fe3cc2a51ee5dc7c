// The Core's life: creation and set-up, start, disposal within one budget.
#include "mobilecore/core/Core.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "mobilecore/configuration/Configuration.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace CoreLife {

const char* const LOG_TAG = "Core";
const char* const HUB_NAME = "ZEVEventHub";
constexpr std::chrono::milliseconds DEFAULT_DISPOSE_BUDGET{15000};

// What is left of the budget, in whole milliseconds; never below zero.
std::chrono::milliseconds Remaining(std::chrono::steady_clock::time_point deadline,
                                    std::chrono::steady_clock::time_point now) {
    // The cast drops fractions, so 1.9 ms left counts as 1 ms. A passed deadline gives a negative
    // difference, which the maximum turns into 0.
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
}

}  // namespace CoreLife

Core::Core() = default;

std::shared_ptr<Core> Core::Create(const std::shared_ptr<PlatformServicesInterface>& platform_services,
                                   const std::shared_ptr<EventHub>& hub) {
    // The rules' "~cachebust" token draws from this generator.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The constructor is private, which std::make_shared cannot reach, hence the plain new.
    std::shared_ptr<Core> core(new Core());
    core->Init(platform_services, hub);
    return core;
}

void Core::Init(const std::shared_ptr<PlatformServicesInterface>& services, const std::shared_ptr<EventHub>& hub) {
    // Checked before any member or process-wide service is touched. The throw leaves Create, and
    // the half-made Core is destroyed with both public members null, which is why Dispose tests
    // each of them.
    if (!services) {
        QRM_THROW("std.logic_error.invalid_argument", "Failed to initialize core, PlatformServices was null");
    }
    platform_services = services;
    // Logging goes in before the hub is created, so the registration messages below already have
    // the service. The member keeps the same pointer for Dispose to compare against.
    installed_logging_service_ = platform_services->GetLoggingService();
    Log::SetLoggingService(installed_logging_service_);
    installed_system_info_service_ = platform_services->GetSystemInfoService();
    SystemInfoServiceInterface::SetCurrentService(installed_system_info_service_);
    // A supplied hub gets no configuration module here; whoever passes it decides what is
    // registered on it.
    if (hub) {
        event_hub = hub;
        return;
    }
    event_hub = EventHub::Create(CoreLife::HUB_NAME, platform_services);
    TryCatch(
        [&] {
            event_hub->RegisterModule(std::make_shared<Configuration>());
            Log::Debug(CoreLife::LOG_TAG, "Registered Configuration module");
        },
        [](SdkError& error) {
            Log::Warning(CoreLife::LOG_TAG, "Failed to register Configuration module: %s",
                         error.ToString(ToStringOptions::Pretty()));
        });
}

// Even a zero budget gives the hub one attempt. The guard is needed because an exception leaving a
// destructor ends the process.
Core::~Core() {
    TrySwallow([this] { Dispose(std::chrono::milliseconds(0)); });
}

void Core::Start(const std::function<void()>& on_started) { event_hub->FinishModulesRegistration(on_started); }

bool Core::Dispose() { return Dispose(CoreLife::DEFAULT_DISPOSE_BUDGET); }

bool Core::Dispose(std::chrono::milliseconds budget) {
    using Clock = std::chrono::steady_clock;
    // One deadline covers both stages. With 15000 ms, a hub that takes 4000 ms leaves about 11000
    // ms for the platform services. A negative budget counts as zero.
    const Clock::time_point deadline = Clock::now() + std::max(budget, std::chrono::milliseconds(0));
    Clock::time_point now = Clock::now();
    if (event_hub) {
        bool done = event_hub->Dispose(CoreLife::Remaining(deadline, now));
        now = Clock::now();
        while (!done && now <= deadline) {
            done = event_hub->Dispose(CoreLife::Remaining(deadline, now));
            now = Clock::now();
        }
        // Stops before the services are removed, since a hub that is still shutting down may need
        // them. A later call starts again from the hub.
        if (!done) {
            return false;
        }
    }
    // Another Core may have installed its own services since: those stay.
    Log::ClearLoggingServiceIf(installed_logging_service_);
    SystemInfoServiceInterface::ClearCurrentServiceIf(installed_system_info_service_);
    if (!platform_services) {
        return true;
    }
    // Uses the time read after the last hub attempt, and tries at least once even when nothing is
    // left.
    bool done = platform_services->Dispose(CoreLife::Remaining(deadline, now));
    now = Clock::now();
    while (!done && now <= deadline) {
        done = platform_services->Dispose(CoreLife::Remaining(deadline, now));
        now = Clock::now();
    }
    return done;
}

}  // namespace QuorvaneRarodezirMobile

// EventHubOuter: the front object of the event hub, the one that the Core and
// other owners hold. It forwards every operation to its working hub
// (EventHubInner) and, when its last owner lets go, starts the working hub's
// disposal. The working hub itself lives on, held by its tasks, its idle timer
// and its registered modules, until the disposal has released all of them.
//
// Made only through EventHub::Create. Holds no lock: its one pointer never
// changes after construction, so any thread may call any operation.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "mobilecore/core/EventHub.h"

namespace QuorvaneRarodezirMobile {

class EventHubInner;

class EventHubOuter : public EventHub {
public:
    // Makes the working hub and calls its Init. Throws the working hub's
    // SdkError "general.invalid_argument" without platform services.
    EventHubOuter(const std::string& hub_name, const std::shared_ptr<PlatformServicesInterface>& platform_services);
    // Starts the working hub's disposal without waiting for it; never throws.
    ~EventHubOuter() override;

    EventHubOuter(const EventHubOuter&) = delete;
    EventHubOuter& operator=(const EventHubOuter&) = delete;

    void FinishModulesRegistration(const std::function<void()>& on_finished) override;
    void Dispatch(const std::shared_ptr<Event>& event) override;
    void DispatchDeferred(EventFactory make_event) override;
    void DispatchFromModule(const std::shared_ptr<Event>& event) override;
    bool IsDisposing() override;
    void RegisterExternalModule(const std::shared_ptr<ExternalModuleInterface>& extension) override;
    bool IsRegisteredModule(const std::string& module_name) override;
    std::shared_ptr<Module> GetRegisteredModule(const std::string& module_name) override;
    void RegisterOneTimeListener(const std::string& pair_id, const OneTimeCallback& callback) override;
    bool Dispose() override;
    bool Dispose(std::chrono::milliseconds budget) override;
    void RegisterModule(const std::shared_ptr<Module>& module) override;
    void RegisterRule(const std::shared_ptr<Module>& module, const std::shared_ptr<Rule>& rule) override;
    void UnregisterAllRules(const std::shared_ptr<Module>& module) override;
    void ReplaceAllRules(const std::shared_ptr<Module>& module, const std::vector<std::shared_ptr<Rule>>& rules) override;
    void OnModuleUnregistered(const std::shared_ptr<Module>& module) override;
    // Registers exactly as the two-argument form.
    void RegisterOneTimeListener(uint64_t timeout_ms, const std::shared_ptr<EventType>& type,
                                 const std::shared_ptr<EventSource>& source, const std::string& pair_id,
                                 const OneTimeCallback& callback) override;
    void CreateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                           const std::shared_ptr<EventData>& data) override;
    void UpdateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                           const std::shared_ptr<EventData>& data) override;
    void CreateOrUpdateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                                   const std::shared_ptr<EventData>& data) override;
    void CreateOrUpdateSharedState(const std::shared_ptr<Module>& module,
                                   const std::shared_ptr<EventData>& data) override;
    void ClearSharedStates(const std::shared_ptr<Module>& module) override;
    std::shared_ptr<EventData> GetSharedEventState(const std::string& state_name, const std::shared_ptr<Event>& event,
                                                   const std::shared_ptr<Module>& reader) override;
    bool HasSharedEventState(const std::string& state_name) override;
    void RequestIdle() override;

private:
    const std::shared_ptr<EventHubInner> inner_;
};

}  // namespace QuorvaneRarodezirMobile

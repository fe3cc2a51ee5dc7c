// FakeEventHub: a small EventHub for tests of modules, listeners, dispatchers
// and processors.
//
// Registration works as on the real hub (the same checks and error codes, a
// real one-thread executor per module named after it). Everything the real hub
// does on its own threads the test drives by hand on its own thread: Idle runs
// every module's idle step, Deliver takes one event through every module's
// processors and listeners and then the one-time listeners. Dispatched events,
// rule calls and shared-state calls are recorded; shared states are kept as
// the newest data per lower-case state name, without versions.
//
// Ownership: a registered module holds the hub, and the hub its modules, until
// the module has unregistered; tests end with Dispose so nothing is leaked.
// Threads: every operation may be called from any thread; Idle, Deliver and
// Dispose must not run on two threads at once (the real hub never calls one
// module from two threads at once either).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/core/EventHub.h"

namespace QuorvaneRarodezirMobile {

class ModuleEventListenerBase;

namespace Testing {

class FakeEventHub : public EventHub {
public:
    struct SharedStateCall {
        std::string operation;   // "Create", "Update", "CreateOrUpdate", "Clear"
        std::string owner;       // the owner's shared-state name
        int32_t version = -1;    // -1 for the forms without a version
        std::shared_ptr<EventData> data;
    };

    // Platform services are handed to InternalModules at registration and give
    // the module executors their thread names; they may be empty.
    static std::shared_ptr<FakeEventHub> Create(
        const std::shared_ptr<PlatformServicesInterface>& platform_services = nullptr);

    explicit FakeEventHub(const std::shared_ptr<PlatformServicesInterface>& platform_services);

    // EventHub
    void FinishModulesRegistration(const std::function<void()>& on_finished) override;
    void Dispatch(const std::shared_ptr<Event>& event) override;
    void RegisterExternalModule(const std::shared_ptr<ExternalModuleInterface>& extension) override;
    bool IsRegisteredModule(const std::string& module_name) override;
    std::shared_ptr<Module> GetRegisteredModule(const std::string& module_name) override;
    void RegisterOneTimeListener(const std::string& pair_id, const OneTimeCallback& callback) override;
    bool Dispose() override;
    bool Dispose(std::chrono::milliseconds budget) override;
    void RegisterModule(const std::shared_ptr<Module>& module) override;
    void RegisterRule(const std::shared_ptr<Module>& module, const std::shared_ptr<Rule>& rule) override;
    void UnregisterAllRules(const std::shared_ptr<Module>& module) override;
    void OnModuleUnregistered(const std::shared_ptr<Module>& module) override;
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
    std::shared_ptr<EventData> GetSharedEventState(const std::string& state_name,
                                                   const std::shared_ptr<Event>& event,
                                                   const std::shared_ptr<Module>& reader) override;
    bool HasSharedEventState(const std::string& state_name) override;
    void RequestIdle() override;

    // Drivers, in place of the hub's threads.

    // One idle pass: every registered module's idle step, in registration order.
    void Idle();
    // Idle passes until `condition` holds or `deadline` passes; between passes
    // waits for the next RequestIdle, or at most 10 ms (the real hub's timer
    // retries every 100 ms). Returns whether the condition held.
    bool IdleUntil(const std::function<bool()>& condition,
                   std::chrono::milliseconds deadline = std::chrono::milliseconds(10000));
    // Processes one event as the hub would, without rules: numbers it, runs every
    // module's processors, lets every module's listeners hear the result, then
    // calls the one-time listeners of its pair id. Like the hub, it calls
    // only the modules that would hear the event. Returns the event the
    // listeners heard (empty when a processor removed it).
    std::shared_ptr<Event> Deliver(const std::shared_ptr<Event>& event);

    // Records.
    std::vector<std::shared_ptr<Module>> Modules();
    std::vector<std::shared_ptr<Event>> DispatchedEvents();
    std::vector<std::shared_ptr<Module>> UnregisteredModules();
    std::vector<std::pair<std::shared_ptr<Module>, std::shared_ptr<Rule>>> RegisteredRules();
    std::vector<std::shared_ptr<Module>> RulesUnregisteredFor();
    std::vector<SharedStateCall> SharedStateCalls();
    int IdleRequests();

    // Publishes `data` as the newest state of `state_name`, as another module would.
    void SetSharedState(const std::string& state_name, const std::shared_ptr<EventData>& data);

private:
    void RecordSharedState(const char* operation, const std::shared_ptr<Module>& module, int32_t version,
                           const std::shared_ptr<EventData>& data, bool keep);

    const std::shared_ptr<PlatformServicesInterface> platform_services_;

    std::mutex mutex_;
    std::vector<std::shared_ptr<Module>> modules_;                                        // guarded by mutex_
    std::vector<std::shared_ptr<Event>> dispatched_;                                      // guarded by mutex_
    std::vector<std::shared_ptr<Module>> unregistered_;                                   // guarded by mutex_
    std::vector<std::pair<std::shared_ptr<Module>, std::shared_ptr<Rule>>> rules_;        // guarded by mutex_
    std::vector<std::shared_ptr<Module>> rules_removed_for_;                               // guarded by mutex_
    std::vector<SharedStateCall> shared_state_calls_;                                     // guarded by mutex_
    std::map<std::string, std::shared_ptr<EventData>> shared_states_;                     // guarded by mutex_
    std::map<std::string, std::vector<std::shared_ptr<ModuleEventListenerBase>>> one_time_;  // guarded by mutex_
    int32_t event_counter_ = 0;                                                           // guarded by mutex_

    // Separate from mutex_: modules request idle passes while holding their own
    // mutex, and the hub mutex comes before a module's.
    std::mutex idle_mutex_;
    std::condition_variable idle_requested_;
    int idle_requests_ = 0;  // guarded by idle_mutex_
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

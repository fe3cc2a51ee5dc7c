/*
 * Drives modules in a test without a real hub, with delivery and idle passes run on the thread
 * that asks for them. Dispatch just records an event, while Deliver takes one through the modules,
 * then their listeners, then the one-time listeners for its pair ID, so a test calls Deliver
 * itself to make modules react. Calls about rules and shared states are logged for later
 * assertions, and the latest shared data per name can be read back. One mutex guards the lists and
 * maps; the idle counter has its own, so a module can request idling while the hub mutex is held.
 */
#include "support/FakeEventHub.h"

#include <algorithm>
#include <cctype>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/core/OneTimeListener.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/TaskExecutor.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

namespace {

// Module and state names are compared ignoring ASCII letter case, as the hub does.
std::string Lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char holding a byte above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::shared_ptr<FakeEventHub> FakeEventHub::Create(
    const std::shared_ptr<PlatformServicesInterface>& platform_services) {
    return std::make_shared<FakeEventHub>(platform_services);
}

FakeEventHub::FakeEventHub(const std::shared_ptr<PlatformServicesInterface>& platform_services)
    : platform_services_(platform_services) {}

// Runs the callback before returning, on the caller's thread; an empty function would throw
// std::bad_function_call.
void FakeEventHub::FinishModulesRegistration(const std::function<void()>& on_finished) { on_finished(); }

void FakeEventHub::Dispatch(const std::shared_ptr<Event>& event) {
    if (!event) {
        QRM_THROW("general.invalid_argument", "Provided event was null");
    }
    // The event gets no number and reaches no module here; Deliver does not read this list.
    std::lock_guard<std::mutex> lock(mutex_);
    dispatched_.push_back(event);
}

void FakeEventHub::RegisterExternalModule(const std::shared_ptr<ExternalModuleInterface>&) {
    QRM_THROW("general.unsupported", "FakeEventHub does not host extensions");
}

bool FakeEventHub::IsRegisteredModule(const std::string& module_name) {
    return GetRegisteredModule(module_name) != nullptr;
}

// Takes the hub mutex, which is not recursive, so neither this nor IsRegisteredModule may be
// called with it held.
std::shared_ptr<Module> FakeEventHub::GetRegisteredModule(const std::string& module_name) {
    const std::string wanted = Lower(module_name);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::shared_ptr<Module>& module : modules_) {
        if (Lower(module->GetModuleName()) == wanted) {
            return module;
        }
    }
    return nullptr;
}

void FakeEventHub::RegisterOneTimeListener(const std::string& pair_id, const OneTimeCallback& callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Several callbacks may wait on one pair ID; they are kept in registration order until Deliver
    // completes an event with that ID.
    one_time_[pair_id].push_back(std::make_shared<OneTimeListener>(callback));
}

// The first three arguments are ignored: the listener hears the next delivered event with the pair
// ID, whatever its type or source.
void FakeEventHub::RegisterOneTimeListener(uint64_t, const std::shared_ptr<EventType>&,
                                           const std::shared_ptr<EventSource>&, const std::string& pair_id,
                                           const OneTimeCallback& callback) {
    RegisterOneTimeListener(pair_id, callback);
}

bool FakeEventHub::Dispose() { return Dispose(std::chrono::milliseconds(5000)); }

// Asks each module to unregister, then runs idle passes until OnModuleUnregistered has emptied the
// list. Returns false if modules remain when the budget runs out.
bool FakeEventHub::Dispose(std::chrono::milliseconds budget) {
    for (const auto& module : Modules()) {
        CallModuleUnregisterModule(module);
    }
    return IdleUntil([this] { return Modules().empty(); }, budget);
}

void FakeEventHub::RegisterModule(const std::shared_ptr<Module>& module) {
    if (!module) {
        QRM_THROW("general.invalid_argument", "Provided module was null");
    }
    if (module->GetModuleName().empty()) {
        QRM_THROW("external_module.bad_module_name", "Extensions must have a name");
    }
    // Checked before the lock below because the lookup takes the same mutex. Names differing only
    // in case, such as "Alpha" and "alpha", conflict.
    if (IsRegisteredModule(module->GetModuleName())) {
        QRM_THROW("external_module.dup_module_name", "Name conflicts with previously registered name");
    }
    // Held through the module's callback, so code run there on this thread must not call a hub
    // method that takes this mutex. RequestIdle is usable because it takes the other one.
    std::lock_guard<std::mutex> lock(mutex_);
    modules_.push_back(module);
    auto executor = TaskExecutor::Create(1, module->GetModuleName(), platform_services_);
    // Under the hub mutex, as the real hub does: the lock order is hub before module.
    CallModuleOnEventHubRegisteredModule(module, ObjectToSharedPtr<EventHub>(*this), platform_services_, executor);
}

void FakeEventHub::RegisterRule(const std::shared_ptr<Module>& module, const std::shared_ptr<Rule>& rule) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Deliver does not evaluate these rules; they are kept for RegisteredRules.
    rules_.emplace_back(module, rule);
}

void FakeEventHub::UnregisterAllRules(const std::shared_ptr<Module>& module) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Notes the request and leaves the recorded rules in place, so RegisteredRules still returns
    // them.
    rules_removed_for_.push_back(module);
}

void FakeEventHub::OnModuleUnregistered(const std::shared_ptr<Module>& module) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Matches by pointer, not name. A module that is not in the list erases nothing but is still
    // recorded as unregistered.
    modules_.erase(std::remove(modules_.begin(), modules_.end(), module), modules_.end());
    unregistered_.push_back(module);
}

// Common path of the shared state calls made for a module. The version goes to the log alone:
// after versions 5 and then 3, the stored data is that of 3. An owner "Alpha" is logged as written
// and stored under "alpha".
void FakeEventHub::RecordSharedState(const char* operation, const std::shared_ptr<Module>& module,
                                     int32_t version, const std::shared_ptr<EventData>& data, bool keep) {
    const std::string owner = CallModuleGetSharedStateName(module);
    std::lock_guard<std::mutex> lock(mutex_);
    shared_state_calls_.push_back(SharedStateCall{operation, owner, version, data});
    if (keep) {
        shared_states_[Lower(owner)] = data;
    } else {
        shared_states_.erase(Lower(owner));
    }
}

void FakeEventHub::CreateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                                     const std::shared_ptr<EventData>& data) {
    RecordSharedState("Create", module, version, data, true);
}

void FakeEventHub::UpdateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                                     const std::shared_ptr<EventData>& data) {
    RecordSharedState("Update", module, version, data, true);
}

void FakeEventHub::CreateOrUpdateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                                             const std::shared_ptr<EventData>& data) {
    RecordSharedState("CreateOrUpdate", module, version, data, true);
}

void FakeEventHub::CreateOrUpdateSharedState(const std::shared_ptr<Module>& module,
                                             const std::shared_ptr<EventData>& data) {
    // Version -1 in the log marks a call that was given no version.
    RecordSharedState("CreateOrUpdate", module, -1, data, true);
}

void FakeEventHub::ClearSharedStates(const std::shared_ptr<Module>& module) {
    RecordSharedState("Clear", module, -1, nullptr, false);
}

// The event and module are ignored, so the answer is the latest data, not the state as of that
// event. Null means either no entry or an entry holding null; HasSharedEventState tells them
// apart.
std::shared_ptr<EventData> FakeEventHub::GetSharedEventState(const std::string& state_name,
                                                             const std::shared_ptr<Event>&,
                                                             const std::shared_ptr<Module>&) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = shared_states_.find(Lower(state_name));
    return found == shared_states_.end() ? nullptr : found->second;
}

bool FakeEventHub::HasSharedEventState(const std::string& state_name) {
    std::lock_guard<std::mutex> lock(mutex_);
    return shared_states_.count(Lower(state_name)) > 0;
}

// Seeds a state without a module and without adding to SharedStateCalls.
void FakeEventHub::SetSharedState(const std::string& state_name, const std::shared_ptr<EventData>& data) {
    std::lock_guard<std::mutex> lock(mutex_);
    shared_states_[Lower(state_name)] = data;
}

void FakeEventHub::RequestIdle() {
    // Modules call this holding their own mutex, so it takes no hub lock.
    {
        std::lock_guard<std::mutex> lock(idle_mutex_);
        ++idle_requests_;
    }
    idle_requested_.notify_all();
}

void FakeEventHub::Idle() {
    for (const auto& module : Modules()) {
        CallModuleIdle(module);
    }
}

// Runs at least one pass before looking at the deadline, even if it is zero. The condition is
// called with no hub lock held, so it may use the hub's getters.
bool FakeEventHub::IdleUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // Read before the pass so that a request raised during it is not missed: if 4 was seen and
        // a module makes it 5, the wait below ends at once.
        const int seen = IdleRequests();
        Idle();
        if (condition()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::unique_lock<std::mutex> lock(idle_mutex_);
        // The 10 ms cap rechecks conditions that change without an idle request; the last wait may
        // overrun the deadline by about that much.
        idle_requested_.wait_for(lock, std::chrono::milliseconds(10), [&] { return idle_requests_ != seen; });
    }
}

std::shared_ptr<Event> FakeEventHub::Deliver(const std::shared_ptr<Event>& event) {
    int32_t number = 0;
    std::vector<std::shared_ptr<Module>> modules;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        number = event_counter_++;
        // Works on a copy so that modules run without the hub mutex and may register or unregister
        // meanwhile; such changes take effect from the next delivery.
        modules = modules_;
    }
    CallEventSetEventNumber(event, number);

    std::shared_ptr<Event> current = event;
    for (const auto& module : modules) {
        if (!current) {
            break;
        }
        std::shared_ptr<Event> replacement;
        // True means the module substitutes its replacement, which later modules then process; a
        // null replacement drops the event. A substitute takes the original's number, so event 7
        // stays 7.
        if (CallModuleProcessEvent(module, current, replacement)) {
            current = replacement;
            if (current) {
                CallEventSetEventNumber(current, number);
            }
        }
    }
    // A dropped event has used up its number but reaches no listener, and one-time listeners for
    // its pair ID stay registered.
    if (!current) {
        return nullptr;
    }

    std::vector<std::shared_ptr<ModuleEventListenerBase>> one_time;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = one_time_.find(current->GetPairID());
        if (found != one_time_.end()) {
            // Taken out before any callback runs, so each listener hears one event and a callback
            // can register again for the same pair ID. The lookup uses the final event, which may
            // be a replacement.
            one_time = std::move(found->second);
            one_time_.erase(found);
        }
    }
    for (const auto& module : modules) {
        // As the hub does: a module with nothing to do for the event is skipped.
        if (CallModuleWouldHear(module, current)) {
            CallModuleNotifyListeners(module, current);
        }
    }
    for (const auto& listener : one_time) {
        listener->Hear(current);
    }
    return current;
}

// Returns a copy, letting callers loop without the lock while modules come and go.
std::vector<std::shared_ptr<Module>> FakeEventHub::Modules() {
    std::lock_guard<std::mutex> lock(mutex_);
    return modules_;
}

std::vector<std::shared_ptr<Event>> FakeEventHub::DispatchedEvents() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dispatched_;
}

std::vector<std::shared_ptr<Module>> FakeEventHub::UnregisteredModules() {
    std::lock_guard<std::mutex> lock(mutex_);
    return unregistered_;
}

std::vector<std::pair<std::shared_ptr<Module>, std::shared_ptr<Rule>>> FakeEventHub::RegisteredRules() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rules_;
}

std::vector<std::shared_ptr<Module>> FakeEventHub::RulesUnregisteredFor() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rules_removed_for_;
}

std::vector<FakeEventHub::SharedStateCall> FakeEventHub::SharedStateCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shared_state_calls_;
}

int FakeEventHub::IdleRequests() {
    std::lock_guard<std::mutex> lock(idle_mutex_);
    return idle_requests_;
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

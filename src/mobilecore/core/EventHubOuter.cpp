/*
 * Puts a thin object in front of the working hub: Create builds it, the constructor makes and
 * starts the inner hub, and later calls go straight through with the same arguments on the
 * caller's thread. Locking, argument checks, versions and logging therefore belong to the inner
 * hub, and what it throws reaches the caller, except in the destructor.
 */
#include "mobilecore/core/EventHubOuter.h"

#include "mobilecore/core/EventHubInner.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {
// The outer hub's destructor only starts the disposal; it never waits for it.
constexpr std::chrono::milliseconds OUTER_DISPOSE_BUDGET{0};
}  // namespace

// The caller sees only the EventHub interface. Dropping the last copy of the returned pointer runs
// ~EventHubOuter, so it must be kept for as long as the hub is needed.
std::shared_ptr<EventHub> EventHub::Create(const std::string& hub_name,
                                           const std::shared_ptr<PlatformServicesInterface>& platform_services) {
    return std::make_shared<EventHubOuter>(hub_name, platform_services);
}

EventHubOuter::EventHubOuter(const std::string& hub_name,
                             const std::shared_ptr<PlatformServicesInterface>& platform_services)
    : inner_(std::make_shared<EventHubInner>(hub_name, platform_services)) {
    // A separate step after make_shared: an object cannot hand out shared pointers to itself while
    // its own constructor is still running.
    inner_->Init();
}

EventHubOuter::~EventHubOuter() {
    // An exception leaving a destructor would end the process, hence TrySwallow. Members are
    // destroyed after this body, so inner_ is still held during the call.
    TrySwallow([this] { inner_->Dispose(OUTER_DISPOSE_BUDGET); });
}

void EventHubOuter::FinishModulesRegistration(const std::function<void()>& on_finished) {
    inner_->FinishModulesRegistration(on_finished);
}

void EventHubOuter::Dispatch(const std::shared_ptr<Event>& event) { inner_->Dispatch(event); }

// The factory arrives by value and is moved on, which spares a second copy of what it captured;
// make_event must not be used afterwards.
void EventHubOuter::DispatchDeferred(EventFactory make_event) { inner_->DispatchDeferred(std::move(make_event)); }

void EventHubOuter::DispatchFromModule(const std::shared_ptr<Event>& event) { inner_->DispatchFromModule(event); }

bool EventHubOuter::IsDisposing() { return inner_->IsDisposing(); }

// The extension is attached to the inner hub, which passes itself to ExternalModule::RegisterOn,
// and not to this object.
void EventHubOuter::RegisterExternalModule(const std::shared_ptr<ExternalModuleInterface>& extension) {
    inner_->RegisterExternalModule(extension);
}

bool EventHubOuter::IsRegisteredModule(const std::string& module_name) {
    return inner_->IsRegisteredModule(module_name);
}

std::shared_ptr<Module> EventHubOuter::GetRegisteredModule(const std::string& module_name) {
    return inner_->GetRegisteredModule(module_name);
}

void EventHubOuter::RegisterOneTimeListener(const std::string& pair_id, const OneTimeCallback& callback) {
    inner_->RegisterOneTimeListener(pair_id, callback);
}

// inner_ stays set after an explicit Dispose, and the destructor calls Dispose again, so the inner
// hub's Dispose has to accept repeated calls.
bool EventHubOuter::Dispose() { return inner_->Dispose(); }

bool EventHubOuter::Dispose(std::chrono::milliseconds budget) { return inner_->Dispose(budget); }

void EventHubOuter::RegisterModule(const std::shared_ptr<Module>& module) { inner_->RegisterModule(module); }

// An SdkError from the rules engine ends in a debug log line in the inner hub; the caller gets no
// sign of it.
void EventHubOuter::RegisterRule(const std::shared_ptr<Module>& module, const std::shared_ptr<Rule>& rule) {
    inner_->RegisterRule(module, rule);
}

void EventHubOuter::UnregisterAllRules(const std::shared_ptr<Module>& module) { inner_->UnregisterAllRules(module); }

void EventHubOuter::ReplaceAllRules(const std::shared_ptr<Module>& module,
                                    const std::vector<std::shared_ptr<Rule>>& rules) {
    // Refused rules are only counted and logged: of 5 rules with 2 refused, the trace line reports
    // 3.
    inner_->ReplaceAllRules(module, rules);
}

void EventHubOuter::OnModuleUnregistered(const std::shared_ptr<Module>& module) {
    inner_->OnModuleUnregistered(module);
}

// Timeout, type and source are left unnamed because nothing reads them: a timeout of 5000 acts
// like 0.
void EventHubOuter::RegisterOneTimeListener(uint64_t /*timeout_ms*/, const std::shared_ptr<EventType>& /*type*/,
                                            const std::shared_ptr<EventSource>& /*source*/,
                                            const std::string& pair_id, const OneTimeCallback& callback) {
    inner_->RegisterOneTimeListener(pair_id, callback);
}

void EventHubOuter::CreateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                                      const std::shared_ptr<EventData>& data) {
    // Only adds a version, never updates one. After success non-null data is frozen, so the caller
    // must finish writing to it first.
    inner_->CreateSharedState(module, version, data);
}

void EventHubOuter::UpdateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                                      const std::shared_ptr<EventData>& data) {
    // Only updates: for a name without any shared state it logs a warning and stores nothing.
    inner_->UpdateSharedState(module, version, data);
}

void EventHubOuter::CreateOrUpdateSharedState(const std::shared_ptr<Module>& module, int32_t version,
                                              const std::shared_ptr<EventData>& data) {
    // Tries to add the version first and updates it only when the add is refused.
    inner_->CreateOrUpdateSharedState(module, version, data);
}

void EventHubOuter::CreateOrUpdateSharedState(const std::shared_ptr<Module>& module,
                                              const std::shared_ptr<EventData>& data) {
    // The inner hub raises its event counter to get the version, so a counter at 41 gives version
    // 42. This form only adds.
    inner_->CreateOrUpdateSharedState(module, data);
}

// The state change event is dispatched even if the module had no state to erase.
void EventHubOuter::ClearSharedStates(const std::shared_ptr<Module>& module) { inner_->ClearSharedStates(module); }

std::shared_ptr<EventData> EventHubOuter::GetSharedEventState(const std::string& state_name,
                                                              const std::shared_ptr<Event>& event,
                                                              const std::shared_ptr<Module>& reader) {
    // A null event reads the newest state; a null reader skips the check for circular reads.
    return inner_->GetSharedEventState(state_name, event, reader);
}

bool EventHubOuter::HasSharedEventState(const std::string& state_name) {
    return inner_->HasSharedEventState(state_name);
}

void EventHubOuter::RequestIdle() { inner_->RequestIdle(); }

}  // namespace QuorvaneRarodezirMobile

/*
 * Passes each service call on to the module through a weak pointer that is locked anew every time.
 * The shared pointer from the lock lasts for the whole call, so the module cannot be destroyed
 * halfway through it.
 */
#include "mobilecore/externalModule/ExternalModuleServicesImpl.h"

#include "mobilecore/externalModule/ExternalModule.h"

namespace QuorvaneRarodezirMobile {

// The module holds this object in services_, so a shared pointer back would form a cycle that
// keeps both alive.
ExternalModuleServicesImpl::ExternalModuleServicesImpl(const std::shared_ptr<ExternalModule>& module)
    : module_(module) {}

void ExternalModuleServicesImpl::RegisterListener(
    const std::shared_ptr<ExternalModuleListenerInterface>& listener, const std::string& event_type,
    const std::string& event_source) {
    if (auto module = module_.lock()) {
        module->ExternalServices_RegisterListener(listener, event_type, event_source);
    }
}

void ExternalModuleServicesImpl::RegisterWildcardListener(
    const std::shared_ptr<ExternalModuleListenerInterface>& listener) {
    if (auto module = module_.lock()) {
        module->ExternalServices_RegisterWildcardListener(listener);
    }
}

void ExternalModuleServicesImpl::SetSharedEventState(const std::string& state,
                                                     const std::shared_ptr<Event>& event) {
    if (auto module = module_.lock()) {
        module->ExternalServices_SetSharedEventState(state, event);
    }
}

void ExternalModuleServicesImpl::ClearSharedEventStates() {
    if (auto module = module_.lock()) {
        module->ExternalServices_ClearSharedEventStates();
    }
}

std::shared_ptr<std::string> ExternalModuleServicesImpl::GetSharedEventState(
    const std::string& state_name, const std::shared_ptr<Event>& event) {
    if (auto module = module_.lock()) {
        return module->ExternalServices_GetSharedEventState(state_name, event);
    }
    // Reached only when the module is gone; the caller cannot tell this null from the one the
    // module gives for a pending or absent state.
    return nullptr;
}

void ExternalModuleServicesImpl::UnregisterModule() {
    if (auto module = module_.lock()) {
        module->ExternalServices_UnregisterModule();
    }
}

}  // namespace QuorvaneRarodezirMobile

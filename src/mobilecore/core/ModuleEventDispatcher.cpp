/*
 * Carries events from a module to the hub while holding both only weakly. Init stores the two
 * references, and Dispatch turns them into shared pointers for each event, giving up when either
 * is empty. CallOnUnregistered makes the link forget the module.
 */
#include "mobilecore/core/ModuleEventDispatcher.h"

#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/Module.h"

namespace QuorvaneRarodezirMobile {

bool ModuleEventDispatcherBase::IsFullyRegistered() { return link_.IsFullyRegistered(); }

bool ModuleEventDispatcherBase::IsFullyUnregistered() { return link_.IsFullyUnregistered(); }

void ModuleEventDispatcherBase::Dispatch(const std::shared_ptr<Event>& event) {
    // Unregistration forgets the module, so this also stops an unregistered dispatcher.
    const std::shared_ptr<Module> parent = GetParentModuleImpl();
    if (!parent) {
        return;
    }
    std::shared_ptr<EventHub> hub;
    {
        std::lock_guard<std::mutex> lock(hub_mutex_);
        hub = hub_.lock();
    }
    if (!hub) {
        return;
    }
    // Called after hub_mutex_ is released, so the hub's work does not run under this lock; the
    // local pointer keeps the hub alive meanwhile.
    hub->DispatchFromModule(event);
}

void ModuleEventDispatcherBase::OnRegistered() {}

void ModuleEventDispatcherBase::OnUnregistered() {}

void ModuleEventDispatcherBase::Init(const std::shared_ptr<Module>& module, const std::shared_ptr<EventHub>& hub) {
    link_.SetModule(module);
    std::lock_guard<std::mutex> lock(hub_mutex_);
    hub_ = hub;
}

void ModuleEventDispatcherBase::CallOnRegistered() {
    OnRegistered();
    link_.MarkRegistered();
}

void ModuleEventDispatcherBase::CallOnUnregistered() {
    // Runs before the module is forgotten, so the hook can still dispatch.
    OnUnregistered();
    link_.MarkUnregistered();
}

std::shared_ptr<Module> ModuleEventDispatcherBase::GetParentModuleImpl() { return link_.GetModule(); }

}  // namespace QuorvaneRarodezirMobile

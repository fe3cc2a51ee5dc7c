/*
 * Keeps the module, event type and source a listener was registered with, and runs its
 * registration hooks. Init stores them, and the two CallOn methods then run the hook before
 * setting the matching flag.
 */
#include "mobilecore/core/ModuleEventListener.h"

#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/core/OneTimeListener.h"

namespace QuorvaneRarodezirMobile {

std::shared_ptr<EventType> ModuleEventListenerBase::GetEventType() { return event_type_; }

std::shared_ptr<EventSource> ModuleEventListenerBase::GetEventSource() { return event_source_; }

bool ModuleEventListenerBase::IsFullyRegistered() { return link_.IsFullyRegistered(); }

bool ModuleEventListenerBase::IsFullyUnregistered() { return link_.IsFullyUnregistered(); }

void ModuleEventListenerBase::OnRegistered() {}

void ModuleEventListenerBase::OnUnregistered() {}

void ModuleEventListenerBase::Init(const std::shared_ptr<Module>& module,
                                   const std::shared_ptr<EventType>& type,
                                   const std::shared_ptr<EventSource>& source) {
    link_.SetModule(module);
    event_type_ = type;
    event_source_ = source;
    // The cast sees the derived class because Init runs on a finished object; in this class's
    // constructor it would give null.
    one_time_ = dynamic_cast<OneTimeListener*>(this) != nullptr;
}

void ModuleEventListenerBase::CallOnRegistered() {
    // If the hook throws, the flag stays unset.
    OnRegistered();
    link_.MarkRegistered();
}

void ModuleEventListenerBase::CallOnUnregistered() {
    // GetParentModule still works inside the hook, because the link forgets the module only
    // afterwards.
    OnUnregistered();
    link_.MarkUnregistered();
}

bool ModuleEventListenerBase::IsOneTime() { return one_time_; }

std::shared_ptr<Module> ModuleEventListenerBase::GetParentModuleImpl() { return link_.GetModule(); }

}  // namespace QuorvaneRarodezirMobile

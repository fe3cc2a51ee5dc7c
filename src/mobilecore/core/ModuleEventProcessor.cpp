/*
 * Ties an event processor to its module through a weak link and runs each registration hook before
 * setting the matching flag, so a hook that throws leaves its flag unset.
 */
#include "mobilecore/core/ModuleEventProcessor.h"

#include "mobilecore/core/Module.h"

namespace QuorvaneRarodezirMobile {

bool ModuleEventProcessorBase::IsFullyRegistered() { return link_.IsFullyRegistered(); }

bool ModuleEventProcessorBase::IsFullyUnregistered() { return link_.IsFullyUnregistered(); }

void ModuleEventProcessorBase::OnRegistered() {}

void ModuleEventProcessorBase::OnUnregistered() {}

void ModuleEventProcessorBase::Init(const std::shared_ptr<Module>& module) { link_.SetModule(module); }

std::shared_ptr<Module> ModuleEventProcessorBase::GetParentModuleImpl() { return link_.GetModule(); }

void ModuleEventProcessorBase::CallOnRegistered() {
    OnRegistered();
    link_.MarkRegistered();
}

void ModuleEventProcessorBase::CallOnUnregistered() {
    // Must come before MarkUnregistered, after which GetParentModule returns empty.
    OnUnregistered();
    link_.MarkUnregistered();
}

}  // namespace QuorvaneRarodezirMobile

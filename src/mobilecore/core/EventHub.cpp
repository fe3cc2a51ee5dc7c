/*
 * Gives hubs default bodies for deferred dispatch and module lookup, plus static helpers that
 * forward to Module and Event. RegisterKitModule is built on the virtual lookup and registration
 * calls, so it works with whatever hub implements them. The helpers keep no state, take no lock
 * and use their pointer unchecked, so callers must pass a non-null one.
 */
#include "mobilecore/core/EventHub.h"

#include "mobilecore/core/Event.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {

void EventHub::DispatchDeferred(EventFactory make_event) {
    if (!make_event) {
        QRM_THROW("general.invalid_argument", "Provided event factory was empty");
    }
    // Here the factory runs on the caller's thread, so whatever it throws reaches the caller.
    Dispatch(make_event());
}

std::shared_ptr<Module> EventHub::GetRegisteredModule(const std::string& /*module_name*/) { return nullptr; }

void EventHub::RegisterKitModule(const std::string& module_name, const std::function<std::shared_ptr<Module>()>& make,
                                 const std::function<bool(const Module&)>& is_kit_module) {
    // Only a shortcut that avoids calling `make`: no lock spans this check and the registration,
    // so RegisterModule's own duplicate check decides a race.
    if (!IsRegisteredModule(module_name)) {
        try {
            RegisterModule(make());
            return;
        } catch (const SdkError& error) {
            // Another thread registered a module of that name meanwhile: which
            // one is told below.
            if (!error.CodeIs("external_module.dup_module_name")) {
                throw;
            }
        }
    }
    // A hub that hands out no modules is taken at its word that the kit's own
    // module is in.
    const std::shared_ptr<Module> registered = GetRegisteredModule(module_name);
    // The lookup can be null even after a duplicate was reported, as that module may have
    // unregistered since; the null test must precede the dereference.
    if (registered && !is_kit_module(*registered)) {
        QRM_THROW("external_module.dup_module_name",
                  "an extension of the application registered under its name takes its place");
    }
}

void EventHub::CallModuleOnEventHubRegisteredModule(
    const std::shared_ptr<Module>& module, const std::shared_ptr<EventHub>& hub,
    const std::shared_ptr<PlatformServicesInterface>& platform_services,
    const std::shared_ptr<TaskExecutorInterface>& executor) {
    // EventHubInner calls this holding its non-recursive mutex, so a module that called back into
    // an operation taking that mutex would deadlock.
    module->OnEventHubRegisteredModule(hub, platform_services, executor);
}

void EventHub::CallModuleIdle(const std::shared_ptr<Module>& module) { module->Idle(); }

bool EventHub::CallModuleHasIdleWork(const std::shared_ptr<Module>& module) { return module->HasIdleWork(); }

void EventHub::CallModuleOnHubDisposing(const std::shared_ptr<Module>& module) { module->OnHubDisposing(); }

bool EventHub::CallModuleProcessEvent(const std::shared_ptr<Module>& module, const std::shared_ptr<Event>& event,
                                      std::shared_ptr<Event>& replacement) {
    return module->ProcessEvent(event, replacement);
}

bool EventHub::CallModuleWouldHear(const std::shared_ptr<Module>& module, const std::shared_ptr<Event>& event) {
    return module->WouldHear(event);
}

void EventHub::CallModuleNotifyListeners(const std::shared_ptr<Module>& module,
                                         const std::shared_ptr<Event>& event) {
    module->NotifyWildCardListener(event);
    module->NotifyListeners(event);
}

std::string EventHub::CallModuleGetSharedStateName(const std::shared_ptr<Module>& module) {
    return module->GetSharedStateName();
}

// Ends in OnModuleUnregistered, which takes the hub mutex in EventHubInner; call it without that
// mutex.
void EventHub::CallModuleUnregisterModule(const std::shared_ptr<Module>& module) { module->UnregisterModule(); }

// Numbers are not always unique: EventHubInner's counter stays at the int32_t maximum once there.
void EventHub::CallEventSetEventNumber(const std::shared_ptr<Event>& event, int32_t number) {
    event->SetEventNumber(number);
}

}  // namespace QuorvaneRarodezirMobile

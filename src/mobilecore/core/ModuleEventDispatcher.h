// ModuleEventDispatcherBase and ModuleEventDispatcher<T>: the objects through
// which a module sends events to the hub.
//
// A module's dispatcher classes derive from ModuleEventDispatcher<T> and add
// operations that build an event and call Dispatch; the module makes them with
// Module::CreateDispatcher<D> and keeps the returned pointer.
//
// Ownership: the module holds its dispatchers by shared pointer; a dispatcher
// holds its module and the hub only weakly, so it drops events once either is
// gone or once it has been unregistered.
// Threads: Dispatch may be called from any thread, typically a module task.
#pragma once

#include <memory>
#include <mutex>

#include "mobilecore/core/ModuleMemberLink.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Event;
class EventHub;
class Module;

class ModuleEventDispatcherBase : public Object {
public:
    virtual bool IsFullyRegistered();
    virtual bool IsFullyUnregistered();

    // Sends the event to the hub while the module and the hub exist and the
    // dispatcher is registered; otherwise drops it silently. The hub's
    // SdkError for an empty event goes to the caller.
    virtual void Dispatch(const std::shared_ptr<Event>& event);

    virtual void OnRegistered();
    virtual void OnUnregistered();

    // Called by Module::RegisterDispatcher under the module mutex: only stores.
    virtual void Init(const std::shared_ptr<Module>& module, const std::shared_ptr<EventHub>& hub);
    virtual void CallOnRegistered();
    virtual void CallOnUnregistered();

    std::shared_ptr<Module> GetParentModule() { return GetParentModuleImpl(); }

protected:
    virtual std::shared_ptr<Module> GetParentModuleImpl();

private:
    ModuleMemberLink link_;
    std::mutex hub_mutex_;
    std::weak_ptr<EventHub> hub_;  // guarded by hub_mutex_
};

template <class T>
class ModuleEventDispatcher : public ModuleEventDispatcherBase {
public:
    std::shared_ptr<T> GetParentModule() { return std::dynamic_pointer_cast<T>(GetParentModuleImpl()); }
};

}  // namespace QuorvaneRarodezirMobile

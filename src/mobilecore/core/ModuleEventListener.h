// ModuleEventListenerBase and ModuleEventListener<T>: the listeners through
// which a module hears events of one type and source (or every event, for the
// wildcard listener).
//
// A module's listener classes derive from ModuleEventListener<T>, T being the
// module's class, and implement Hear; the module makes and registers them with
// Module::RegisterListener<L> or Module::RegisterWildCardListener<L>. Hear should
// only hand the event to the module (GetParentModule), which queues the real
// work as a task.
//
// Ownership: the module holds its listeners by shared pointer; a listener holds
// its module only weakly and forgets it once unregistered.
// Threads: Hear, OnRegistered and OnUnregistered run on hub threads, one at a
// time for one module; GetParentModule and the flags may be read anywhere.
#pragma once

#include <memory>

#include "mobilecore/core/ModuleMemberLink.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Event;
class EventSource;
class EventType;
class Module;

class ModuleEventListenerBase : public Object {
public:
    virtual std::shared_ptr<EventType> GetEventType();
    virtual std::shared_ptr<EventSource> GetEventSource();

    virtual void Hear(const std::shared_ptr<Event>& event) = 0;

    virtual bool IsFullyRegistered();
    virtual bool IsFullyUnregistered();

    // Hooks, empty here; run as module callbacks on a hub thread.
    virtual void OnRegistered();
    virtual void OnUnregistered();

    // Called by Module::RegisterListener under the module mutex: only stores.
    virtual void Init(const std::shared_ptr<Module>& module,
                      const std::shared_ptr<EventType>& type,
                      const std::shared_ptr<EventSource>& source);
    // OnRegistered, then marks the listener fully registered.
    virtual void CallOnRegistered();
    // OnUnregistered, then marks it fully unregistered and forgets the module.
    virtual void CallOnUnregistered();

    // Whether this listener is a OneTimeListener that was registered on a module.
    virtual bool IsOneTime();

    // The module the listener belongs to; empty when none was set, it was
    // forgotten at unregistration, or the module is gone.
    std::shared_ptr<Module> GetParentModule() { return GetParentModuleImpl(); }

protected:
    virtual std::shared_ptr<Module> GetParentModuleImpl();

private:
    ModuleMemberLink link_;
    // Written only by Init, before the hub can reach the listener.
    std::shared_ptr<EventType> event_type_;
    std::shared_ptr<EventSource> event_source_;
    bool one_time_ = false;
};

template <class T>
class ModuleEventListener : public ModuleEventListenerBase {
public:
    // The parent module as a T; empty also when the module is of another class.
    std::shared_ptr<T> GetParentModule() { return std::dynamic_pointer_cast<T>(GetParentModuleImpl()); }
};

}  // namespace QuorvaneRarodezirMobile

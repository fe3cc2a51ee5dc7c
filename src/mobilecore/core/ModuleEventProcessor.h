// ModuleEventProcessorBase: an object through which a module may replace an
// event before any listener hears it. Processors run on the hub's main thread,
// module by module in registration order, and within a module in the order
// they were registered (Module::RegisterProcessor).
//
// Ownership: the module holds its processors by shared pointer; a processor
// holds its module only weakly.
#pragma once

#include <memory>

#include "mobilecore/core/ModuleMemberLink.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Event;
class Module;

class ModuleEventProcessorBase : public Object {
public:
    // Returns the event that replaces `event`: the same one leaves it unchanged,
    // an empty pointer removes it from further processing. An error leaves the
    // event as it was.
    virtual std::shared_ptr<Event> Process(const std::shared_ptr<Event>& event) = 0;

    virtual bool IsFullyRegistered();
    virtual bool IsFullyUnregistered();
    virtual void OnRegistered();
    virtual void OnUnregistered();

    // Called by Module::RegisterProcessor under the module mutex: only stores.
    virtual void Init(const std::shared_ptr<Module>& module);

    std::shared_ptr<Module> GetParentModule() { return GetParentModuleImpl(); }

protected:
    virtual std::shared_ptr<Module> GetParentModuleImpl();

public:
    virtual void CallOnRegistered();
    virtual void CallOnUnregistered();

private:
    ModuleMemberLink link_;
};

}  // namespace QuorvaneRarodezirMobile

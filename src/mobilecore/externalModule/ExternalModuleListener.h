// ExternalModuleListener: the module listener that stands in, on the module
// base, for one listener an extension registered (or for its wildcard
// listener). It keeps nothing of its own: it reports its registration, each
// event it hears and its unregistration to its ExternalModule, which finds the
// extension's listener for it.
//
// Ownership: made by ExternalModule per registration; held by the module base
// like any listener, and by the module's registered table.
// Threads: hub threads, as every module listener.
#pragma once

#include <functional>
#include <memory>

#include "mobilecore/core/ModuleEventListener.h"
#include "mobilecore/externalModule/ExternalModule.h"

namespace QuorvaneRarodezirMobile {

class ExternalModuleListener : public ModuleEventListener<ExternalModule> {
public:
    // Each logs the error "Parent module not available" and does nothing else
    // once the module is gone.
    void Hear(const std::shared_ptr<Event>& event) override;
    void OnRegistered() override;
    void OnUnregistered() override;

private:
    // Calls `call` with the parent module and this listener, or logs.
    void WithParent(
        const std::function<void(ExternalModule&, const std::shared_ptr<ExternalModuleListener>&)>& call);
};

}  // namespace QuorvaneRarodezirMobile

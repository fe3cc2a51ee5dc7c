/*
 * Hands the three listener callbacks to the parent module through one helper, which resolves the
 * parent and this listener to shared pointers first.
 */
#include "mobilecore/externalModule/ExternalModuleListener.h"

#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

void ExternalModuleListener::Hear(const std::shared_ptr<Event>& event) {
    WithParent([&](ExternalModule& module, const std::shared_ptr<ExternalModuleListener>& self) {
        module.ExternalListener_Hear(event, self);
    });
}

void ExternalModuleListener::OnRegistered() {
    WithParent([&](ExternalModule& module, const std::shared_ptr<ExternalModuleListener>& self) {
        module.ExternalListener_OnRegistered(GetEventType(), GetEventSource(), self);
    });
}

void ExternalModuleListener::OnUnregistered() {
    WithParent([&](ExternalModule& module, const std::shared_ptr<ExternalModuleListener>& self) {
        module.ExternalListener_OnUnregistered(GetEventType(), GetEventSource(), self);
    });
}

// The callbacks pass lambdas that capture by reference. That works because call runs before
// WithParent returns; keeping it for later would leave those references dangling.
void ExternalModuleListener::WithParent(
    const std::function<void(ExternalModule&, const std::shared_ptr<ExternalModuleListener>&)>& call) {
    // This local pointer keeps the module alive until call has returned.
    const std::shared_ptr<ExternalModule> module = GetParentModule();
    if (!module) {
        Log::Error("ExternalModuleListener", "Parent module not available");
        return;
    }
    call(*module, ObjectToSharedPtr<ExternalModuleListener>(*this));
}

}  // namespace QuorvaneRarodezirMobile

#include "mobilecore/externalModule/ExternalModuleListener.h"

#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

namespace {

const char* const kLogTag = "ExternalModuleListener";

}  // namespace

void ExternalModuleListener::Hear(const std::shared_ptr<Event>& event) {
    const std::shared_ptr<ExternalModule> module = GetParentModule();
    if (!module) {
        Log::Error(kLogTag, "Parent module not available");
        return;
    }
    module->ExternalListener_Hear(event, ObjectToSharedPtr<ExternalModuleListener>(*this));
}

void ExternalModuleListener::OnRegistered() {
    const std::shared_ptr<ExternalModule> module = GetParentModule();
    if (!module) {
        Log::Error(kLogTag, "Parent module not available");
        return;
    }
    module->ExternalListener_OnRegistered(GetEventType(), GetEventSource(),
                                          ObjectToSharedPtr<ExternalModuleListener>(*this));
}

void ExternalModuleListener::OnUnregistered() {
    const std::shared_ptr<ExternalModule> module = GetParentModule();
    if (!module) {
        Log::Error(kLogTag, "Parent module not available");
        return;
    }
    module->ExternalListener_OnUnregistered(GetEventType(), GetEventSource(),
                                            ObjectToSharedPtr<ExternalModuleListener>(*this));
}

}  // namespace QuorvaneRarodezirMobile

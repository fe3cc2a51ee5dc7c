// Registering an extension written outside the kit: the hub wraps it in an
// ExternalModule and registers that like any module.
#include "mobilecore/core/EventHubInner.h"
#include "mobilecore/externalModule/ExternalModule.h"
#include "mobilecore/externalModule/ExternalModuleInterface.h"
#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {

void EventHubInner::RegisterExternalModule(const std::shared_ptr<ExternalModuleInterface>& extension) {
    if (!extension) {
        QRM_THROW("general.invalid_argument", "Provided module was null");
    }
    // Asked once: the module keeps this name, and extension code is never
    // asked again while a lock is held.
    const std::string name = extension->GetModuleName();
    if (name.empty()) {
        QRM_THROW("external_module.bad_module_name", "Extensions must have a name");
    }
    if (IsRegisteredModule(name)) {
        QRM_THROW("external_module.dup_module_name", "Name conflicts with previously registered name");
    }
    RegisterModule(std::make_shared<ExternalModule>(name, extension));
}

}  // namespace QuorvaneRarodezirMobile

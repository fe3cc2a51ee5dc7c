// Registering an extension written outside the kit: the hub wraps it in an
// ExternalModule and registers that like any module.
#include "mobilecore/core/EventHubInner.h"
#include "mobilecore/externalModule/ExternalModule.h"

namespace QuorvaneRarodezirMobile {

void EventHubInner::RegisterExternalModule(const std::shared_ptr<ExternalModuleInterface>& extension) {
    // Asks the extension for its name once and refuses an empty or taken one.
    ExternalModule::RegisterOn(*this, extension);
}

}  // namespace QuorvaneRarodezirMobile

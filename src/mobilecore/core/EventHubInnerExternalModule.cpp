// Hosting extensions written outside the kit is not part of this hub yet: the
// extension host that wraps an extension in a module is still to come.
#include "mobilecore/core/EventHubInner.h"
#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {

void EventHubInner::RegisterExternalModule(const std::shared_ptr<ExternalModuleInterface>& /*extension*/) {
    QRM_THROW("general.unsupported", "Extensions cannot be registered on this hub yet");
}

}  // namespace QuorvaneRarodezirMobile

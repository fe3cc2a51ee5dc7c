// Rules of the configuration: after each configuration change, the bundle
// named by "rules.url" replaces the rules the module registered before.
#include "mobilecore/configuration/Configuration.h"

namespace QuorvaneRarodezirMobile {

// Loading the bundle is not built yet: the rules registered before stay.
void Configuration::DownloadRules(const std::shared_ptr<EventData>&) {}

}  // namespace QuorvaneRarodezirMobile

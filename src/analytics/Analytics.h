// Analytics: the module of the analytics library that the event hub hosts. Its
// module name, shared-state name and log tag are one text, so the module logs
// under its shared-state name.
//
// Ownership and threads: as InternalModule.
#pragma once

#include "analytics/AnalyticsConstants.h"
#include "mobilecore/core/InternalModule.h"

namespace QuorvaneRarodezirMobile {

class Analytics : public InternalModule {
public:
    // Points at the shared-state name itself, a compile-time text, so no
    // static initialisation order can hand out an empty tag.
    static constexpr const char* LOG_PREFIX = AnalyticsConstants::EventDataKeys::Analytics::SHARED_STATE_NAME;
};

}  // namespace QuorvaneRarodezirMobile

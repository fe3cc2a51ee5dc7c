// AnalyticsDispatcherAnalyticsResponseIdentity: the analytics module's
// dispatcher of the analytics identifier ("TrackingIdentifierValue"): once
// paired with the request it answers, and once as the broadcast that other
// modules hear.
//
// Ownership: made by the analytics module with Module::CreateDispatcher.
// Threads: called from the module's tasks; dispatch only queues on the hub.
#pragma once

#include <string>

#include "analytics/Analytics.h"
#include "mobilecore/core/ModuleEventDispatcher.h"

namespace QuorvaneRarodezirMobile {

class AnalyticsDispatcherAnalyticsResponseIdentity : public ModuleEventDispatcher<Analytics> {
public:
    static constexpr const char* TRACKING_IDENTIFIER_EVENT_NAME = "TrackingIdentifierValue";

    // "TrackingIdentifierValue" (analytics, response identity) with {"aid": aid}:
    // paired with `pair_id` when it is not empty, then always without pair id.
    virtual void DispatchAnalyticsIdentity(const std::string& aid, const std::string& pair_id);
};

}  // namespace QuorvaneRarodezirMobile

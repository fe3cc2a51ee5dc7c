// The identity module's three dispatchers: the push analytics event to the
// analytics module, the configuration update that a global opt-out asks for,
// and the identity responses (answers to requests and updates after each
// identity-service exchange).
//
// The module makes them at registration (Module::CreateDispatcher) and calls
// them from its tasks; like every dispatcher they may be called from any
// thread and drop events once the module or the hub is gone.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/core/ModuleEventDispatcher.h"

namespace QuorvaneRarodezirMobile {

class EventData;
class Identity;

class IdentityDispatcherAnalyticsRequestContent : public ModuleEventDispatcher<Identity> {
public:
    // Dispatches "AnalyticsForIdentityRequest" (analytics, request content)
    // with a copy of `data` marked "trackinternal" true. Null data is only
    // logged (trace).
    virtual void DispatchAnalyticsEventWithEventData(const std::shared_ptr<const EventData>& data);
};

class IdentityDispatcherConfigurationRequestContent : public ModuleEventDispatcher<Identity> {
public:
    // Dispatches "Configuration Update From Identity Module" (configuration,
    // request content) with `data` (empty data for null).
    virtual void DispatchConfigUpdateRequest(const std::shared_ptr<const EventData>& data);
};

class IdentityDispatcherIdentityResponseIdentity : public ModuleEventDispatcher<Identity> {
public:
    // Dispatches an event of that name (identity, response identity) with
    // `data` (empty data for null) and `pair_id` as its pair id, which may be
    // empty.
    virtual void DispatchIdentityResponse(const std::string& event_name,
                                          const std::shared_ptr<const EventData>& data,
                                          const std::string& pair_id);
};

}  // namespace QuorvaneRarodezirMobile

// The three dispatchers of the configuration module: its own configure event,
// the configuration response (a change broadcast or a get-data answer) and the
// all-identities answer.
//
// Owned by the module; called from the module's tasks.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/core/ModuleEventDispatcher.h"

namespace QuorvaneRarodezirMobile {

class Configuration;
class EventData;

class ConfigurationDispatcherConfigurationRequestContent : public ModuleEventDispatcher<Configuration> {
public:
    // "Configure with AppID Internal": "config.isinternalevent" = true and
    // "config.appId" = the identifier, no pair id.
    virtual void DispatchInternalConfigureWithAppIdEvent(const std::string& app_id);
};

class ConfigurationDispatcherConfigurationResponseContent : public ModuleEventDispatcher<Configuration> {
public:
    // "Configuration Response Event" with the given data itself (shared) and pair id.
    virtual void DispatchConfigResponseWithEventData(const std::shared_ptr<EventData>& data,
                                                     const std::string& pair_id);
};

class ConfigurationDispatcherConfigurationResponseIdentity : public ModuleEventDispatcher<Configuration> {
public:
    // "Configuration Response Identity Event" with "config.allidentifiers" =
    // the document, paired with the request.
    virtual void DispatchAllIdentities(const std::string& document, const std::string& pair_id);
};

}  // namespace QuorvaneRarodezirMobile

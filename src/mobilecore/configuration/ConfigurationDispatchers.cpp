/*
 * Builds the configuration module's outgoing events and hands them to the inherited Dispatch. The
 * configure request goes out without a pair identifier, while both responses carry the one their
 * caller passes, which ties an answer to its request. Payload keys come from
 * ConfigurationConstants, so senders and readers share the same spellings.
 */
#include "mobilecore/configuration/ConfigurationDispatchers.h"

#include "mobilecore/configuration/ConfigurationConstants.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"

namespace QuorvaneRarodezirMobile {

using ConfigurationDispatchKeys = ConfigurationConstants::EventDataKeys::Configuration;

// Puts the internal marker and the identifier in one payload, so a receiver can read both from the
// same event.
void ConfigurationDispatcherConfigurationRequestContent::DispatchInternalConfigureWithAppIdEvent(
        const std::string& app_id) {
    auto data = std::make_shared<EventData>();
    data->PutBoolean(ConfigurationDispatchKeys::CONFIGURATION_REQUEST_CONTENT_IS_INTERNAL_EVENT, true);
    data->PutString(ConfigurationDispatchKeys::CONFIGURATION_REQUEST_CONTENT_JSON_APP_ID, app_id);
    Dispatch(EventBuilder("Configure with AppID Internal", EventType::CONFIGURATION, EventSource::REQUEST_CONTENT)
                     .SetData(data)
                     .Build());
}

void ConfigurationDispatcherConfigurationResponseContent::DispatchConfigResponseWithEventData(
        const std::shared_ptr<EventData>& data, const std::string& pair_id) {
    // Null data is replaced by new empty event data, so the builder gets a real object. Otherwise
    // the caller's own object travels in the event, and changes made to it afterwards could show
    // there.
    Dispatch(EventBuilder("Configuration Response Event", EventType::CONFIGURATION, EventSource::RESPONSE_CONTENT)
                     .SetPairID(pair_id)
                     .SetData(data ? data : std::make_shared<EventData>())
                     .Build());
}

// The document is carried as a single string value, so a reader must parse it to reach the
// separate identifiers.
void ConfigurationDispatcherConfigurationResponseIdentity::DispatchAllIdentities(const std::string& document,
                                                                                  const std::string& pair_id) {
    auto data = std::make_shared<EventData>();
    data->PutString(ConfigurationDispatchKeys::CONFIGURATION_RESPONSE_IDENTITY_ALL_IDENTIFIERS, document);
    Dispatch(EventBuilder("Configuration Response Identity Event", EventType::CONFIGURATION,
                          EventSource::RESPONSE_IDENTITY)
                     .SetPairID(pair_id)
                     .SetData(data)
                     .Build());
}

}  // namespace QuorvaneRarodezirMobile

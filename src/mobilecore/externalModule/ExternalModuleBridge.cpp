/*
 * Builds a core Event from texts and reads the texts back, leaving every JSON step to the service
 * the caller passes in. Both directions run the conversion inside TryCatch and fill a local only
 * on success, so the code after the block can tell how it went from that local alone. The type and
 * source readers need no service. Nothing is kept between calls.
 */
#include "mobilecore/externalModule/ExternalModuleBridge.h"

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {

const char* const kLogTag = "ExternalModuleBridge";

}  // namespace

std::shared_ptr<Event> CreateBroadcastEvent(const std::shared_ptr<JsonUtilityServiceInterface>& json_service,
                                            const std::string& event_name, const std::string& event_type,
                                            const std::string& event_source, const std::string& event_data) {
    const std::shared_ptr<EventType> type = EventType::Get(event_type);
    const std::shared_ptr<EventSource> source = EventSource::Get(event_source);
    // Tested before the service, because an event without data needs no JSON; with the two tests
    // swapped, a null json_service would refuse such an event too.
    if (event_data.empty()) {
        return EventBuilder(event_name, type, source).Build();
    }
    if (!json_service) {
        return nullptr;
    }
    std::shared_ptr<EventData> data;
    TryCatch(
        [&] {
            // A throw from either call and a result without a value both leave data null, so they
            // meet at the check below.
            auto converted = json_service->JsonObjectToEventData(json_service->CreateJsonObject(event_data));
            if (converted.HasValue()) {
                data = converted.Value();
            }
        },
        [](SdkError& error) {
            Log::Debug(kLogTag,
                       "Error preparing event. JsonUtility service failed to parse event_data string.\n%s",
                       error.ToString(ToStringOptions::Pretty()));
        });
    // Null here means that text was given but gave no data. Returning null instead of an event
    // without data keeps the two cases apart for the caller.
    if (!data) {
        return nullptr;
    }
    return EventBuilder(event_name, type, source).SetData(data).Build();
}

std::string GetEventTypeAsString(const std::shared_ptr<Event>& event) {
    if (!event || !event->GetEventType()) {
        return std::string();
    }
    return event->GetEventType()->GetName();
}

std::string GetEventSourceAsString(const std::shared_ptr<Event>& event) {
    if (!event || !event->GetEventSource()) {
        return std::string();
    }
    return event->GetEventSource()->GetName();
}

std::string GetEventDataAsString(const std::shared_ptr<Event>& event,
                                 const std::shared_ptr<JsonUtilityServiceInterface>& json_service) {
    if (!event || !event->GetData() || !json_service) {
        return std::string();
    }
    std::string text;
    TryCatch(
        [&] {
            // The conversion only reads the data (it copies the entries first).
            auto converted =
                json_service->EventDataToJsonObject(std::const_pointer_cast<EventData>(event->GetData()));
            // The result may hold a null pointer, so the pointer is tested as well before it is
            // dereferenced.
            if (converted.HasValue() && converted.Value()) {
                text = converted.Value()->ToString();
            }
        },
        [](SdkError& error) {
            Log::Debug(kLogTag, "JsonUtility service failed to parse EventData to json string.\n%s",
                       error.ToString(ToStringOptions::Pretty()));
        });
    return text;
}

}  // namespace QuorvaneRarodezirMobile

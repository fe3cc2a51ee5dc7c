/*
 * Converts between EventData and JSON objects by going through a Variant map in both directions.
 * Each conversion refuses an empty pointer first, then makes a JsonObjectSerializer for that one
 * call and gives it a shared pointer to this service.
 */
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"

#include <map>
#include <string>

#include "mobilecore/core/EventData.h"
#include "mobilecore/platformShim/JsonObjectSerializer.h"
#include "mobilecore/util/TryCatch.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

Expected<std::shared_ptr<JsonObject>> JsonUtilityServiceInterface::EventDataToJsonObject(
    const std::shared_ptr<EventData>& data) {
    if (!data) {
        return SdkError("general.invalid_argument", "Event data was null", QRM_CURRENT_DEBUG_INFO());
    }
    JsonObjectSerializer serializer(ObjectToSharedPtr<JsonUtilityServiceInterface>(*this));
    // Deserialize is the direction from Variant to JSON; it works on a copy of the event's map.
    return serializer.Deserialize(*Variant::FromVariantMap(data->AsMapCopy()));
}

Expected<std::shared_ptr<EventData>> JsonUtilityServiceInterface::JsonObjectToEventData(
    const std::shared_ptr<JsonObject>& object) {
    if (!object) {
        return SdkError("general.invalid_argument", "JSON object was null", QRM_CURRENT_DEBUG_INFO());
    }
    JsonObjectSerializer serializer(ObjectToSharedPtr<JsonUtilityServiceInterface>(*this));
    std::shared_ptr<Variant> variant;
    SdkError failure;
    bool failed = false;
    // Serialize may raise, while this method reports failures as a returned value, so the handler
    // stores the error and the flag tells it apart from success.
    TryCatch([&] { variant = serializer.Serialize(*object); },
             [&](SdkError& error) {
                 failure = error;
                 failed = true;
             });
    if (failed) {
        return failure;
    }
    std::map<std::string, std::shared_ptr<Variant>> map;
    // An empty Variant and one that holds no map end in the same error, so the map is complete
    // when the EventData is made.
    if (!variant || !variant->GetVariantMap(map)) {
        return SdkError("variant.not_type", "type error", DebugInfo());
    }
    return std::make_shared<EventData>(map);
}

}  // namespace QuorvaneRarodezirMobile

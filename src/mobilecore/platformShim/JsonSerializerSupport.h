// What JsonObjectSerializer and JsonArraySerializer share: reading one value
// of a JSON object (by key) or array (by index) as a Variant, and the nesting
// check. Internal to the two serializers; stateless, any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "mobilecore/platformShim/JsonArraySerializer.h"
#include "mobilecore/platformShim/JsonObjectSerializer.h"
#include "mobilecore/platformShim/JsonType.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {
namespace JsonSerializerInternal {

// Raises "json.serialization_error" when a container with `depth` containers
// around it lies deeper than JsonUtilityServiceInterface::MAX_DEPTH.
void CheckDepth(size_t depth);

// Runs the read of a nested container: what it raises is dropped, except the
// nesting error, which must fail the whole conversion.
void ReadNested(const std::function<void()>& read);

// The value at `position` of `container` as a Variant, or an empty pointer
// when it is left out (null and unknown types, logged under `tag`; nested
// containers that cannot be read). Every number becomes a double.
template <class Container, class Position>
std::shared_ptr<Variant> ReadValue(const Container& container, const Position& position,
                                   const std::shared_ptr<JsonUtilityServiceInterface>& service, size_t depth,
                                   const char* tag) {
    const JsonType type = container.GetType(position);
    std::shared_ptr<Variant> value;
    switch (type) {
        case JsonType::NUMBER:
            return Variant::FromDouble(container.GetDouble(position));
        case JsonType::BOOLEAN:
            return Variant::FromBoolean(container.GetBoolean(position));
        case JsonType::STRING:
            return Variant::FromString(container.GetString(position));
        case JsonType::ARRAY:
            ReadNested([&] {
                const std::shared_ptr<JsonArray> array = container.GetJsonArray(position);
                value = array ? JsonArraySerializer(service, depth + 1).Serialize(*array) : Variant::FromNull();
            });
            return value;
        case JsonType::OBJECT:
            ReadNested([&] {
                const std::shared_ptr<JsonObject> object = container.GetJsonObject(position);
                value = object ? JsonObjectSerializer(service, depth + 1).Serialize(*object) : Variant::FromNull();
            });
            return value;
        default:
            Log::Warning(tag, "Unrecognized json type %d", type);
            return nullptr;
    }
}

}  // namespace JsonSerializerInternal
}  // namespace QuorvaneRarodezirMobile

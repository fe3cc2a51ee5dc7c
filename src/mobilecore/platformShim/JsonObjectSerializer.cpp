/*
 * Turns a map Variant into a JSON object through the service, and a JSON object back into a map by
 * listing its keys and reading the value under each.
 */
#include "mobilecore/platformShim/JsonObjectSerializer.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/platformShim/JsonSerializerSupport.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

JsonObjectSerializer::JsonObjectSerializer(std::shared_ptr<JsonUtilityServiceInterface> service, size_t depth)
    : service_(std::move(service)), depth_(depth) {}

Expected<std::shared_ptr<JsonObject>> JsonObjectSerializer::Deserialize(const Variant& variant) {
    std::map<std::string, std::shared_ptr<Variant>> map;
    if (variant.GetKind() == VariantKind::VARIANT_NULL) {
        return std::shared_ptr<JsonObject>();
    }
    if (!variant.GetVariantMap(map)) {
        return SdkError("variant.not_type", "type error", DebugInfo());
    }
    return service_->CreateJsonObject(map);
}

std::shared_ptr<Variant> JsonObjectSerializer::Serialize(const JsonObject& value) {
    // Each nested container arrives here with a depth one higher, so this check, made before any
    // entry is read, bounds the recursion.
    JsonSerializerInternal::CheckDepth(depth_);
    std::vector<std::string> keys;
    value.Keys(keys);
    std::map<std::string, std::shared_ptr<Variant>> map;
    for (const std::string& key : keys) {
        std::shared_ptr<Variant> entry =
            JsonSerializerInternal::ReadValue(value, key, service_, depth_, "JsonObjectSerializer");
        // A left out value loses its key as well: {"a": 1, "b": null} becomes a map holding only
        // "a" as 1.0.
        if (entry) {
            map.emplace(key, std::move(entry));
        }
    }
    return Variant::FromVariantMap(map);
}

}  // namespace QuorvaneRarodezirMobile

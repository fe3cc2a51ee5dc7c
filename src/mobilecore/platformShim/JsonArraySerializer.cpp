/*
 * Turns a vector Variant into a JSON array through the service, and a JSON array back into a
 * vector by reading each element with ReadValue, which recurses into nested containers.
 */
#include "mobilecore/platformShim/JsonArraySerializer.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "mobilecore/platformShim/JsonSerializerSupport.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

JsonArraySerializer::JsonArraySerializer(std::shared_ptr<JsonUtilityServiceInterface> service, size_t depth)
    : service_(std::move(service)), depth_(depth) {}

Expected<std::shared_ptr<JsonArray>> JsonArraySerializer::Deserialize(const Variant& variant) {
    std::vector<std::shared_ptr<Variant>> vector;
    // A null variant counts as success, so a caller must still check the pointer for empty.
    if (variant.GetKind() == VariantKind::VARIANT_NULL) {
        return std::shared_ptr<JsonArray>();
    }
    if (!variant.GetVariantVector(vector)) {
        return SdkError("variant.not_type", "type error", DebugInfo());
    }
    return service_->CreateJsonArray(vector);
}

std::shared_ptr<Variant> JsonArraySerializer::Serialize(const JsonArray& value) {
    JsonSerializerInternal::CheckDepth(depth_);
    const size_t length = value.Length();
    std::vector<std::shared_ptr<Variant>> vector;
    vector.reserve(length);
    for (size_t index = 0; index < length; ++index) {
        std::shared_ptr<Variant> element = JsonSerializerInternal::ReadValue(
            value, static_cast<uint32_t>(index), service_, depth_, "JsonArraySerializer");
        // Skipping closes the gap: [1, null, 2] becomes the two values 1.0 and 2.0, so a position
        // in the vector can differ from the JSON index.
        if (element) {
            vector.push_back(std::move(element));
        }
    }
    return Variant::FromVariantVector(vector);
}

}  // namespace QuorvaneRarodezirMobile

/*
 * Builds JSON objects and arrays from text, maps or vectors, and flattens an object into a map of
 * strings. The Create methods pass their argument to a constructor of NativeJsonObject or
 * NativeJsonArray and return the result through the abstract interface. MapFromJsonObject goes the
 * other way: it needs the concrete class to read the entries, then turns the values into text.
 */
#include "platform/services/json/NativeJsonUtilityService.h"

#include "mobilecore/util/SdkError.h"
#include "platform/services/json/JsonText.h"
#include "platform/services/json/NativeJsonArray.h"
#include "platform/services/json/NativeJsonObject.h"

namespace QuorvaneRarodezirMobile {

std::shared_ptr<JsonObject> NativeJsonUtilityService::CreateJsonObject(const std::string& json) {
    return std::make_shared<NativeJsonObject>(json);
}

std::shared_ptr<JsonObject> NativeJsonUtilityService::CreateJsonObject(
    const std::map<std::string, std::shared_ptr<Variant>>& map) {
    return std::make_shared<NativeJsonObject>(map);
}

std::shared_ptr<JsonObject> NativeJsonUtilityService::CreateJsonObject(const std::map<std::string, std::string>& map) {
    return std::make_shared<NativeJsonObject>(map);
}

std::shared_ptr<JsonObject> NativeJsonUtilityService::CreateEmptyJsonObject() {
    // A typed empty map, because make_shared cannot forward a bare {} and an empty string would
    // select the parsing constructor.
    return std::make_shared<NativeJsonObject>(NativeJsonObject::VariantMap());
}

std::shared_ptr<JsonObject> NativeJsonUtilityService::CreateJsonObjectStreamingArray(
    const TextSource& source, const std::string& array_key, const ArrayElementHandler& handler,
    MemoryBudget& budget) {
    // The lambda captures the handler by reference, so the parser must not keep it beyond this
    // call. What the parse returns becomes the content of the new object.
    return std::make_shared<NativeJsonObject>(JsonText::ParseObjectStreamingArray(
        source, array_key,
        [&](uint32_t index, JsonText::VariantMap* element, int64_t charged) {
            if (element == nullptr) {
                // Made, not raised: a file of millions of such elements costs
                // little more than reading it.
                handler(index, NativeJsonArray::NotAnObjectError(index), charged);
                // Leaves before the move below, which would dereference the null pointer.
                return;
            }
            // The element's entries move into the object: nothing is copied.
            handler(index,
                    std::shared_ptr<JsonObject>(std::make_shared<NativeJsonObject>(std::move(*element))),
                    charged);
        },
        budget));
}

std::shared_ptr<JsonArray> NativeJsonUtilityService::CreateJsonArray(const std::string& json) {
    return std::make_shared<NativeJsonArray>(json);
}

std::shared_ptr<JsonArray> NativeJsonUtilityService::CreateJsonArray(
    const std::vector<std::shared_ptr<Variant>>& vector) {
    return std::make_shared<NativeJsonArray>(vector);
}

std::shared_ptr<JsonArray> NativeJsonUtilityService::CreateEmptyJsonArray() {
    return std::make_shared<NativeJsonArray>(NativeJsonArray::VariantVector());
}

std::map<std::string, std::string> NativeJsonUtilityService::MapFromJsonObject(
    const std::shared_ptr<JsonObject>& object) {
    std::map<std::string, std::string> result;
    if (!object) {
        return result;
    }
    // JsonObject is a virtual base, so static_cast cannot go down to NativeJsonObject;
    // dynamic_cast can, and gives null for another implementation.
    const auto* native = dynamic_cast<const NativeJsonObject*>(object.get());
    if (native == nullptr) {
        QRM_THROW("general.invalid_argument", "MapFromJsonObject needs a NativeJsonObject");
    }
    for (const auto& entry : native->GetEntries()) {
        const std::shared_ptr<Variant>& value = entry.second;
        // An empty pointer drops the key, while a null Variant keeps it with an empty text: of a
        // (no value) and b (JSON null), only b reaches the result.
        if (!value) {
            continue;
        }
        std::string text;
        switch (value->GetKind()) {
            case VariantKind::VARIANT_NULL:
                break;
            case VariantKind::VARIANT_VECTOR: {
                NativeJsonArray::VariantVector vector;
                value->GetVariantVector(vector);
                text = NativeJsonArray(std::move(vector)).ToString();
                break;
            }
            // A temporary object around the nested entries gives access to ToString. If that
            // raises, for example on a nested number that is not finite, the whole conversion ends
            // without a partial map.
            case VariantKind::VARIANT_MAP: {
                NativeJsonObject::VariantMap map;
                value->GetVariantMap(map);
                text = NativeJsonObject(std::move(map)).ToString();
                break;
            }
            default:
                // Strings as they are, whole numbers in decimal, doubles with
                // six decimals, booleans as "1" or "0"; never by the locale.
                value->ConvertToString(text);
                break;
        }
        // Entries arrive in ascending key order without duplicates, so the end is the right hint
        // and spares a search for each insertion.
        result.emplace_hint(result.end(), entry.first, std::move(text));
    }
    return result;
}

std::shared_ptr<JsonUtilityServiceInterface> CreateNativeJsonUtilityService() {
    return std::make_shared<NativeJsonUtilityService>();
}

}  // namespace QuorvaneRarodezirMobile

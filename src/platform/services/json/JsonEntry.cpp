/*
 * Turns JSON containers into Variants for storing in another container, and builds the wrong-type
 * error that JsonEntry::Get throws.
 */
#include "platform/services/json/JsonEntry.h"

#include "platform/services/json/NativeJsonArray.h"
#include "platform/services/json/NativeJsonObject.h"

namespace QuorvaneRarodezirMobile {

std::shared_ptr<Variant> JsonEntry::Snapshot(const std::shared_ptr<JsonObject>& value) {
    // Checked before the cast: an empty pointer also casts to null and would raise the error
    // below.
    if (!value) {
        return nullptr;
    }
    const auto* native = dynamic_cast<const NativeJsonObject*>(value.get());
    if (native == nullptr) {
        QRM_THROW("general.invalid_argument", "Only a NativeJsonObject can be put into a JSON container");
    }
    return Variant::FromVariantMap(native->GetEntries());
}

std::shared_ptr<Variant> JsonEntry::Snapshot(const std::shared_ptr<JsonArray>& value) {
    if (!value) {
        return nullptr;
    }
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing std::bad_cast,
    // so the SdkError below is what callers see.
    const auto* native = dynamic_cast<const NativeJsonArray*>(value.get());
    if (native == nullptr) {
        QRM_THROW("general.invalid_argument", "Only a NativeJsonArray can be put into a JSON container");
    }
    return Variant::FromVariantVector(native->GetElements());
}

// Only builds the error; Get passes it to Throw, while other callers may just report it.
SdkError JsonEntry::WrongTypeError(const char* code, const std::string& where) {
    return SdkError(code, where, QRM_CURRENT_DEBUG_INFO());
}

}  // namespace QuorvaneRarodezirMobile

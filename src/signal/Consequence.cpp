/*
 * Converts a consequence between its Variant map form and the immutable object the module works
 * with. Reading checks the required entries one after another and builds the object only when they
 * all fit, so a caller gets either a complete consequence, an empty pointer or a returned error.
 * Writing builds a map with the same four keys.
 */
#include "signal/Consequence.h"

#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/Variant.h"
#include "mobilecore/util/VariantKind.h"

namespace QuorvaneRarodezirMobile {

namespace {

// The text under `key`; false when it is absent or not text.
bool ConsequenceTextEntry(const Consequence::VariantMap& map, const char* key, std::string& out) {
    const auto found = map.find(key);
    return found != map.end() && found->second && found->second->GetString(out);
}

}  // namespace

Consequence::Consequence(const std::string& id, const std::string& type, const std::string& assets_path,
                         const VariantMap& detail)
    : id_(id), type_(type), assets_path_(assets_path), detail_(detail) {}

Expected<std::shared_ptr<Consequence>> ConsequenceSerializer::Deserialize(const Variant& variant) {
    // A null variant counts as a successful read with an empty pointer, so a caller that has a
    // value must still test the pointer.
    if (variant.GetKind() == VariantKind::VARIANT_NULL) {
        return std::shared_ptr<Consequence>();
    }
    Consequence::VariantMap map;
    std::string id;
    std::string type;
    Consequence::VariantMap detail;
    // The order matters: the map has to be filled before either lookup can find anything in it.
    if (!variant.GetVariantMap(map) || !ConsequenceTextEntry(map, KEY_ID, id) ||
        !ConsequenceTextEntry(map, KEY_TYPE, type)) {
        return SdkError("variant.not_type", "type error", DebugInfo());
    }
    const auto detail_entry = map.find(KEY_DETAIL);
    if (detail_entry == map.end() || !detail_entry->second || !detail_entry->second->GetVariantMap(detail)) {
        return SdkError("variant.not_type", "type error", DebugInfo());
    }
    std::string assets_path;
    // The result is ignored because this entry is optional: without the key, assets_path keeps its
    // initial "".
    ConsequenceTextEntry(map, KEY_ASSETS_PATH, assets_path);
    return std::make_shared<Consequence>(id, type, assets_path, detail);
}

std::shared_ptr<Variant> ConsequenceSerializer::Serialize(const Consequence& consequence) {
    return Variant::FromVariantMap({
            {KEY_ID, Variant::FromString(consequence.GetId())},
            {KEY_TYPE, Variant::FromString(consequence.GetType())},
            {KEY_ASSETS_PATH, Variant::FromString(consequence.GetAssetsPath())},
            {KEY_DETAIL, Variant::FromVariantMap(consequence.GetDetail())},
    });
}

}  // namespace QuorvaneRarodezirMobile

#include "platform/services/json/QLXJsonType.h"

namespace QuorvaneRarodezirMobile {

// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
const std::map<VariantKind, JsonType>& QLXJsonType::VARIANT_JSON_TYPE_MAP =
    *new std::map<VariantKind, JsonType>{
        {VariantKind::VARIANT_NULL, JsonType::NULL_OR_UNKNOWN},
        {VariantKind::STRING, JsonType::STRING},
        {VariantKind::INTEGER, JsonType::NUMBER},
        {VariantKind::LONG, JsonType::NUMBER},
        {VariantKind::DOUBLE, JsonType::NUMBER},
        {VariantKind::BOOLEAN, JsonType::BOOLEAN},
        {VariantKind::VARIANT_VECTOR, JsonType::ARRAY},
        {VariantKind::VARIANT_MAP, JsonType::OBJECT},
    };

JsonType QLXJsonType::Get(VariantKind kind) {
    const auto found = VARIANT_JSON_TYPE_MAP.find(kind);
    return found == VARIANT_JSON_TYPE_MAP.end() ? JsonType::NULL_OR_UNKNOWN : found->second;
}

}  // namespace QuorvaneRarodezirMobile

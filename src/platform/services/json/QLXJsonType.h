// QLXJsonType: the table that gives the JSON type of each Variant kind, used by
// GetType of the JSON objects and arrays. Filled once when the library is
// loaded and never changed: any thread may read it.
#pragma once

#include <map>

#include "mobilecore/platformShim/JsonType.h"
#include "mobilecore/util/VariantKind.h"

namespace QuorvaneRarodezirMobile {

class QLXJsonType {
public:
    static const std::map<VariantKind, JsonType>& VARIANT_JSON_TYPE_MAP;

    // The kind's entry of the table; NULL_OR_UNKNOWN for a kind not in it.
    static JsonType Get(VariantKind kind);
};

}  // namespace QuorvaneRarodezirMobile

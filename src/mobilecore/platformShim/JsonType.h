// JsonType: the kind of one JSON value as the JSON objects and arrays report it
// through GetType. The numbers are fixed: callers log and compare them.
#pragma once

#include <cstdint>
#include <ostream>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

enum class JsonType : int32_t {
    NUMBER = 0,
    BOOLEAN = 1,
    STRING = 2,
    ARRAY = 3,
    OBJECT = 4,
    NULL_OR_UNKNOWN = 5,  // JSON null, and any kind without a JSON form
};

// Writes the number of the type.
void ToStringImpl(std::ostream& out, JsonType type, const ToStringOptions& options);

}  // namespace QuorvaneRarodezirMobile

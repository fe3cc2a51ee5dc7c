/*
 * Streams a JSON kind as its bare number, so ARRAY prints as 3.
 */
#include "mobilecore/platformShim/JsonType.h"

namespace QuorvaneRarodezirMobile {

void ToStringImpl(std::ostream& out, JsonType type, const ToStringOptions&) {
    out << static_cast<int32_t>(type);
}

}  // namespace QuorvaneRarodezirMobile

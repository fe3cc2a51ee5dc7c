/*
 * Streams a VariantKind as its enumerator name, with the double quotes written as part of the
 * output.
 */
#include "mobilecore/util/VariantKind.h"

namespace QuorvaneRarodezirMobile {

void ToStringImpl(std::ostream& the_stream, VariantKind kind, const ToStringOptions& /* options */) {
    switch (kind) {
        case VariantKind::VARIANT_NULL:
            the_stream << "\"VARIANT_NULL\"";
            return;
        case VariantKind::STRING:
            the_stream << "\"STRING\"";
            return;
        case VariantKind::INTEGER:
            the_stream << "\"INTEGER\"";
            return;
        case VariantKind::LONG:
            the_stream << "\"LONG\"";
            return;
        case VariantKind::DOUBLE:
            the_stream << "\"DOUBLE\"";
            return;
        case VariantKind::BOOLEAN:
            the_stream << "\"BOOLEAN\"";
            return;
        case VariantKind::VARIANT_VECTOR:
            the_stream << "\"VARIANT_VECTOR\"";
            return;
        case VariantKind::VARIANT_MAP:
            the_stream << "\"VARIANT_MAP\"";
            return;
    }
    // Reached only by a number that matches no enumerator, since each case returns: a kind cast
    // from 9 is written as 9, without quotes. A new enumerator needs its own case above, or it too
    // comes out as a bare number.
    the_stream << static_cast<int>(kind);
}

}  // namespace QuorvaneRarodezirMobile

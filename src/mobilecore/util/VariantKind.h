// The kinds of Variant values, one per Variant subclass. Values are fixed:
// they are stored and compared as numbers.
#pragma once

#include <ostream>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

enum class VariantKind {
    VARIANT_NULL = 0,
    STRING = 1,
    INTEGER = 2,  // signed 32-bit
    LONG = 3,     // signed 64-bit, limited to plus or minus 2^53-1
    DOUBLE = 4,
    BOOLEAN = 5,
    VARIANT_VECTOR = 6,
    VARIANT_MAP = 7,  // ordered by key, string keys
};

// Writes the kind's name in double quotes ("STRING"); a value outside the
// enumeration as a decimal number.
void ToStringImpl(std::ostream& the_stream, VariantKind kind, const ToStringOptions& options);

}  // namespace QuorvaneRarodezirMobile

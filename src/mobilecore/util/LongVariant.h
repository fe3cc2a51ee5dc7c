// A Variant of kind LONG: a signed 64-bit integer within plus or minus 2^53-1,
// so that every value is exact as a double (JSON numbers are doubles).
// Immutable; see Variant.h.
#pragma once

#include <cstdint>

#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

class LongVariant : public Variant {
public:
    // Throws SdkError "std.logic_error.out_of_range" "Integer cannot be stored
    // accurately in a double" (after logging an error) outside MIN_VALUE..MAX_VALUE.
    explicit LongVariant(int64_t value);

    static constexpr int64_t MAX_VALUE = 9007199254740991;  // 2^53-1
    static constexpr int64_t MIN_VALUE = -MAX_VALUE;

    VariantKind GetKind() const override;
    // False, with an error logged, outside the 32-bit range.
    bool GetInteger(int32_t& out) const override;
    bool GetLong(int64_t& out) const override;
    bool GetDouble(double& out) const override;
    // True unless the value is 0.
    bool GetBoolean(bool& out) const override;
    bool ConvertToString(std::string& out) const override;
    std::shared_ptr<Variant> Copy() const override;
    bool Equals(const ObjectInterface& other) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;

private:
    const int64_t value_;
};

}  // namespace QuorvaneRarodezirMobile

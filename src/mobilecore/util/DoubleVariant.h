// A Variant of kind DOUBLE: a 64-bit floating-point number.
// Immutable; see Variant.h.
#pragma once

#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

class DoubleVariant : public Variant {
public:
    explicit DoubleVariant(double value);

    VariantKind GetKind() const override;
    // The value rounded to nearest, ties to even; false, with an error logged,
    // for NaN, infinities and results outside the 32-bit range.
    bool GetInteger(int32_t& out) const override;
    // The same over the 64-bit range.
    bool GetLong(int64_t& out) const override;
    bool GetDouble(double& out) const override;
    // True unless the value is 0 or -0 (NaN gives true).
    bool GetBoolean(bool& out) const override;
    // Fixed notation with six decimals ("1.500000"), independent of the
    // process locale.
    bool ConvertToString(std::string& out) const override;
    std::shared_ptr<Variant> Copy() const override;
    bool Equals(const ObjectInterface& other) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;

private:
    const double value_;
};

}  // namespace QuorvaneRarodezirMobile

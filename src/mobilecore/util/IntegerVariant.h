// A Variant of kind INTEGER: a signed 32-bit integer.
// Immutable; see Variant.h.
#pragma once

#include <cstdint>

#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

class IntegerVariant : public Variant {
public:
    explicit IntegerVariant(int32_t value);

    VariantKind GetKind() const override;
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
    const int32_t value_;
};

}  // namespace QuorvaneRarodezirMobile

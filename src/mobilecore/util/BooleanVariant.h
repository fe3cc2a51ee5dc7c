// A Variant of kind BOOLEAN.
// Immutable; see Variant.h.
#pragma once

#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

// Since the value is fixed at construction, one object can be read from several threads without a
// lock.
class BooleanVariant : public Variant {
public:
    // Explicit, so that a bool, or a pointer that decays to one, does not silently become a
    // variant.
    explicit BooleanVariant(bool value);

    VariantKind GetKind() const override;
    bool GetBoolean(bool& out) const override;
    // 1.0 or 0.0.
    bool ConvertToDouble(double& out) const override;
    // "1" or "0".
    bool ConvertToString(std::string& out) const override;
    std::shared_ptr<Variant> Copy() const override;
    bool Equals(const ObjectInterface& other) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;

private:
    const bool value_;
};

}  // namespace QuorvaneRarodezirMobile

// A Variant of kind VARIANT_NULL: no payload; every getter answers false.
// Immutable; see Variant.h.
#pragma once

#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

class NullVariant : public Variant {
public:
    NullVariant() = default;

    VariantKind GetKind() const override;
    std::shared_ptr<Variant> Copy() const override;
    bool Equals(const ObjectInterface& other) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;
};

}  // namespace QuorvaneRarodezirMobile

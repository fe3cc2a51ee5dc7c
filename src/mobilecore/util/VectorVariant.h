// A Variant of kind VARIANT_VECTOR: an ordered vector of shared variants, which
// other containers may share.
// Immutable; see Variant.h.
#pragma once

#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

class VectorVariant : public Variant {
public:
    explicit VectorVariant(std::vector<std::shared_ptr<Variant>> value);

    VariantKind GetKind() const override;
    bool GetVariantVector(std::vector<std::shared_ptr<Variant>>& out) const override;
    std::shared_ptr<Variant> Copy() const override;
    bool Equals(const ObjectInterface& other) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;

    // The elements themselves (Variant::VectorView).
    const std::vector<std::shared_ptr<Variant>>& Value() const { return value_; }

private:
    const std::vector<std::shared_ptr<Variant>> value_;
};

}  // namespace QuorvaneRarodezirMobile

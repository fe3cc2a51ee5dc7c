// A Variant of kind VARIANT_MAP: shared variants by string key, ordered by key
// byte-wise; other containers may share the values.
// Immutable; see Variant.h.
#pragma once

#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

class VariantMapVariant : public Variant {
public:
    explicit VariantMapVariant(std::map<std::string, std::shared_ptr<Variant>> value);

    VariantKind GetKind() const override;
    bool GetVariantMap(std::map<std::string, std::shared_ptr<Variant>>& out) const override;
    std::shared_ptr<Variant> Copy() const override;
    bool Equals(const ObjectInterface& other) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;

    // The entries themselves (Variant::MapView).
    const std::map<std::string, std::shared_ptr<Variant>>& Value() const { return value_; }

private:
    const std::map<std::string, std::shared_ptr<Variant>> value_;
};

}  // namespace QuorvaneRarodezirMobile

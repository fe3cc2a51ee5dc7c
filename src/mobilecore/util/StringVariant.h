// A Variant of kind STRING: a byte string (UTF-8 by convention).
// Immutable; see Variant.h.
#pragma once

#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

class StringVariant : public Variant {
public:
    explicit StringVariant(std::string value);

    VariantKind GetKind() const override;
    bool GetString(std::string& out) const override;
    // The number at the start of the text, after leading white space ("12abc"
    // gives 12); false, logged at debug level, when there is none or it is out
    // of the range of a double. Independent of the process locale.
    bool ConvertToDouble(double& out) const override;
    bool ConvertToString(std::string& out) const override;
    std::shared_ptr<Variant> Copy() const override;
    bool Equals(const ObjectInterface& other) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;

    // The text itself (Variant::TextView).
    const std::string& Value() const { return value_; }

private:
    const std::string value_;
};

}  // namespace QuorvaneRarodezirMobile

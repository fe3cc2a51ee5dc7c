/*
 * Holds one bool and answers the Variant reads for it; the conversions to number and text succeed
 * for both values.
 */
#include "mobilecore/util/BooleanVariant.h"

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

BooleanVariant::BooleanVariant(bool value) : value_(value) {}

VariantKind BooleanVariant::GetKind() const {
    return VariantKind::BOOLEAN;
}

bool BooleanVariant::GetBoolean(bool& out) const {
    out = value_;
    return true;
}

bool BooleanVariant::ConvertToDouble(double& out) const {
    out = value_ ? 1.0 : 0.0;
    return true;
}

bool BooleanVariant::ConvertToString(std::string& out) const {
    out = value_ ? "1" : "0";
    return true;
}

// Makes a separate object, so the copy shares no state with this one.
std::shared_ptr<Variant> BooleanVariant::Copy() const {
    return std::make_shared<BooleanVariant>(value_);
}

bool BooleanVariant::Equals(const ObjectInterface& other) const {
    // The cast gives null for another type, so a variant of another kind is unequal even if it
    // converts to the same "1".
    const auto* that = dynamic_cast<const BooleanVariant*>(&other);
    return that != nullptr && that->value_ == value_;
}

std::string BooleanVariant::ToStringImpl(const ToStringOptions& options) const {
    return PayloadText("BooleanVariant", StringUtils::ToString(value_, options), options);
}

}  // namespace QuorvaneRarodezirMobile

/*
 * Answers the Variant conversions from one stored 32-bit integer. Every getter writes its out
 * parameter and returns true, since no int32_t value can fail to fit the wider types. Equality
 * holds only when the other object is an IntegerVariant too.
 */
#include "mobilecore/util/IntegerVariant.h"

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

IntegerVariant::IntegerVariant(int32_t value) : value_(value) {}

VariantKind IntegerVariant::GetKind() const {
    return VariantKind::INTEGER;
}

bool IntegerVariant::GetInteger(int32_t& out) const {
    out = value_;
    return true;
}

bool IntegerVariant::GetLong(int64_t& out) const {
    out = value_;
    return true;
}

bool IntegerVariant::GetDouble(double& out) const {
    // Exact: a double has 53 significant bits, so even -2147483648 converts unchanged.
    out = value_;
    return true;
}

bool IntegerVariant::GetBoolean(bool& out) const {
    out = value_ != 0;
    return true;
}

bool IntegerVariant::ConvertToString(std::string& out) const {
    out = std::to_string(value_);
    return true;
}

std::shared_ptr<Variant> IntegerVariant::Copy() const {
    return std::make_shared<IntegerVariant>(value_);
}

bool IntegerVariant::Equals(const ObjectInterface& other) const {
    // The cast gives null for an object of another class, which then compares unequal.
    const auto* that = dynamic_cast<const IntegerVariant*>(&other);
    return that != nullptr && that->value_ == value_;
}

std::string IntegerVariant::ToStringImpl(const ToStringOptions& options) const {
    return PayloadText("IntegerVariant", StringUtils::ToString(value_, options), options);
}

}  // namespace QuorvaneRarodezirMobile

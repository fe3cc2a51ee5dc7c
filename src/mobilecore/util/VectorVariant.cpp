/*
 * Keeps a vector payload fixed from construction on, and hands out, compares and prints it, with
 * copies that duplicate the vector but share its elements.
 */
#include "mobilecore/util/VectorVariant.h"

#include <utility>

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

VectorVariant::VectorVariant(std::vector<std::shared_ptr<Variant>> value) : value_(std::move(value)) {}

VariantKind VectorVariant::GetKind() const {
    return VariantKind::VARIANT_VECTOR;
}

bool VectorVariant::GetVariantVector(std::vector<std::shared_ptr<Variant>>& out) const {
    out = value_;
    return true;
}

std::shared_ptr<Variant> VectorVariant::Copy() const {
    return std::make_shared<VectorVariant>(value_);
}

bool VectorVariant::Equals(const ObjectInterface& other) const {
    const auto* that = dynamic_cast<const VectorVariant*>(&other);
    // The cast gives null for an object of another class, which therefore is unequal. The size
    // test must come before the loop, which indexes both vectors with the same i and checks no
    // bounds itself.
    if (that == nullptr || that->value_.size() != value_.size()) {
        return false;
    }
    for (size_t i = 0; i < value_.size(); ++i) {
        if (!IsEqual(value_[i], that->value_[i])) {
            return false;
        }
    }
    return true;
}

std::string VectorVariant::ToStringImpl(const ToStringOptions& options) const {
    return PayloadText("VectorVariant", StringUtils::ToString(value_, options), options);
}

}  // namespace QuorvaneRarodezirMobile

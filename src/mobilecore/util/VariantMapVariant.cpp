/*
 * Keeps a map payload fixed from construction on, and hands out, compares and prints it, with
 * copies that duplicate the map but share the variants it points to.
 */
#include "mobilecore/util/VariantMapVariant.h"

#include <utility>

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

VariantMapVariant::VariantMapVariant(std::map<std::string, std::shared_ptr<Variant>> value)
    : value_(std::move(value)) {}

VariantKind VariantMapVariant::GetKind() const {
    return VariantKind::VARIANT_MAP;
}

bool VariantMapVariant::GetVariantMap(std::map<std::string, std::shared_ptr<Variant>>& out) const {
    out = value_;
    return true;
}

std::shared_ptr<Variant> VariantMapVariant::Copy() const {
    return std::make_shared<VariantMapVariant>(value_);
}

bool VariantMapVariant::Equals(const ObjectInterface& other) const {
    const auto* that = dynamic_cast<const VariantMapVariant*>(&other);
    if (that == nullptr || that->value_.size() != value_.size()) {
        return false;
    }
    // Equal sizes and unique keys make one pass enough: if each key here is found there, the other
    // map has no key left over. With keys a, b against a, c the sizes agree, and the lookup of b
    // fails.
    for (const auto& entry : value_) {
        const auto found = that->value_.find(entry.first);
        if (found == that->value_.end() || !IsEqual(entry.second, found->second)) {
            return false;
        }
    }
    return true;
}

std::string VariantMapVariant::ToStringImpl(const ToStringOptions& options) const {
    return PayloadText("VariantMapVariant", StringUtils::ToString(value_, options), options);
}

}  // namespace QuorvaneRarodezirMobile

#include "mobilecore/util/NullVariant.h"

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

VariantKind NullVariant::GetKind() const {
    return VariantKind::VARIANT_NULL;
}

std::shared_ptr<Variant> NullVariant::Copy() const {
    return std::make_shared<NullVariant>();
}

bool NullVariant::Equals(const ObjectInterface& other) const {
    return dynamic_cast<const NullVariant*>(&other) != nullptr;
}

std::string NullVariant::ToStringImpl(const ToStringOptions& options) const {
    // Nothing to show as a value, so the record is printed even when pretty.
    return StringUtils::FormatString(options, "{ class: \"NullVariant\",  super: %q }",
                                     Variant::ToStringImpl(options));
}

}  // namespace QuorvaneRarodezirMobile

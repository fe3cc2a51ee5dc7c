#include "mobilecore/util/Variant.h"

#include <typeinfo>
#include <utility>

#include "mobilecore/util/BooleanVariant.h"
#include "mobilecore/util/DoubleVariant.h"
#include "mobilecore/util/IntegerVariant.h"
#include "mobilecore/util/LongVariant.h"
#include "mobilecore/util/NullVariant.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/StringVariant.h"
#include "mobilecore/util/VariantMapVariant.h"
#include "mobilecore/util/VectorVariant.h"

namespace QuorvaneRarodezirMobile {

namespace {

// The views check the value's exact type first, which is cheaper than a
// dynamic_cast on a path taken for every value a rule reads; a subclass of
// the kind's class is cast.
template <class Kind>
const Kind* KindView(const Variant& value, VariantKind kind) {
    if (typeid(value) == typeid(Kind)) {
        return &static_cast<const Kind&>(value);
    }
    return value.GetKind() == kind ? dynamic_cast<const Kind*>(&value) : nullptr;
}

}  // namespace

const std::string* Variant::TextView(const Variant& value) {
    const auto* text = KindView<StringVariant>(value, VariantKind::STRING);
    return text != nullptr ? &text->Value() : nullptr;
}

const std::map<std::string, std::shared_ptr<Variant>>* Variant::MapView(const Variant& value) {
    const auto* map = KindView<VariantMapVariant>(value, VariantKind::VARIANT_MAP);
    return map != nullptr ? &map->Value() : nullptr;
}

const std::vector<std::shared_ptr<Variant>>* Variant::VectorView(const Variant& value) {
    const auto* vector = KindView<VectorVariant>(value, VariantKind::VARIANT_VECTOR);
    return vector != nullptr ? &vector->Value() : nullptr;
}

std::shared_ptr<Variant> Variant::FromNull() {
    return std::make_shared<NullVariant>();
}

std::shared_ptr<Variant> Variant::FromString(const std::string& value) {
    return std::make_shared<StringVariant>(value);
}

std::shared_ptr<Variant> Variant::FromInteger(int32_t value) {
    return std::make_shared<IntegerVariant>(value);
}

std::shared_ptr<Variant> Variant::FromLong(int64_t value) {
    return std::make_shared<LongVariant>(value);
}

std::shared_ptr<Variant> Variant::FromDouble(double value) {
    return std::make_shared<DoubleVariant>(value);
}

std::shared_ptr<Variant> Variant::FromBoolean(bool value) {
    return std::make_shared<BooleanVariant>(value);
}

std::shared_ptr<Variant> Variant::FromVariantVector(const std::vector<std::shared_ptr<Variant>>& value) {
    return std::make_shared<VectorVariant>(value);
}

std::shared_ptr<Variant> Variant::FromVariantVector(std::vector<std::shared_ptr<Variant>>&& value) {
    return std::make_shared<VectorVariant>(std::move(value));
}

std::shared_ptr<Variant> Variant::FromVariantMap(
    const std::map<std::string, std::shared_ptr<Variant>>& value) {
    return std::make_shared<VariantMapVariant>(value);
}

std::shared_ptr<Variant> Variant::FromVariantMap(std::map<std::string, std::shared_ptr<Variant>>&& value) {
    return std::make_shared<VariantMapVariant>(std::move(value));
}

std::shared_ptr<Variant> Variant::FromStringVector(const std::vector<std::string>& value) {
    std::vector<std::shared_ptr<Variant>> elements;
    elements.reserve(value.size());
    for (const std::string& text : value) {
        elements.push_back(FromString(text));
    }
    return FromVariantVector(elements);
}

std::shared_ptr<Variant> Variant::FromStringMap(const std::map<std::string, std::string>& value) {
    std::map<std::string, std::shared_ptr<Variant>> entries;
    for (const auto& entry : value) {
        entries.emplace_hint(entries.end(), entry.first, FromString(entry.second));
    }
    return FromVariantMap(std::move(entries));
}

bool Variant::IsNumericKind(VariantKind kind) {
    return kind == VariantKind::INTEGER || kind == VariantKind::LONG || kind == VariantKind::DOUBLE;
}

bool Variant::GetString(std::string& /* out */) const {
    return false;
}

bool Variant::GetInteger(int32_t& /* out */) const {
    return false;
}

bool Variant::GetLong(int64_t& /* out */) const {
    return false;
}

bool Variant::GetDouble(double& /* out */) const {
    return false;
}

bool Variant::GetBoolean(bool& /* out */) const {
    return false;
}

bool Variant::GetVariantVector(std::vector<std::shared_ptr<Variant>>& /* out */) const {
    return false;
}

bool Variant::GetVariantMap(std::map<std::string, std::shared_ptr<Variant>>& /* out */) const {
    return false;
}

bool Variant::ConvertToDouble(double& /* out */) const {
    return false;
}

bool Variant::ConvertToString(std::string& /* out */) const {
    return false;
}

bool Variant::GetStringMap(std::map<std::string, std::string>& out) const {
    std::map<std::string, std::shared_ptr<Variant>> entries;
    if (!GetVariantMap(entries)) {
        return false;
    }
    out.clear();
    for (const auto& entry : entries) {
        std::string text;
        if (entry.second && entry.second->ConvertToString(text)) {
            out.emplace_hint(out.end(), entry.first, std::move(text));
        }
    }
    return true;
}

std::string Variant::ToStringImpl(const ToStringOptions& options) const {
    return StringUtils::FormatString(options, "{ class: \"Variant\",  super: %q }",
                                     Object::ToStringImpl(options));
}

std::string Variant::PayloadText(const char* class_name, const std::string& value_text,
                                 const ToStringOptions& options) const {
    if (options.pretty) {
        return value_text;
    }
    const std::string format = std::string("{ class: \"") + class_name + "\",  value: %q, super: %q }";
    return StringUtils::FormatString(options, format, value_text, Variant::ToStringImpl(options));
}

}  // namespace QuorvaneRarodezirMobile

#include "mobilecore/rulesengine/MatcherValue.h"

#include <utility>

#include "mobilecore/util/NoDestructor.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

MatcherValue::MatcherValue(std::shared_ptr<Variant> value) : value_(std::move(value)) {
    if (!IsPresent()) {
        // Nothing to work out: known at once, so that no reading changes it.
        text_known_ = Known::NO;
        lowered_known_ = Known::NO;
        number_known_ = Known::NO;
    }
}

const std::shared_ptr<const MatcherValue>& MatcherValue::Absent() {
    static const NoDestructor<std::shared_ptr<const MatcherValue>> absent(
        std::make_shared<const MatcherValue>(Variant::FromNull()));
    return *absent;
}

bool MatcherValue::IsPresent() const {
    return value_ && value_->GetKind() != VariantKind::VARIANT_NULL;
}

const std::string* MatcherValue::Text() const {
    if (text_known_ == Known::NOT_YET) {
        const VariantKind kind = value_ ? value_->GetKind() : VariantKind::VARIANT_NULL;
        const bool has_text = kind == VariantKind::STRING ? value_->GetString(text_)
                                                          : Variant::IsNumericKind(kind) && value_->ConvertToString(text_);
        text_known_ = has_text ? Known::YES : Known::NO;
    }
    return text_known_ == Known::YES ? &text_ : nullptr;
}

const std::string* MatcherValue::LoweredText() const {
    if (lowered_known_ == Known::NOT_YET) {
        const std::string* text = Text();
        if (text != nullptr) {
            lowered_ = StringUtils::ToLowerLenient(*text);
        }
        lowered_known_ = text != nullptr ? Known::YES : Known::NO;
    }
    return lowered_known_ == Known::YES ? &lowered_ : nullptr;
}

bool MatcherValue::Number(double& out) const {
    if (number_known_ == Known::NOT_YET) {
        const VariantKind kind = value_ ? value_->GetKind() : VariantKind::VARIANT_NULL;
        const bool has_number = kind == VariantKind::STRING ? value_->ConvertToDouble(number_)
                                                            : Variant::IsNumericKind(kind) && value_->GetDouble(number_);
        number_known_ = has_number ? Known::YES : Known::NO;
    }
    if (number_known_ == Known::YES) {
        out = number_;
        return true;
    }
    return false;
}

const std::vector<int32_t>* MatcherValue::Found(const void* group) const {
    for (const auto& entry : found_) {
        if (entry.first == group) {
            return &entry.second;
        }
    }
    return nullptr;
}

const std::vector<int32_t>* MatcherValue::KeepFound(const void* group, std::vector<int32_t> ids) const {
    found_.emplace_back(group, std::move(ids));
    return &found_.back().second;
}

}  // namespace QuorvaneRarodezirMobile

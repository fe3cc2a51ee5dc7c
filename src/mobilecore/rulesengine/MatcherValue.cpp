/*
 * Works out the text, lowered text and number of one event value on first demand and keeps each
 * result, failures included, so later readings only look at a flag. LoweredText builds on Text,
 * and both hand out pointers either into the Variant itself or into this object's own buffers,
 * which Reset makes stale. Search results are kept by piece serial, first in a plain list and,
 * past eight, through an index into that list.
 */
#include "mobilecore/rulesengine/MatcherValue.h"

#include <utility>

#include "mobilecore/util/NoDestructor.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

MatcherValue::MatcherValue(std::shared_ptr<Variant> value) : value_(std::move(value)) {
    KnowAbsent();
}

void MatcherValue::KnowAbsent() {
    if (!IsPresent()) {
        // Nothing to work out: known at once, so that no reading changes it.
        text_known_ = Known::NO;
        lowered_known_ = Known::NO;
        number_known_ = Known::NO;
    }
}

void MatcherValue::Reset(std::shared_ptr<Variant> value) {
    value_ = std::move(value);
    text_known_ = Known::NOT_YET;
    lowered_known_ = Known::NOT_YET;
    number_known_ = Known::NOT_YET;
    text_.clear();
    lowered_.clear();
    text_view_ = nullptr;
    lowered_view_ = nullptr;
    found_.clear();
    // Emptied together with the list: its positions would otherwise point at entries of the
    // previous value, and KeepFound takes an empty index as the sign to build it.
    found_index_.clear();
    // Has to come last: run before the flags go back to NOT_YET, its NO marks would be lost for a
    // null value.
    KnowAbsent();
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
        // A STRING's own text serves, read in place; a number's is made.
        text_view_ = kind == VariantKind::STRING ? Variant::TextView(*value_) : nullptr;
        // Only numeric kinds are converted into text_; a boolean, vector or map ends as NO with
        // the view left null.
        const bool has_text =
            text_view_ != nullptr || (Variant::IsNumericKind(kind) && value_->ConvertToString(text_));
        if (has_text && text_view_ == nullptr) {
            text_view_ = &text_;
        }
        text_known_ = has_text ? Known::YES : Known::NO;
    }
    return text_known_ == Known::YES ? text_view_ : nullptr;
}

const std::string* MatcherValue::LoweredText() const {
    if (lowered_known_ == Known::NOT_YET) {
        const std::string* text = Text();
        lowered_view_ = text;
        // Most values are lower-case ASCII already: their own text serves.
        if (text != nullptr && !StringUtils::IsLowerCaseAscii(*text)) {
            lowered_ = StringUtils::ToLowerLenient(*text);
            lowered_view_ = &lowered_;
        }
        lowered_known_ = text != nullptr ? Known::YES : Known::NO;
    }
    return lowered_known_ == Known::YES ? lowered_view_ : nullptr;
}

bool MatcherValue::Number(double& out) const {
    if (number_known_ == Known::NOT_YET) {
        const VariantKind kind = value_ ? value_->GetKind() : VariantKind::VARIANT_NULL;
        // A STRING is parsed, a numeric kind read directly. A failure is kept as NO, so a text
        // without a number is tried once however many matchers ask.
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

namespace {
// Past this many pieces, a value finds what it kept through a map.
constexpr size_t kMatcherValueListedPieces = 8;
}  // namespace

const MatcherValue::Found* MatcherValue::FoundIn(uint64_t serial) const {
    if (found_.size() <= kMatcherValueListedPieces) {
        for (const Found& found : found_) {
            if (found.serial == serial) {
                return &found;
            }
        }
        return nullptr;
    }
    const auto index = found_index_.find(serial);
    return index == found_index_.end() ? nullptr : &found_[index->second];
}

const MatcherValue::Found* MatcherValue::KeepFound(uint64_t serial, bool searched, std::vector<int32_t> ids) const {
    found_.push_back(Found{serial, searched, std::move(ids)});
    if (found_.size() > kMatcherValueListedPieces) {
        // The ninth result finds the index empty, so all nine are entered, at positions 0 to 8;
        // the tenth then adds only position 9. Positions are kept rather than pointers because
        // push_back may move the entries.
        if (found_index_.empty()) {
            for (size_t i = 0; i < found_.size(); ++i) {
                found_index_.emplace(found_[i].serial, i);
            }
        } else {
            found_index_.emplace(serial, found_.size() - 1);
        }
    }
    return &found_.back();
}

}  // namespace QuorvaneRarodezirMobile

/*
 * Holds an integer that is range-checked once, in the constructor, and then serves the getters
 * from that constant field. A getter writes its out parameter only when it answers true, so after
 * a false the caller's variable keeps its old value.
 */
#include "mobilecore/util/LongVariant.h"

#include <limits>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

namespace {

constexpr const char* kLongVariantTag = "LongVariant";

// Runs in the member initializer, so a refused value throws before any LongVariant exists.
// 9007199254740991 passes, 9007199254740992 throws.
int64_t CheckedLong(int64_t value) {
    if (value < LongVariant::MIN_VALUE || value > LongVariant::MAX_VALUE) {
        Log::Error(kLongVariantTag, "%s is outside the bounds of a double and may cause interop problems", value);
        QRM_THROW("std.logic_error.out_of_range", "Integer cannot be stored accurately in a double");
    }
    return value;
}

}  // namespace

LongVariant::LongVariant(int64_t value) : value_(CheckedLong(value)) {}

VariantKind LongVariant::GetKind() const {
    return VariantKind::LONG;
}

bool LongVariant::GetInteger(int32_t& out) const {
    // The test must come before the cast, which would otherwise change the number: 2147483647 is
    // handed out, 2147483648 is refused.
    if (value_ < std::numeric_limits<int32_t>::min() || value_ > std::numeric_limits<int32_t>::max()) {
        Log::Error(kLongVariantTag, "%s is outside the bounds of a 32-bit integer", value_);
        return false;
    }
    out = static_cast<int32_t>(value_);
    return true;
}

bool LongVariant::GetLong(int64_t& out) const {
    out = value_;
    return true;
}

bool LongVariant::GetDouble(double& out) const {
    if (value_ < MIN_VALUE || value_ > MAX_VALUE) {
        Log::Error(kLongVariantTag, "%s is outside the bounds of a double", value_);
        return false;
    }
    out = static_cast<double>(value_);
    return true;
}

bool LongVariant::GetBoolean(bool& out) const {
    out = value_ != 0;
    return true;
}

bool LongVariant::ConvertToString(std::string& out) const {
    out = std::to_string(value_);
    return true;
}

std::shared_ptr<Variant> LongVariant::Copy() const {
    return std::make_shared<LongVariant>(value_);
}

bool LongVariant::Equals(const ObjectInterface& other) const {
    const auto* that = dynamic_cast<const LongVariant*>(&other);
    // The other object must be a LongVariant too, so a Variant of another class holding the same
    // number is not equal.
    return that != nullptr && that->value_ == value_;
}

std::string LongVariant::ToStringImpl(const ToStringOptions& options) const {
    return PayloadText("LongVariant", StringUtils::ToString(value_, options), options);
}

}  // namespace QuorvaneRarodezirMobile

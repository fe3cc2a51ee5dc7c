#include "mobilecore/util/DoubleVariant.h"

#include <charconv>
#include <cmath>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

namespace {

constexpr const char* kTag = "DoubleVariant";

// Round to nearest, ties to even, whatever the floating-point rounding mode.
double RoundHalfToEven(double value) {
    const double rounded = std::round(value);  // ties away from zero
    if (std::fabs(value - std::trunc(value)) == 0.5) {
        return 2.0 * std::round(value / 2.0);
    }
    return rounded;
}

// Whether `rounded` (a whole number, NaN or infinite) lies in [min, max]; the
// bounds are given as exact doubles, max_exclusive being max + 1 (a power of
// two), so the test is exact for 64-bit bounds too. NaN and infinities fail.
bool FitsInteger(double rounded, double min, double max_exclusive) {
    return rounded >= min && rounded < max_exclusive;
}

}  // namespace

DoubleVariant::DoubleVariant(double value) : value_(value) {}

VariantKind DoubleVariant::GetKind() const {
    return VariantKind::DOUBLE;
}

bool DoubleVariant::GetInteger(int32_t& out) const {
    const double rounded = RoundHalfToEven(value_);
    if (!FitsInteger(rounded, -2147483648.0, 2147483648.0)) {
        Log::Error(kTag, "Rounded value %s is outside the bounds of a 32-bit integer", rounded);
        return false;
    }
    out = static_cast<int32_t>(rounded);
    return true;
}

bool DoubleVariant::GetLong(int64_t& out) const {
    const double rounded = RoundHalfToEven(value_);
    if (!FitsInteger(rounded, -9223372036854775808.0, 9223372036854775808.0)) {
        Log::Error(kTag, "Rounded value %s is outside the bounds of a 64-bit integer", rounded);
        return false;
    }
    out = static_cast<int64_t>(rounded);
    return true;
}

bool DoubleVariant::GetDouble(double& out) const {
    out = value_;
    return true;
}

bool DoubleVariant::GetBoolean(bool& out) const {
    out = value_ != 0.0;
    return true;
}

bool DoubleVariant::ConvertToString(std::string& out) const {
    // Large enough for the longest fixed-notation double (309 digits before
    // the point) with six decimals.
    char buffer[400];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof(buffer), value_, std::chars_format::fixed, 6);
    out.assign(buffer, result.ptr);
    return true;
}

std::shared_ptr<Variant> DoubleVariant::Copy() const {
    return std::make_shared<DoubleVariant>(value_);
}

bool DoubleVariant::Equals(const ObjectInterface& other) const {
    const auto* that = dynamic_cast<const DoubleVariant*>(&other);
    return that != nullptr && that->value_ == value_;
}

std::string DoubleVariant::ToStringImpl(const ToStringOptions& options) const {
    return PayloadText("DoubleVariant", StringUtils::ToString(value_, options), options);
}

}  // namespace QuorvaneRarodezirMobile

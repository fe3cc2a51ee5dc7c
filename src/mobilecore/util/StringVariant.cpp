#include "mobilecore/util/StringVariant.h"

#include <charconv>
#include <system_error>
#include <utility>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

namespace {
// The most of a text that the failed conversion's debug line shows.
constexpr size_t kStringVariantShownBytes = 256;
}  // namespace

StringVariant::StringVariant(std::string value) : value_(std::move(value)) {}

VariantKind StringVariant::GetKind() const {
    return VariantKind::STRING;
}

bool StringVariant::GetString(std::string& out) const {
    out = value_;
    return true;
}

bool StringVariant::ConvertToDouble(double& out) const {
    const char* begin = value_.data();
    const char* const end = begin + value_.size();
    while (begin != end && (*begin == ' ' || (*begin >= '\t' && *begin <= '\r'))) {
        ++begin;
    }
    // from_chars reads no leading plus sign; a minus sign must not follow it.
    if (begin != end && *begin == '+' && !(begin + 1 != end && *(begin + 1) == '-')) {
        ++begin;
    }
    double value = 0.0;
    const std::from_chars_result result = std::from_chars(begin, end, value);
    if (result.ec == std::errc()) {
        out = value;
        return true;
    }
    // Rule matchers convert event values that may be long: the line is made
    // only when it is logged, and shows the start of the text.
    if (Log::Precheck(LoggingMode::DEBUG_LOG)) {
        const SdkError error = result.ec == std::errc::result_out_of_range
                                   ? SdkError("std.logic_error.out_of_range",
                                              "The number is out of the range of a double.", DebugInfo())
                                   : SdkError("std.logic_error.invalid_argument",
                                              "The text does not start with a number.", DebugInfo());
        Log::Debug("StringVariant", "Cannot convert %s to double, %s",
                   value_.size() <= kStringVariantShownBytes
                       ? value_
                       : value_.substr(0, kStringVariantShownBytes) + "...",
                   error.ToString(ToStringOptions::Pretty()));
    }
    return false;
}

bool StringVariant::ConvertToString(std::string& out) const {
    out = value_;
    return true;
}

std::shared_ptr<Variant> StringVariant::Copy() const {
    return std::make_shared<StringVariant>(value_);
}

bool StringVariant::Equals(const ObjectInterface& other) const {
    const auto* that = dynamic_cast<const StringVariant*>(&other);
    return that != nullptr && that->value_ == value_;
}

std::string StringVariant::ToStringImpl(const ToStringOptions& options) const {
    return PayloadText("StringVariant", StringUtils::Quotify(value_, options.maxStringLength), options);
}

}  // namespace QuorvaneRarodezirMobile

// The reference the pattern operators' answers are checked against: each
// candidate compiled on its own by RE2, as written with its operator's
// anchor, ignoring case, within the cap of one pattern, and searched for in
// the value's text lowered anew. This is how the operators answered before
// their patterns were matched together.
#pragma once

#include <re2/re2.h>

#include <string>

#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

// RE2's options for `pattern` alone, as the reference compiles it: within
// the 256 KiB one pattern may take.
inline RE2::Options ReferenceOptions() {
    RE2::Options options;
    options.set_case_sensitive(false);
    options.set_log_errors(false);
    options.set_max_mem(256 * 1024);
    return options;
}

// Whether `pattern` alone is found in `value_text` lowered.
inline bool PatternFoundAlone(const std::string& pattern, const std::string& value_text) {
    const RE2 compiled(pattern, ReferenceOptions());
    return compiled.ok() && RE2::PartialMatch(StringUtils::ToLowerLenient(value_text), compiled);
}

// Whether `candidate` (a STRING), wrapped in `prefix` and `suffix`, is found
// in the text of `value` (a STRING or a number); false for every other kind
// and for a candidate RE2 does not compile.
inline bool FoundAlone(const Variant& candidate, const Variant& value, const std::string& prefix,
                       const std::string& suffix) {
    std::string candidate_text;
    std::string value_text;
    if (candidate.GetKind() != VariantKind::STRING || !candidate.GetString(candidate_text)) {
        return false;
    }
    if (value.GetKind() == VariantKind::STRING) {
        value.GetString(value_text);
    } else if (!Variant::IsNumericKind(value.GetKind()) || !value.ConvertToString(value_text)) {
        return false;
    }
    return PatternFoundAlone(prefix + candidate_text + suffix, value_text);
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

// The reference the pattern operators' answers are checked against: each
// candidate compiled on its own, as RE2 reads it alone (its literals lowered,
// ignoring case, within the cap of one pattern), and searched for in the
// value's text lowered anew. This is how the operators answered before their
// patterns were matched together.
#pragma once

#include <re2/re2.h>

#include <string>

#include "mobilecore/rulesengine/pattern/PatternBudget.h"
#include "mobilecore/rulesengine/pattern/PatternLowering.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

// How a candidate's text is given to RE2: with its literals lowered (as the
// pattern operators give it), as written, or lowered whole.
enum class PatternText { LITERALS_LOWERED, AS_WRITTEN, ALL_LOWERED };

// Whether `candidate` (a STRING), read as `read` says and wrapped in `prefix`
// and `suffix`, is found in the text of `value` (a STRING or a number); false
// for every other kind and for a candidate RE2 does not compile.
inline bool FoundAlone(const Variant& candidate, const Variant& value, const std::string& prefix,
                       const std::string& suffix, PatternText read = PatternText::LITERALS_LOWERED) {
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
    RE2::Options options;
    options.set_case_sensitive(false);
    options.set_log_errors(false);
    options.set_max_mem(PatternBudget::PATTERN_MAX_MEMORY);
    const std::string text = read == PatternText::LITERALS_LOWERED ? PatternLowering::LowerLiterals(candidate_text)
                             : read == PatternText::ALL_LOWERED    ? StringUtils::ToLowerLenient(candidate_text)
                                                                   : candidate_text;
    const RE2 pattern(prefix + text + suffix, options);
    return pattern.ok() && RE2::PartialMatch(StringUtils::ToLowerLenient(value_text), pattern);
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

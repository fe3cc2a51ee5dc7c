#include "mobilecore/rulesengine/Matcher.h"

#include <re2/re2.h>

#include <algorithm>

#include "mobilecore/platformShim/JsonArray.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TryCatch.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

namespace {

const char* const MATCHER_LOG_TAG = "Matcher";

const char* const MATCHER_JSON_KEY = "key";
const char* const MATCHER_JSON_MATCHES = "matcher";
const char* const MATCHER_JSON_VALUES = "values";

const char* const MATCHER_STRING_EQUALS = "eq";
const char* const MATCHER_STRING_NOT_EQUALS = "ne";
const char* const MATCHER_STRING_GREATER_THAN = "gt";
const char* const MATCHER_STRING_GREATER_THAN_OR_EQUALS = "ge";
const char* const MATCHER_STRING_LESS_THAN = "lt";
const char* const MATCHER_STRING_LESS_THAN_OR_EQUALS = "le";
const char* const MATCHER_STRING_CONTAINS = "co";
const char* const MATCHER_STRING_NOT_CONTAINS = "nc";
const char* const MATCHER_STRING_STARTS_WITH = "sw";
const char* const MATCHER_STRING_ENDS_WITH = "ew";
const char* const MATCHER_STRING_EXISTS = "ex";
const char* const MATCHER_STRING_NOT_EXISTS = "nx";

bool IsPresent(const std::shared_ptr<Variant>& value) {
    return value && value->GetKind() != VariantKind::VARIANT_NULL;
}

// Event values and rule texts come from outside and need not be valid UTF-8,
// which StringUtils::ToLower refuses; the lenient form keeps evaluation from
// raising.
std::string LowerForMatching(const std::string& text) {
    return StringUtils::ToLowerLenient(text);
}

// The candidate c against the value v, as eq compares them.
bool CandidateEquals(const Variant& candidate, const Variant& value) {
    const VariantKind candidate_kind = candidate.GetKind();
    const VariantKind value_kind = value.GetKind();
    if (candidate_kind == VariantKind::STRING) {
        std::string candidate_text;
        std::string value_text;
        if (!candidate.GetString(candidate_text)) {
            return false;
        }
        if (value_kind == VariantKind::STRING) {
            value.GetString(value_text);
        } else if (!Variant::IsNumericKind(value_kind) || !value.ConvertToString(value_text)) {
            return false;
        }
        return LowerForMatching(candidate_text) == LowerForMatching(value_text);
    }
    if (Variant::IsNumericKind(candidate_kind)) {
        double candidate_number = 0.0;
        double value_number = 0.0;
        if (!candidate.GetDouble(candidate_number)) {
            return false;
        }
        if (Variant::IsNumericKind(value_kind)) {
            return value.GetDouble(value_number) && candidate_number == value_number;
        }
        if (value_kind == VariantKind::STRING) {
            return value.ConvertToDouble(value_number) && candidate_number == value_number;
        }
    }
    return false;
}

// Whether `value` is present and `test` (value, candidate) holds for a candidate.
bool AnyCandidateCompares(const std::shared_ptr<Variant>& value, const std::vector<std::shared_ptr<Variant>>& candidates,
                          const std::function<bool(double, double)>& test) {
    if (!IsPresent(value)) {
        return false;
    }
    for (const auto& candidate : candidates) {
        if (candidate && Matcher::CompareAsDoubles(*value, *candidate, test)) {
            return true;
        }
    }
    return false;
}

}  // namespace

std::shared_ptr<Matcher> Matcher::MatcherWithJsonObject(const std::shared_ptr<JsonObject>& json) {
    std::string matcher_type;
    TryCatch(
        [&]() {
            if (!json) {
                QRM_THROW("json.jsonobject_is_null", "Json Object cannot be nullptr.");
            }
            matcher_type = json->GetString(MATCHER_JSON_MATCHES);
            if (matcher_type.empty()) {
                Log::Warning(MATCHER_LOG_TAG, "Messages - message matcher type is empty");
            }
        },
        [&](SdkError& error) {
            Log::Warning(MATCHER_LOG_TAG, "Messages - message matcher type is required (%s)", error);
            matcher_type = "UNKNOWN";
        });

    std::shared_ptr<Matcher> matcher = InitializeMatcherTypeDictionary(matcher_type);
    if (!matcher) {
        return nullptr;
    }
    SetMatcherKeyFromJson(json, matcher);
    TryCatch([&]() { SetMatcherValuesFromJson(json, matcher); },
             [&](SdkError& error) {
                 Log::Warning(MATCHER_LOG_TAG, "Messages - error creating matcher, values is required (%s)", error);
                 matcher = nullptr;
             });
    return matcher;
}

std::shared_ptr<Matcher> Matcher::InitializeMatcherTypeDictionary(const std::string& matcher_type) {
    if (matcher_type == MATCHER_STRING_EQUALS) {
        return std::make_shared<MatcherEquals>();
    }
    if (matcher_type == MATCHER_STRING_NOT_EQUALS) {
        return std::make_shared<MatcherNotEquals>();
    }
    if (matcher_type == MATCHER_STRING_GREATER_THAN) {
        return std::make_shared<MatcherGreaterThan>();
    }
    if (matcher_type == MATCHER_STRING_GREATER_THAN_OR_EQUALS) {
        return std::make_shared<MatcherGreaterThanOrEqual>();
    }
    if (matcher_type == MATCHER_STRING_LESS_THAN) {
        return std::make_shared<MatcherLessThan>();
    }
    if (matcher_type == MATCHER_STRING_LESS_THAN_OR_EQUALS) {
        return std::make_shared<MatcherLessThanOrEqual>();
    }
    if (matcher_type == MATCHER_STRING_CONTAINS) {
        return std::make_shared<MatcherContains>();
    }
    if (matcher_type == MATCHER_STRING_NOT_CONTAINS) {
        return std::make_shared<MatcherNotContains>();
    }
    if (matcher_type == MATCHER_STRING_STARTS_WITH) {
        return std::make_shared<MatcherStartsWith>();
    }
    if (matcher_type == MATCHER_STRING_ENDS_WITH) {
        return std::make_shared<MatcherEndsWith>();
    }
    if (matcher_type == MATCHER_STRING_EXISTS) {
        return std::make_shared<MatcherExists>();
    }
    if (matcher_type == MATCHER_STRING_NOT_EXISTS) {
        return std::make_shared<MatcherNotExists>();
    }
    Log::Warning(MATCHER_LOG_TAG, "Matcher type \"%s\" is invalid", matcher_type);
    return nullptr;
}

void Matcher::SetMatcherKeyFromJson(const std::shared_ptr<JsonObject>& json, const std::shared_ptr<Matcher>& matcher) {
    if (!matcher) {
        return;
    }
    TryCatch(
        [&]() {
            if (!json) {
                QRM_THROW("json.jsonobject_is_null", "Json Object cannot be nullptr.");
            }
            std::string key = json->GetString(MATCHER_JSON_KEY);
            if (key.empty()) {
                Log::Warning(MATCHER_LOG_TAG, "Messages - error creating matcher, key is empty");
            } else {
                matcher->key_ = std::move(key);
            }
        },
        [&](SdkError& error) {
            Log::Warning(MATCHER_LOG_TAG, "Messages - error creating matcher, key is required (%s)", error);
        });
}

void Matcher::SetMatcherValuesFromJson(const std::shared_ptr<JsonObject>& json,
                                       const std::shared_ptr<Matcher>& matcher) {
    // The existence operators look at no candidate, so they accept any "values".
    if (!matcher || std::dynamic_pointer_cast<MatcherExists>(matcher)) {
        return;
    }
    if (!json) {
        QRM_THROW("json.jsonobject_is_null", "Json Object cannot be nullptr.");
    }
    const std::shared_ptr<JsonArray> array = json->GetJsonArray(MATCHER_JSON_VALUES);
    std::vector<std::shared_ptr<Variant>> values;
    const size_t length = array ? array->Length() : 0;
    for (size_t i = 0; i < length; ++i) {
        const auto index = static_cast<uint32_t>(i);
        switch (array->GetType(index)) {
            case JsonType::NUMBER:
                values.push_back(Variant::FromDouble(array->GetDouble(index)));
                break;
            case JsonType::BOOLEAN:
                values.push_back(Variant::FromBoolean(array->GetBoolean(index)));
                break;
            case JsonType::STRING:
                values.push_back(Variant::FromString(array->GetString(index)));
                break;
            default:
                // Arrays, objects and null carry no candidate value.
                break;
        }
    }
    if (values.empty()) {
        Log::Warning(MATCHER_LOG_TAG, "Messages - error creating matcher, values is empty");
    }
    matcher->values_ = std::move(values);
    matcher->PrepareValues();
}

bool Matcher::CompareAsDoubles(const Variant& a, const Variant& b, const std::function<bool(double, double)>& test) {
    const VariantKind a_kind = a.GetKind();
    const VariantKind b_kind = b.GetKind();
    const bool a_numeric = Variant::IsNumericKind(a_kind);
    const bool b_numeric = Variant::IsNumericKind(b_kind);
    double a_number = 0.0;
    double b_number = 0.0;
    bool converted = false;
    if (a_kind == VariantKind::STRING && b_kind == VariantKind::STRING) {
        converted = b.ConvertToDouble(b_number) && a.ConvertToDouble(a_number);
    } else if (a_numeric && b_kind == VariantKind::STRING) {
        converted = b.ConvertToDouble(b_number) && a.GetDouble(a_number);
    } else if (a_kind == VariantKind::STRING && b_numeric) {
        converted = b.GetDouble(b_number) && a.ConvertToDouble(a_number);
    } else if (a_numeric && b_numeric) {
        converted = a.GetDouble(a_number) && b.GetDouble(b_number);
    }
    return converted && test(a_number, b_number);
}

bool Matcher::Matches(const std::shared_ptr<Variant>& /*value*/) const {
    return false;
}

std::string Matcher::ToStringImpl(const ToStringOptions& options) const {
    return StringUtils::FormatString(options, "key: %q, values: %s ",
                                     StringUtils::Quotify(key_, options.maxStringLength), values_);
}

std::string Matcher::ToStringImplHelper(const ToStringOptions& options, const std::string& operator_text) const {
    if (!options.pretty) {
        return "";
    }
    std::string text;
    for (const auto& value : values_) {
        if (!text.empty()) {
            text += " OR ";
        }
        std::string candidate_text;
        if (value) {
            value->GetString(candidate_text);
        }
        text += key_ + operator_text + candidate_text;
    }
    return "(" + text + ")";
}

std::string Matcher::OperatorText(const ToStringOptions& options, const char* class_name,
                                  const char* operator_text) const {
    if (options.pretty) {
        return ToStringImplHelper(options, operator_text);
    }
    return StringUtils::FormatString(options, std::string("{ class: \"") + class_name + "\", %q }",
                                     Matcher::ToStringImpl(options));
}

namespace MatcherBudgetDetail {

// The budget of the rule set this thread builds, if any.
thread_local Matcher::PatternBudget* current_pattern_budget = nullptr;

// What a compiled pattern is counted at: what it holds once it has matched
// (about 16 bytes an instruction, measured: the program, and the reverse
// program and cached states that matching adds) and the object around it.
constexpr int64_t kPatternBaseBytes = 1024;
constexpr int64_t kPatternBytesPerInstruction = 16;
// And what RE2 takes for the text before any program: its copy of the text
// and the parsed expression, which a compiled pattern keeps, counted at the
// most it touches while parsing (measured: 5 to 7 bytes a byte of text held,
// 8 to 23 while parsing; a 20,000-way alternation of 129 kB held 666 KiB
// beside a program of 4,227 instructions and took 50 ms to compile).
constexpr int64_t kPatternBytesPerTextByte = 24;

// Below this, no pattern is worth compiling: it is refused without RE2.
constexpr int64_t kPatternMinimumBytes = 4 * 1024;

// What one compile attempt costs the budget: its text as RE2 parses it, and
// then a compiled pattern's program. One that RE2 gave up on as too large
// used the memory (and the time) it was allowed before it stopped, so it is
// counted at that allowance: past the budget, costly patterns are refused
// without being compiled. One that does not parse stopped in the parser,
// before any program was built, and is counted for its text alone, so that a
// rules file of patterns written for another engine (look-arounds,
// back-references) keeps its valid patterns.
int64_t PatternCharge(const RE2& compiled, const std::string& pattern, int64_t allowed) {
    const int64_t parsed = kPatternBaseBytes + kPatternBytesPerTextByte * static_cast<int64_t>(pattern.size());
    if (compiled.ok()) {
        return parsed + kPatternBytesPerInstruction * static_cast<int64_t>(compiled.ProgramSize());
    }
    if (compiled.error_code() == RE2::ErrorPatternTooLarge) {
        return parsed + allowed;
    }
    return parsed;
}

}  // namespace MatcherBudgetDetail

Matcher::PatternBudget::PatternBudget(int64_t bytes)
    : total_(bytes), remaining_(bytes), previous_(MatcherBudgetDetail::current_pattern_budget) {
    MatcherBudgetDetail::current_pattern_budget = this;
}

Matcher::PatternBudget::~PatternBudget() { MatcherBudgetDetail::current_pattern_budget = previous_; }

void Matcher::CompilePatterns(const std::string& prefix, const std::string& suffix) {
    namespace detail = MatcherBudgetDetail;
    PatternBudget* const budget = detail::current_pattern_budget;
    RE2::Options re2_options;
    re2_options.set_case_sensitive(false);
    // Each compiled pattern lives as long as its rule. RE2's default budget
    // (8 MiB) lets a 40-byte pattern such as "\w{1000}\w{1000}" take hundreds
    // of kilobytes and milliseconds to compile, so a downloaded rules file
    // could exhaust the machine; a pattern over this budget fails to compile.
    re2_options.set_max_mem(PATTERN_MAX_MEMORY);
    // Failures are reported through our own log instead of RE2's stderr.
    re2_options.set_log_errors(false);

    patterns_.clear();
    patterns_.reserve(values_.size());
    for (const auto& value : values_) {
        std::string candidate_text;
        if (!value || value->GetKind() != VariantKind::STRING || !value->GetString(candidate_text)) {
            patterns_.push_back(nullptr);
            continue;
        }
        const std::string pattern = prefix + LowerForMatching(candidate_text) + suffix;
        if (budget != nullptr && budget->remaining_ < detail::kPatternMinimumBytes) {
            Log::Warning(MATCHER_LOG_TAG, "Matcher pattern %s is invalid, it matches nothing (%s)",
                         StringUtils::Quotify(pattern),
                         "past the budget of " + std::to_string(budget->total_) + " bytes for the rules' patterns");
            patterns_.push_back(nullptr);
            continue;
        }
        // A pattern never takes more than what is left of the budget.
        const int64_t allowed =
            budget != nullptr ? std::min(PATTERN_MAX_MEMORY, budget->remaining_) : PATTERN_MAX_MEMORY;
        re2_options.set_max_mem(allowed);
        auto compiled = std::make_shared<const RE2>(pattern, re2_options);
        if (budget != nullptr) {
            budget->remaining_ -= detail::PatternCharge(*compiled, pattern, allowed);
        }
        if (!compiled->ok()) {
            Log::Warning(MATCHER_LOG_TAG, "Matcher pattern %s is invalid, it matches nothing (%s)",
                         StringUtils::Quotify(pattern), compiled->error());
            compiled = nullptr;
        }
        patterns_.push_back(std::move(compiled));
    }
}

bool Matcher::SearchPatterns(const Variant& value) const {
    const VariantKind kind = value.GetKind();
    std::string text;
    if (kind == VariantKind::STRING) {
        value.GetString(text);
    } else if (!Variant::IsNumericKind(kind) || !value.ConvertToString(text)) {
        return false;
    }
    const std::string lowered = LowerForMatching(text);
    for (const auto& pattern : patterns_) {
        if (pattern && RE2::PartialMatch(lowered, *pattern)) {
            return true;
        }
    }
    return false;
}

bool MatcherEquals::Matches(const std::shared_ptr<Variant>& value) const {
    if (!IsPresent(value)) {
        return false;
    }
    for (const auto& candidate : GetValues()) {
        if (candidate && CandidateEquals(*candidate, *value)) {
            return true;
        }
    }
    return false;
}

std::string MatcherEquals::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherEquals", " EQUALS ");
}

bool MatcherNotEquals::Matches(const std::shared_ptr<Variant>& value) const {
    return IsPresent(value) && !MatcherEquals::Matches(value);
}

std::string MatcherNotEquals::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherNotEquals", " NOT EQUALS ");
}

bool MatcherGreaterThan::Matches(const std::shared_ptr<Variant>& value) const {
    return AnyCandidateCompares(value, GetValues(), [](double a, double b) { return a > b; });
}

std::string MatcherGreaterThan::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherGreaterThan", " GREATER THAN ");
}

bool MatcherGreaterThanOrEqual::Matches(const std::shared_ptr<Variant>& value) const {
    return AnyCandidateCompares(value, GetValues(), [](double a, double b) { return a >= b; });
}

std::string MatcherGreaterThanOrEqual::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherGreaterThanOrEqual", " GREATER THAN OR EQUALS ");
}

bool MatcherLessThan::Matches(const std::shared_ptr<Variant>& value) const {
    return AnyCandidateCompares(value, GetValues(), [](double a, double b) { return a < b; });
}

std::string MatcherLessThan::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherLessThan", " LESS THAN ");
}

bool MatcherLessThanOrEqual::Matches(const std::shared_ptr<Variant>& value) const {
    return AnyCandidateCompares(value, GetValues(), [](double a, double b) { return a <= b; });
}

std::string MatcherLessThanOrEqual::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherLessThanOrEqual", " LESS THAN OR EQUALS ");
}

void MatcherContains::PrepareValues() {
    CompilePatterns("", "");
}

bool MatcherContains::Matches(const std::shared_ptr<Variant>& value) const {
    return IsPresent(value) && SearchPatterns(*value);
}

std::string MatcherContains::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherContains", " CONTAINS ");
}

bool MatcherNotContains::Matches(const std::shared_ptr<Variant>& value) const {
    return IsPresent(value) && !MatcherContains::Matches(value);
}

std::string MatcherNotContains::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherNotContains", " NOT CONTAINS ");
}

void MatcherStartsWith::PrepareValues() {
    CompilePatterns("^", "");
}

bool MatcherStartsWith::Matches(const std::shared_ptr<Variant>& value) const {
    return IsPresent(value) && SearchPatterns(*value);
}

std::string MatcherStartsWith::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherStartsWith", " STARTS WITH ");
}

void MatcherEndsWith::PrepareValues() {
    CompilePatterns("", "$");
}

bool MatcherEndsWith::Matches(const std::shared_ptr<Variant>& value) const {
    return IsPresent(value) && SearchPatterns(*value);
}

std::string MatcherEndsWith::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherEndsWith", " ENDS WITH ");
}

bool MatcherExists::Matches(const std::shared_ptr<Variant>& value) const {
    return IsPresent(value);
}

std::string MatcherExists::ToStringImpl(const ToStringOptions& options) const {
    if (options.pretty) {
        return "(" + GetKey() + " EXISTS)";
    }
    return StringUtils::FormatString(options, "{ class: \"MatcherExists\", %q }", Matcher::ToStringImpl(options));
}

bool MatcherNotExists::Matches(const std::shared_ptr<Variant>& value) const {
    return !IsPresent(value);
}

std::string MatcherNotExists::ToStringImpl(const ToStringOptions& options) const {
    if (options.pretty) {
        return "(" + GetKey() + " NOT EXISTS)";
    }
    return StringUtils::FormatString(options, "{ class: \"MatcherNotExists\", %q }", Matcher::ToStringImpl(options));
}

}  // namespace QuorvaneRarodezirMobile

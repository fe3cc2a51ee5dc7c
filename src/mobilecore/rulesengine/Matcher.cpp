#include "mobilecore/rulesengine/Matcher.h"

#include <re2/re2.h>

#include <algorithm>

#include "mobilecore/platformShim/JsonArray.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/MemoryBudget.h"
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

int64_t Matcher::HeldBytes() const {
    // The largest matcher class, to stand for any of them.
    int64_t bytes = MemoryBudget::SharedBytes(sizeof(MatcherEquals)) + MemoryBudget::TextBytes(key_) +
                    MemoryBudget::PointerVectorBytes(values_.capacity()) +
                    MemoryBudget::PointerVectorBytes(patterns_.capacity());
    for (const auto& value : values_) {
        bytes += value ? MemoryBudget::VariantBytes(*value) : 0;
    }
    return bytes;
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
int64_t TextCharge(size_t pattern_size) {
    return kPatternBaseBytes + kPatternBytesPerTextByte * static_cast<int64_t>(pattern_size);
}

// Whether a pattern of `pattern_size` bytes may still be compiled: once its
// text is paid for, what is left is enough for a pattern. (RE2 takes a memory
// cap of 0 or less as none at all.)
bool TextFits(const Matcher::PatternBudget& budget, size_t pattern_size) {
    return budget.Remaining() - TextCharge(pattern_size) >= kPatternMinimumBytes;
}

int64_t PatternCharge(const RE2& compiled, const std::string& pattern, int64_t allowed) {
    const int64_t parsed = TextCharge(pattern.size());
    if (compiled.ok()) {
        return parsed + kPatternBytesPerInstruction * static_cast<int64_t>(compiled.ProgramSize());
    }
    if (compiled.error_code() == RE2::ErrorPatternTooLarge) {
        return parsed + allowed;
    }
    return parsed;
}

}  // namespace MatcherBudgetDetail

namespace {

// The most of a pattern that a warning quotes.
constexpr size_t kQuotedPatternBytes = 256;

void WarnPastBudget(Matcher::PatternBudget& budget, const std::string& pattern) {
    budget.PastBudgetLine().Write("Matcher pattern %s is invalid, it matches nothing (%s)",
                                  StringUtils::Quotify(pattern, kQuotedPatternBytes),
                                  "past the budget of " + std::to_string(budget.Total()) +
                                      " bytes for the rules' patterns");
}

}  // namespace

Matcher::PatternBudget::PatternBudget(int64_t bytes, MemoryBudget* memory)
    : total_(bytes),
      remaining_(bytes),
      memory_(memory),
      previous_(MatcherBudgetDetail::current_pattern_budget),
      past_budget_line_(LoggingMode::WARNING_LOG, MATCHER_LOG_TAG,
                        "Matcher pattern past the budget for the rules' patterns: %d more in this rule set, as "
                        "debug lines") {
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
        // RE2 reads the whole text before it knows what the pattern costs, and
        // its memory cap bounds only the program it then builds: a pattern
        // whose text alone would take more than is left is refused unread.
        // Its size is known before it is lowered (lowering keeps the length
        // of nearly every text), so a long one is not even lowered.
        if (budget != nullptr &&
            !detail::TextFits(*budget, prefix.size() + candidate_text.size() + suffix.size())) {
            // Only what the warning quotes is lowered.
            WarnPastBudget(
                *budget, candidate_text.size() <= kQuotedPatternBytes
                             ? prefix + LowerForMatching(candidate_text) + suffix
                             : prefix + LowerForMatching(candidate_text.substr(0, kQuotedPatternBytes + 1)));
            patterns_.push_back(nullptr);
            continue;
        }
        const std::string pattern = prefix + LowerForMatching(candidate_text) + suffix;
        if (budget != nullptr && !detail::TextFits(*budget, pattern.size())) {
            WarnPastBudget(*budget, pattern);
            patterns_.push_back(nullptr);
            continue;
        }
        // A pattern never takes more than what is left of the budget once its
        // text is paid for.
        const int64_t allowed =
            budget != nullptr
                ? std::min(PATTERN_MAX_MEMORY, budget->remaining_ - detail::TextCharge(pattern.size()))
                : PATTERN_MAX_MEMORY;
        // The most this compile may hold comes out of the load's memory first.
        MemoryBudget* const memory = budget != nullptr ? budget->memory_ : nullptr;
        const int64_t most = detail::TextCharge(pattern.size()) + allowed;
        if (memory != nullptr && !memory->Charge(most)) {
            patterns_.push_back(nullptr);
            continue;
        }
        re2_options.set_max_mem(allowed);
        auto compiled = std::make_shared<const RE2>(pattern, re2_options);
        const int64_t charge = detail::PatternCharge(*compiled, pattern, allowed);
        if (budget != nullptr) {
            budget->remaining_ -= charge;
        }
        if (memory != nullptr) {
            // A pattern that failed holds nothing.
            memory->Release(most - (compiled->ok() ? std::min(charge, most) : 0));
        }
        if (!compiled->ok()) {
            Log::Warning(MATCHER_LOG_TAG, "Matcher pattern %s is invalid, it matches nothing (%s)",
                         StringUtils::Quotify(pattern, kQuotedPatternBytes), compiled->error());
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

void MatcherEquals::PrepareValues() {
    lowered_texts_.clear();
    text_ends_.clear();
    numbers_.clear();
    for (const auto& candidate : GetValues()) {
        if (!candidate) {
            continue;
        }
        const VariantKind kind = candidate->GetKind();
        std::string text;
        double number = 0.0;
        if (kind == VariantKind::STRING && candidate->GetString(text)) {
            lowered_texts_ += LowerForMatching(text);
            text_ends_.push_back(lowered_texts_.size());
        } else if (Variant::IsNumericKind(kind) && candidate->GetDouble(number)) {
            numbers_.push_back(number);
        }
        // A boolean candidate never matches.
    }
    lowered_texts_.shrink_to_fit();
    text_ends_.shrink_to_fit();
    numbers_.shrink_to_fit();
}

bool MatcherEquals::AnyTextEquals(const std::string& lowered) const {
    size_t start = 0;
    for (const size_t end : text_ends_) {
        if (end - start == lowered.size() && lowered_texts_.compare(start, end - start, lowered) == 0) {
            return true;
        }
        start = end;
    }
    return false;
}

bool MatcherEquals::Matches(const std::shared_ptr<Variant>& value) const {
    if (!IsPresent(value)) {
        return false;
    }
    // A text value meets the text candidates as it is and the numeric ones
    // through its leading number; a numeric value meets the text candidates
    // through its text and the numeric ones as a double. Each is worked out
    // once, and only when a candidate of that kind exists.
    const VariantKind kind = value->GetKind();
    std::string text;
    double number = 0.0;
    bool has_text = false;
    bool has_number = false;
    if (kind == VariantKind::STRING) {
        has_text = !text_ends_.empty() && value->GetString(text);
        has_number = !numbers_.empty() && value->ConvertToDouble(number);
    } else if (Variant::IsNumericKind(kind)) {
        has_text = !text_ends_.empty() && value->ConvertToString(text);
        has_number = !numbers_.empty() && value->GetDouble(number);
    }
    if (has_text && AnyTextEquals(LowerForMatching(text))) {
        return true;
    }
    return has_number && std::find(numbers_.begin(), numbers_.end(), number) != numbers_.end();
}

int64_t MatcherEquals::HeldBytes() const {
    return Matcher::HeldBytes() + MemoryBudget::TextBytes(lowered_texts_) +
           (text_ends_.empty() ? 0 : MemoryBudget::HeapBytes(text_ends_.capacity() * sizeof(size_t))) +
           (numbers_.empty() ? 0 : MemoryBudget::HeapBytes(numbers_.capacity() * sizeof(double)));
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

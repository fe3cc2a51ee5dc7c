/*
 * Turns one JSON condition (a key, an operator code and a list of candidate values) into a matcher
 * object and tests values against it. MatcherWithJsonObject picks the class from the code, stores
 * the key, then stores the candidates and has the class prepare them: lowered texts and numbers
 * for equality, a lowest and a highest number for the ordering operators, registered patterns for
 * the text searches. Matches wraps a value in a MatcherValue and leaves the answer to the class's
 * MatchesValue, which reads the prepared data and not the candidates themselves. A change of key
 * or candidates therefore has to be followed by PrepareValues.
 */
#include "mobilecore/rulesengine/Matcher.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "mobilecore/platformShim/JsonArray.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/rulesengine/pattern/PatternRules.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/MemoryBudget.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TryCatch.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

namespace {

const char* const MATCHER_LOG_TAG = "Matcher";

// A condition has the form {"key": "a.b", "matcher": "eq", "values": ["x", 5]}; the operator code
// stands under "matcher".
const char* const MATCHER_JSON_KEY = "key";
const char* const MATCHER_JSON_MATCHES = "matcher";
const char* const MATCHER_JSON_VALUES = "values";

// These codes are compared exactly, so "EQ" is not accepted for "eq".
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

// Event values and rule texts come from outside and need not be valid UTF-8,
// which StringUtils::ToLower refuses; the lenient form keeps evaluation from
// raising.
std::string LowerForMatching(const std::string& text) {
    return StringUtils::ToLowerLenient(text);
}

}  // namespace

// Returns null when the operator is missing or unknown, or when reading the values raises an
// error. A missing key is only logged, and the matcher is still returned. Errors of type SdkError
// raised on the way are turned into warnings here.
std::shared_ptr<Matcher> Matcher::MatcherWithJsonObject(const std::shared_ptr<JsonObject>& json) {
    std::string matcher_type;
    TryCatch(
        [&]() {
            if (!json) {
                QRM_THROW("json.jsonobject_is_null", "Json Object cannot be nullptr.");
            }
            matcher_type = json->GetString(MATCHER_JSON_MATCHES);
            // An empty type needs no special return: it equals none of the codes, so the
            // dictionary below yields null for it.
            if (matcher_type.empty()) {
                Log::Warning(MATCHER_LOG_TAG, "Messages - message matcher type is empty");
            }
        },
        [&](SdkError& error) {
            Log::Warning(MATCHER_LOG_TAG, "Messages - message matcher type is required (%s)",
                         error);
            // "UNKNOWN" is no operator code, so the look-up below fails and the method returns
            // null, also for a null `json`.
            matcher_type = "UNKNOWN";
        });

    std::shared_ptr<Matcher> matcher = InitializeMatcherTypeDictionary(matcher_type);
    if (!matcher) {
        return nullptr;
    }
    // The key goes in before the values: preparing the values of a text search registers its
    // patterns under `key_`, which would otherwise still be unset.
    SetMatcherKeyFromJson(json, matcher);
    TryCatch([&]() { SetMatcherValuesFromJson(json, matcher); },
             [&](SdkError& error) {
                 Log::Warning(MATCHER_LOG_TAG, "Messages - error creating matcher, values is required (%s)",
                              error);
                 // Without readable values the matcher would answer from nothing, so it is dropped
                 // here, unlike one whose key could not be read.
                 matcher = nullptr;
             });
    return matcher;
}

// Maps an operator code to a new matcher that has no key and no candidates yet; the caller fills
// both in. Null for any other code.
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

// Handles its own errors: when the key is missing or empty, `key_` keeps the value it had and the
// matcher stays in use.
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
            Log::Warning(MATCHER_LOG_TAG, "Messages - error creating matcher, key is required (%s)",
                         error);
        });
}

// Replaces the candidates and prepares them for matching. Unlike SetMatcherKeyFromJson it lets
// errors through, because the caller must discard the matcher then.
void Matcher::SetMatcherValuesFromJson(const std::shared_ptr<JsonObject>& json,
                                       const std::shared_ptr<Matcher>& matcher) {
    // The existence operators look at no candidate, so they accept any "values".
    if (!matcher || std::dynamic_pointer_cast<MatcherExists>(matcher)) {
        // Returning before `json` is looked at means that a missing or malformed "values" entry
        // cannot make these operators fail.
        return;
    }
    if (!json) {
        QRM_THROW("json.jsonobject_is_null", "Json Object cannot be nullptr.");
    }
    const std::shared_ptr<JsonArray> array = json->GetJsonArray(MATCHER_JSON_VALUES);
    std::vector<std::shared_ptr<Variant>> values;
    // A null array counts as an empty one.
    const size_t length = array ? array->Length() : 0;
    for (size_t i = 0; i < length; ++i) {
        const auto index = static_cast<uint32_t>(i);
        switch (array->GetType(index)) {
            case JsonType::NUMBER:
                // Every JSON number becomes a double, so whole numbers beyond 2^53 may be rounded:
                // 9007199254740993 is kept as 9007199254740992.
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
    // An empty list is logged but accepted. "eq" and the ordering operators then match no value,
    // while "ne" and "nc" match every value that is present.
    if (values.empty()) {
        Log::Warning(MATCHER_LOG_TAG, "Messages - error creating matcher, values is empty");
    }
    // The candidates have to be in place before PrepareValues runs, since it derives the class's
    // search data from `values_`.
    matcher->values_ = std::move(values);
    matcher->PrepareValues();
}

// Applies `test` to both operands as doubles, in the order a, b: the number 5 and the text "3"
// give test(5.0, 3.0). The result is false, without calling `test`, when an operand is neither
// text nor numeric or fails to convert.
bool Matcher::CompareAsDoubles(const Variant& a, const Variant& b, const std::function<bool(double, double)>& test) {
    const VariantKind a_kind = a.GetKind();
    const VariantKind b_kind = b.GetKind();
    const bool a_numeric = Variant::IsNumericKind(a_kind);
    const bool b_numeric = Variant::IsNumericKind(b_kind);
    double a_number = 0.0;
    double b_number = 0.0;
    bool converted = false;
    // Text goes through ConvertToDouble, which may fail on its content, and numeric kinds through
    // GetDouble. Pairs that fit no branch leave `converted` false.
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

// Entry for a plain Variant. A caller that already holds a MatcherValue can go to MatchesValue
// directly.
bool Matcher::Matches(const std::shared_ptr<Variant>& value) const {
    return MatchesValue(MatcherValue(value));
}

// The base has no operator, so it matches nothing; a class that does not override this never
// matches.
bool Matcher::MatchesValue(const MatcherValue& /*value*/) const {
    return false;
}

// Estimates the memory held, counting vectors by capacity and not by size, since the spare room is
// allocated too. The pattern set behind `pattern_set_` is not part of the sum.
int64_t Matcher::HeldBytes() const {
    // The largest matcher class, to stand for any of them.
    int64_t bytes = MemoryBudget::SharedBytes(sizeof(MatcherEquals)) + MemoryBudget::TextBytes(key_) +
                    MemoryBudget::PointerVectorBytes(values_.capacity()) +
                    (pattern_ids_.empty() ? 0 : MemoryBudget::HeapBytes(pattern_ids_.capacity() * sizeof(int32_t)));
    for (const auto& value : values_) {
        bytes += value ? MemoryBudget::VariantBytes(*value) : 0;
    }
    return bytes;
}

std::string Matcher::ToStringImpl(const ToStringOptions& options) const {
    return StringUtils::FormatString(options, "key: %q, values: %s ",
                                     StringUtils::Quotify(key_, options.maxStringLength), values_);
}

// Writes one term per candidate, joined by OR: key "a" with candidates "x" and "y" and the
// operator text " EQUALS " gives "(a EQUALS x OR a EQUALS y)". No candidates give "()", and a null
// candidate gives a term with nothing after the operator. Outside pretty mode the text is empty.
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

// Shared by the operator classes that have candidates: the OR text in pretty mode, else the class
// name with the base's key and values.
std::string Matcher::OperatorText(const ToStringOptions& options, const char* class_name,
                                  const char* operator_text) const {
    // `class_name` becomes part of the format string below, so it must hold no percent sign. The
    // base's ToStringImpl is named explicitly because a virtual call would come back to the
    // override that called this method, without end.
    if (options.pretty) {
        return ToStringImplHelper(options, operator_text);
    }
    return StringUtils::FormatString(options, std::string("{ class: \"") + class_name + "\", %q }",
                                     Matcher::ToStringImpl(options));
}

// Registers one pattern for each text candidate, with the anchors put around it: prefix "^" and
// candidate "ab" give "^ab". Other kinds of candidate are skipped, so the number 5 plays no part
// in a text search. During a rules load the patterns join the load's current rule set, and
// finishing that set is left to the load.
void Matcher::CompilePatterns(const std::string& prefix, const std::string& suffix) {
    // Outside a rules load, the matcher's patterns make a rule set of their
    // own.
    std::unique_ptr<PatternRules> own;
    PatternRules* rules = PatternRules::Current();
    if (rules == nullptr) {
        own = std::make_unique<PatternRules>();
        rules = own.get();
    }
    // Clearing the ids is enough to retire an earlier result: SearchPatterns ignores
    // `pattern_set_` while there are no ids.
    pattern_ids_.clear();
    undecided_ = false;
    for (const auto& value : values_) {
        std::string candidate_text;
        if (!value || value->GetKind() != VariantKind::STRING || !value->GetString(candidate_text)) {
            continue;
        }
        PatternRules::Registration registration;
        // A candidate whose registration fails adds no id, and the remaining candidates are still
        // registered.
        if (rules->Register(key_, prefix + candidate_text + suffix, candidate_text, registration)) {
            pattern_set_ = registration.set;
            pattern_ids_.push_back(registration.id);
        }
    }
    if (own) {
        // A pattern its own set cannot hold leaves the matcher answering for
        // neither its operator nor the opposite one.
        undecided_ = own->Refused();
        // Finish comes after the last Register. It is called just for the set made here, as the
        // load's set may still take patterns from other matchers.
        own->Finish();
    }
    // std::unique removes only neighbouring duplicates, so the ids are sorted first: 7, 3, 7
    // becomes 3, 7.
    std::sort(pattern_ids_.begin(), pattern_ids_.end());
    pattern_ids_.erase(std::unique(pattern_ids_.begin(), pattern_ids_.end()), pattern_ids_.end());
    pattern_ids_.shrink_to_fit();
}

// Looks for any of the matcher's patterns in `value`. With no registered pattern the answer is
// NOT_FOUND, or UNDECIDED if one was refused. The third answer exists so that "contains" and "not
// contains" can both be false for the same value.
PatternSet::Answer Matcher::SearchPatterns(const MatcherValue& value) const {
    const PatternSet::Answer answer = pattern_set_ && !pattern_ids_.empty() ? pattern_set_->Find(pattern_ids_, value)
                                                                           : PatternSet::Answer::NOT_FOUND;
    // A pattern that could not be kept is found in no value, nor missing
    // from any: only another pattern found decides.
    return undecided_ && answer == PatternSet::Answer::NOT_FOUND ? PatternSet::Answer::UNDECIDED : answer;
}

// Reduces the candidates to their lowest and highest number. An ordering operator holds when one
// candidate satisfies it, so the extremes suffice: with 3 and 10, "greater than" needs a value
// above 3 and "less than" one below 10.
void Matcher::PrepareNumberBounds() {
    has_number_bounds_ = false;
    for (const auto& candidate : values_) {
        double number = 0.0;
        // NaN has to be skipped: as the first candidate it would stay in both bounds, because
        // std::min and std::max keep their first argument when a comparison with NaN is false, and
        // no value would match any more.
        if (!candidate || !MatcherValue(candidate).Number(number) || std::isnan(number)) {
            continue;
        }
        // The first usable number sets both bounds, as their earlier contents have no meaning
        // while `has_number_bounds_` is false.
        lowest_number_ = has_number_bounds_ ? std::min(lowest_number_, number) : number;
        highest_number_ = has_number_bounds_ ? std::max(highest_number_, number) : number;
        has_number_bounds_ = true;
    }
}

// Compares with the lowest candidate, the easiest to exceed. False when no candidate or not the
// value gives a number, and for a NaN value.
bool Matcher::AboveSomeCandidate(const MatcherValue& value, bool or_equal) const {
    double number = 0.0;
    return has_number_bounds_ && value.Number(number) &&
           (or_equal ? number >= lowest_number_ : number > lowest_number_);
}

// The mirror of AboveSomeCandidate, using the highest candidate: with 3 and 10, the value 10
// passes only if `or_equal` is set.
bool Matcher::BelowSomeCandidate(const MatcherValue& value, bool or_equal) const {
    double number = 0.0;
    return has_number_bounds_ && value.Number(number) &&
           (or_equal ? number <= highest_number_ : number < highest_number_);
}

// Packs the lowered text candidates into one string and notes where each ends: "Red" and "Blue"
// give "redblue" with ends 3 and 7. Numeric candidates go to a list of their own. The clearing at
// the start lets the method run again after the candidates change.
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
            // The end is taken after lowering, so it stays right even if lowering changes a text's
            // length.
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

// Expects text that is already lowered. Walks the packed string from end to end: for "blue" the
// first piece has length 3 and is passed over, the second spans 3 to 7 and is compared. Checking
// the length first stops "red" from matching a part of a longer candidate. An empty candidate is a
// piece of length zero and equals only empty text.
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

bool MatcherEquals::MatchesValue(const MatcherValue& value) const {
    if (!value.IsPresent()) {
        return false;
    }
    // A text value meets the text candidates as it is and the numeric ones
    // through its leading number; a numeric value meets the text candidates
    // through its text and the numeric ones as a double. Each is worked out
    // only when a candidate of that kind exists.
    if (!text_ends_.empty()) {
        const std::string* lowered = value.LoweredText();
        if (lowered != nullptr && AnyTextEquals(*lowered)) {
            return true;
        }
    }
    // Numbers must be exactly equal as doubles, with no tolerance, and NaN equals nothing. A text
    // value that failed against the texts still gets this second chance.
    double number = 0.0;
    return !numbers_.empty() && value.Number(number) &&
           std::find(numbers_.begin(), numbers_.end(), number) != numbers_.end();
}

int64_t MatcherEquals::HeldBytes() const {
    return Matcher::HeldBytes() + MemoryBudget::TextBytes(lowered_texts_) +
           (text_ends_.empty() ? 0 : MemoryBudget::HeapBytes(text_ends_.capacity() * sizeof(size_t))) +
           (numbers_.empty() ? 0 : MemoryBudget::HeapBytes(numbers_.capacity() * sizeof(double)));
}

std::string MatcherEquals::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherEquals", " EQUALS ");
}

// Holds when the value equals none of the candidates. The presence test is needed because the
// equality test is also false for an absent value, which must not count as unequal.
bool MatcherNotEquals::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent() && !MatcherEquals::MatchesValue(value);
}

std::string MatcherNotEquals::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherNotEquals", " NOT EQUALS ");
}

void MatcherGreaterThan::PrepareValues() {
    PrepareNumberBounds();
}

// With candidates 3 and 10, the value 5 matches, being above 3.
bool MatcherGreaterThan::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent() && AboveSomeCandidate(value, false);
}

std::string MatcherGreaterThan::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherGreaterThan", " GREATER THAN ");
}

void MatcherGreaterThanOrEqual::PrepareValues() {
    PrepareNumberBounds();
}

// Differs from "greater than" at the lowest candidate itself: with 3 and 10, the value 3 matches
// here.
bool MatcherGreaterThanOrEqual::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent() && AboveSomeCandidate(value, true);
}

std::string MatcherGreaterThanOrEqual::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherGreaterThanOrEqual", " GREATER THAN OR EQUALS ");
}

void MatcherLessThan::PrepareValues() {
    PrepareNumberBounds();
}

// With candidates 3 and 10, the value 5 matches, being below 10.
bool MatcherLessThan::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent() && BelowSomeCandidate(value, false);
}

std::string MatcherLessThan::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherLessThan", " LESS THAN ");
}

void MatcherLessThanOrEqual::PrepareValues() {
    PrepareNumberBounds();
}

bool MatcherLessThanOrEqual::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent() && BelowSomeCandidate(value, true);
}

std::string MatcherLessThanOrEqual::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherLessThanOrEqual", " LESS THAN OR EQUALS ");
}

// No anchors, so a candidate may be found anywhere in the value.
void MatcherContains::PrepareValues() {
    CompilePatterns("", "");
}

// UNDECIDED counts as no match.
bool MatcherContains::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent() && SearchPatterns(value) == PatternSet::Answer::FOUND;
}

std::string MatcherContains::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherContains", " CONTAINS ");
}

// Not simply the negation of "contains": NOT_FOUND is required, and an absent value does not
// match.
bool MatcherNotContains::MatchesValue(const MatcherValue& value) const {
    // A pattern that could not be decided holds for neither form.
    return value.IsPresent() && SearchPatterns(value) == PatternSet::Answer::NOT_FOUND;
}

std::string MatcherNotContains::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherNotContains", " NOT CONTAINS ");
}

// The "^" ties each candidate to the start of the value.
void MatcherStartsWith::PrepareValues() {
    CompilePatterns("^", "");
}

bool MatcherStartsWith::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent() && SearchPatterns(value) == PatternSet::Answer::FOUND;
}

std::string MatcherStartsWith::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherStartsWith", " STARTS WITH ");
}

// The "$" ties each candidate to the end of the value.
void MatcherEndsWith::PrepareValues() {
    CompilePatterns("", "$");
}

bool MatcherEndsWith::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent() && SearchPatterns(value) == PatternSet::Answer::FOUND;
}

std::string MatcherEndsWith::ToStringImpl(const ToStringOptions& options) const {
    return OperatorText(options, "MatcherEndsWith", " ENDS WITH ");
}

bool MatcherExists::MatchesValue(const MatcherValue& value) const {
    return value.IsPresent();
}

// Writes its own pretty text because the shared helper makes one term per candidate, and an
// existence test built from JSON has none; the helper would give "()".
std::string MatcherExists::ToStringImpl(const ToStringOptions& options) const {
    if (options.pretty) {
        return "(" + GetKey() + " EXISTS)";
    }
    return StringUtils::FormatString(options, "{ class: \"MatcherExists\", %q }", Matcher::ToStringImpl(options));
}

// The one operator here that holds for an absent value; the others require the value to be
// present.
bool MatcherNotExists::MatchesValue(const MatcherValue& value) const {
    return !value.IsPresent();
}

std::string MatcherNotExists::ToStringImpl(const ToStringOptions& options) const {
    if (options.pretty) {
        return "(" + GetKey() + " NOT EXISTS)";
    }
    return StringUtils::FormatString(options, "{ class: \"MatcherNotExists\", %q }", Matcher::ToStringImpl(options));
}

}  // namespace QuorvaneRarodezirMobile

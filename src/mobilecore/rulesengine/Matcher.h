// Matcher: the leaf of a rule condition. It names one key of the event, an
// operator and a list of candidate values, and answers whether the event's
// value under that key satisfies the operator for at least one candidate.
// Each of the twelve operators is a class of its own, made from the rules
// bundle's JSON by Matcher::MatcherWithJsonObject.
//
// Rules are downloaded, so everything a matcher holds is outside input, and
// an event's values may be long. Whatever a matcher needs of its candidates
// is prepared once, when it is built: eq lowers its texts, the ordering
// operators keep only the smallest and largest candidate number, and the
// pattern operators (co, nc, sw, ew), whose text candidates are regular
// expressions, register them with the PatternRules of the rules load (one
// of their own for a matcher built outside a load), which keeps one
// PatternSet for each key, where RE2 matches them together with the other
// patterns of the key, reading a value a few times whatever their number. An
// evaluation reads the value through a MatcherValue, which lowers or
// converts it at most once, and keeps what each piece of a PatternSet found
// in it, however many matchers test it.
//
// A pattern RE2 cannot parse matches nothing, with a warning. A pattern the
// rule set cannot keep (see PatternRules and PatternPass) leaves its whole
// rule out; outside a rules load it is undecided, as is a pattern not
// searched in an event whose patterns passed their limit: a matcher holds
// then for neither co nor nc (nor sw, ew), unless another of its patterns is
// found.
//
// A matcher is filled right after creation and never changed afterwards, so
// once built it may be evaluated from any thread; it is shared by the
// conditions that hold it. Building logs warnings under the tag "Matcher" and
// never raises; evaluation never raises.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/rulesengine/pattern/PatternSet.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class JsonObject;
class MatcherValue;
class Variant;

class Matcher : public Object {
public:
    // The matcher of the class named by the JSON's "matcher" text, with its
    // "key" and "values", or an empty pointer when the operator is missing or
    // unknown or the "values" of a value-reading operator are missing or not
    // an array. Each failure is logged as a warning.
    static std::shared_ptr<Matcher> MatcherWithJsonObject(const std::shared_ptr<JsonObject>& json);

    // A new matcher of the class named by the operator text ("eq", "ne", "gt",
    // "ge", "lt", "le", "co", "nc", "sw", "ew", "ex", "nx"; exact, case-sensitive)
    // with an empty key and no values; an empty pointer, with a warning, for
    // any other text.
    static std::shared_ptr<Matcher> InitializeMatcherTypeDictionary(const std::string& matcher_type);

    // Sets the key from the JSON's "key" text. A missing, mistyped or empty
    // "key" leaves the key empty, with a warning.
    static void SetMatcherKeyFromJson(const std::shared_ptr<JsonObject>& json, const std::shared_ptr<Matcher>& matcher);

    // Sets the candidates from the JSON's "values" array (numbers as DOUBLE,
    // booleans, strings; other elements carry no candidate and are left out)
    // and prepares them for evaluation. Nothing for an empty matcher or the
    // existence operators. Raises the JSON accessor's error when "values" is
    // missing or not an array.
    static void SetMatcherValuesFromJson(const std::shared_ptr<JsonObject>& json,
                                         const std::shared_ptr<Matcher>& matcher);

    // test(a, b) on the two values read as doubles: a STRING through its
    // leading number, a numeric kind through GetDouble. False when either
    // value is of another kind or a text holds no number.
    static bool CompareAsDoubles(const Variant& a, const Variant& b, const std::function<bool(double, double)>& test);

    // Whether the event's value satisfies the operator (MatchesValue of it);
    // `value` is never empty in the rules engine (a missing entry is a null
    // Variant).
    virtual bool Matches(const std::shared_ptr<Variant>& value) const;
    // The same for a value read through a MatcherValue, which the rules
    // engine shares between the matchers that test one value. The base class
    // answers false.
    virtual bool MatchesValue(const MatcherValue& value) const;

    const std::string& GetKey() const { return key_; }
    const std::vector<std::shared_ptr<Variant>>& GetValues() const { return values_; }

    // The heap the matcher holds, as a rules load counts it against its
    // memory budget (MemoryBudget): the object, its key, its candidates, and
    // the lowered texts that evaluation compares. Patterns are left out: the
    // pattern budget counted them.
    virtual int64_t HeldBytes() const;

    std::string ToStringImpl(const ToStringOptions& options) const override;

    // The readable form "(key OP c1 OR key OP c2 ...)" when options.pretty is
    // set (text of non-STRING candidates left empty), else the empty text.
    std::string ToStringImplHelper(const ToStringOptions& options, const std::string& operator_text) const;

protected:
    // Called once the candidates are set; the operators prepare them.
    virtual void PrepareValues() {}

    // The record "{ class: \"<class_name>\", <Matcher text> }", or with
    // options.pretty the readable form with `operator_text`.
    std::string OperatorText(const ToStringOptions& options, const char* class_name,
                             const char* operator_text) const;

    // Registers the STRING candidates, each wrapped in `prefix` and
    // `suffix` (the operator's anchor), as case-insensitive patterns of the
    // matcher's key.
    void CompilePatterns(const std::string& prefix, const std::string& suffix);
    // Whether any of the patterns is found in the lowered text of a STRING
    // or numeric value (NOT_FOUND for every other kind, and without
    // patterns; UNDECIDED when one could not be kept or searched).
    PatternSet::Answer SearchPatterns(const MatcherValue& value) const;

    // Keeps the smallest and the largest number among the candidates (a
    // STRING's leading number, a numeric candidate as a double; NaN and
    // candidates without a number left out), for the ordering operators.
    void PrepareNumberBounds();
    // Whether the value's number (MatcherValue::Number) is above, at least,
    // below or at most some candidate: compared with the smallest or the
    // largest, which answers the same as comparing with each.
    bool AboveSomeCandidate(const MatcherValue& value, bool or_equal) const;
    bool BelowSomeCandidate(const MatcherValue& value, bool or_equal) const;

private:
    std::string key_;
    std::vector<std::shared_ptr<Variant>> values_;
    // The patterns of the text candidates: their set and their ids there
    // (sorted); set only by CompilePatterns.
    std::shared_ptr<PatternSet> pattern_set_;
    std::vector<int32_t> pattern_ids_;
    // Outside a rules load: a pattern could not be kept.
    bool undecided_ = false;
    // Set only by PrepareNumberBounds.
    bool has_number_bounds_ = false;
    double lowest_number_ = 0.0;
    double highest_number_ = 0.0;
};

// eq: a candidate equal to the value, texts compared ignoring case, a text and
// a number through the number's text or the text's leading number, numbers as
// doubles. A boolean on either side never matches.
//
// The candidates are lowered once, when the matcher is built; an evaluation
// reads the event's value lowered (once per value and event) and compares it
// with each of them, so one costs the value's length plus the number of
// candidates, whatever both are.
class MatcherEquals : public Matcher {
public:
    bool MatchesValue(const MatcherValue& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;
    int64_t HeldBytes() const override;

protected:
    void PrepareValues() override;

private:
    // Whether a text candidate, lowered, equals `lowered`.
    bool AnyTextEquals(const std::string& lowered) const;

    // The text candidates lowered, one after the other, and where each ends.
    std::string lowered_texts_;
    std::vector<size_t> text_ends_;
    // The numeric candidates.
    std::vector<double> numbers_;
};

// ne: the value is present and no candidate is equal to it.
class MatcherNotEquals : public MatcherEquals {
public:
    bool MatchesValue(const MatcherValue& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;
};

// gt, ge, lt, le: the event's value compared with a candidate as doubles
// (value first, candidate second). A value holds for some candidate exactly
// when it holds for the smallest (gt, ge) or the largest (lt, le), so only
// those two are kept for evaluation, and one costs the same whatever the
// number of candidates.
class MatcherGreaterThan : public Matcher {
public:
    bool MatchesValue(const MatcherValue& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;

protected:
    void PrepareValues() override;
};

class MatcherGreaterThanOrEqual : public Matcher {
public:
    bool MatchesValue(const MatcherValue& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;

protected:
    void PrepareValues() override;
};

class MatcherLessThan : public Matcher {
public:
    bool MatchesValue(const MatcherValue& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;

protected:
    void PrepareValues() override;
};

class MatcherLessThanOrEqual : public Matcher {
public:
    bool MatchesValue(const MatcherValue& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;

protected:
    void PrepareValues() override;
};

// co: a text candidate, as a case-insensitive pattern, is found anywhere in the
// text of a STRING or numeric value. Candidates that are not texts are skipped.
class MatcherContains : public Matcher {
public:
    bool MatchesValue(const MatcherValue& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;

protected:
    void PrepareValues() override;
};

// nc: the value is present and co is false for it (so a present boolean,
// vector or map satisfies it).
class MatcherNotContains : public MatcherContains {
public:
    bool MatchesValue(const MatcherValue& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;
};

// sw and ew: as co, with the pattern anchored at the start or at the end.
class MatcherStartsWith : public Matcher {
public:
    bool MatchesValue(const MatcherValue& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;

protected:
    void PrepareValues() override;
};

class MatcherEndsWith : public Matcher {
public:
    bool MatchesValue(const MatcherValue& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;

protected:
    void PrepareValues() override;
};

// ex and nx: whether the value is present (not a null Variant); candidates are
// neither read from JSON nor looked at.
class MatcherExists : public Matcher {
public:
    bool MatchesValue(const MatcherValue& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;
};

class MatcherNotExists : public MatcherExists {
public:
    bool MatchesValue(const MatcherValue& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;
};

}  // namespace QuorvaneRarodezirMobile

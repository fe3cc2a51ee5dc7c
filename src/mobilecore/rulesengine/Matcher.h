// Matcher: the leaf of a rule condition. It names one key of the event, an
// operator and a list of candidate values, and answers whether the event's
// value under that key satisfies the operator for at least one candidate.
// Each of the twelve operators is a class of its own, made from the rules
// bundle's JSON by Matcher::MatcherWithJsonObject.
//
// Rules are downloaded, so everything a matcher holds is outside input. The
// pattern operators (co, nc, sw, ew) treat their text candidates as regular
// expressions; those are compiled once, when the matcher is built, with RE2
// (linear time whatever the pattern or the text), never per evaluation, each
// within a memory budget of PATTERN_MAX_MEMORY, and all the patterns of one
// rule set within RULE_SET_PATTERN_MEMORY: a pattern whose text alone would
// take more than is left is refused before RE2 reads it. A pattern RE2 cannot
// compile within them matches nothing and is reported by a warning.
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

#include "mobilecore/util/Object.h"
#include "mobilecore/util/RepeatedLogLine.h"

namespace re2 {
class RE2;
}

namespace QuorvaneRarodezirMobile {

class JsonObject;
class MemoryBudget;
class Variant;

class Matcher : public Object {
public:
    // The most memory RE2 may use for one pattern: its compiled program, and
    // the cache it fills while matching. Plain words, alternations of a few
    // dozen words, anchors and character classes need a few kilobytes.
    static constexpr int64_t PATTERN_MAX_MEMORY = 256 * 1024;

    // The most memory the patterns of one rule set may take together. Every
    // compile attempt is counted: by its text and, once compiled, its
    // program; one that RE2 gave up on as too large, at what RE2 was allowed
    // to use. A pattern whose text's charge is more than what is left is not
    // compiled (nor parsed), and once little is left none is: it matches
    // nothing, with the invalid-pattern warning.
    static constexpr int64_t RULE_SET_PATTERN_MEMORY = int64_t{32} << 20;

    // While one lives, the patterns that its thread compiles draw on its
    // budget (the innermost one, when they nest). A rules load makes one for
    // the rule set it builds. It belongs to the thread that made it.
    //
    // Given the load's memory budget as well, each compile takes from it the
    // most that it may hold (its text's charge and its program's cap) before
    // RE2 starts, and gives back what it did not keep. A pattern that does not
    // fit there is not compiled, and the memory budget counts as passed
    // (MemoryBudget::Exceeded): the load that owns it stops.
    class PatternBudget {
    public:
        explicit PatternBudget(int64_t bytes = RULE_SET_PATTERN_MEMORY, MemoryBudget* memory = nullptr);
        ~PatternBudget();
        PatternBudget(const PatternBudget&) = delete;
        PatternBudget& operator=(const PatternBudget&) = delete;

        int64_t Remaining() const { return remaining_; }
        int64_t Total() const { return total_; }
        // The warning of the patterns past this budget: a few at their level,
        // the rest as debug lines, counted once when the budget goes.
        RepeatedLogLine& PastBudgetLine() { return past_budget_line_; }

    private:
        friend class Matcher;
        const int64_t total_;
        int64_t remaining_;
        MemoryBudget* const memory_;
        PatternBudget* const previous_;
        RepeatedLogLine past_budget_line_;
    };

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

    // Whether the event's value satisfies the operator; `value` is never empty
    // in the rules engine (a missing entry is a null Variant). The base class
    // answers false.
    virtual bool Matches(const std::shared_ptr<Variant>& value) const;

    const std::string& GetKey() const { return key_; }
    const std::vector<std::shared_ptr<Variant>>& GetValues() const { return values_; }

    // The heap the matcher holds, as a rules load counts it against its
    // memory budget (MemoryBudget): the object, its key, its candidates, and
    // the lowered texts that evaluation compares. Compiled patterns are left
    // out: the memory budget counted them as they were compiled.
    virtual int64_t HeldBytes() const;

    std::string ToStringImpl(const ToStringOptions& options) const override;

    // The readable form "(key OP c1 OR key OP c2 ...)" when options.pretty is
    // set (text of non-STRING candidates left empty), else the empty text.
    std::string ToStringImplHelper(const ToStringOptions& options, const std::string& operator_text) const;

protected:
    // Called once the candidates are set; the pattern operators compile them.
    virtual void PrepareValues() {}

    // The record "{ class: \"<class_name>\", <Matcher text> }", or with
    // options.pretty the readable form with `operator_text`.
    std::string OperatorText(const ToStringOptions& options, const char* class_name,
                             const char* operator_text) const;

    // Compiles each STRING candidate, lower-cased and wrapped in `prefix` and
    // `suffix`, as a case-insensitive pattern; other candidates get no pattern.
    void CompilePatterns(const std::string& prefix, const std::string& suffix);
    // Whether any compiled pattern is found in the lower-cased text of a STRING
    // or numeric value; false for every other kind.
    bool SearchPatterns(const Variant& value) const;

private:
    std::string key_;
    std::vector<std::shared_ptr<Variant>> values_;
    // One per candidate, empty where the candidate is not a text or did not
    // compile; set only by CompilePatterns.
    std::vector<std::shared_ptr<const re2::RE2>> patterns_;
};

// eq: a candidate equal to the value, texts compared ignoring case, a text and
// a number through the number's text or the text's leading number, numbers as
// doubles. A boolean on either side never matches.
//
// The candidates are lowered once, when the matcher is built; an evaluation
// lowers the event's value once and compares it with each of them, so one
// costs the value's length plus the number of candidates, whatever both are.
class MatcherEquals : public Matcher {
public:
    bool Matches(const std::shared_ptr<Variant>& value) const override;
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
    bool Matches(const std::shared_ptr<Variant>& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;
};

// gt, ge, lt, le: the event's value compared with a candidate as doubles
// (value first, candidate second).
class MatcherGreaterThan : public Matcher {
public:
    bool Matches(const std::shared_ptr<Variant>& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;
};

class MatcherGreaterThanOrEqual : public Matcher {
public:
    bool Matches(const std::shared_ptr<Variant>& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;
};

class MatcherLessThan : public Matcher {
public:
    bool Matches(const std::shared_ptr<Variant>& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;
};

class MatcherLessThanOrEqual : public Matcher {
public:
    bool Matches(const std::shared_ptr<Variant>& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;
};

// co: a text candidate, as a case-insensitive pattern, is found anywhere in the
// text of a STRING or numeric value. Candidates that are not texts are skipped.
class MatcherContains : public Matcher {
public:
    bool Matches(const std::shared_ptr<Variant>& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;

protected:
    void PrepareValues() override;
};

// nc: the value is present and co is false for it (so a present boolean,
// vector or map satisfies it).
class MatcherNotContains : public MatcherContains {
public:
    bool Matches(const std::shared_ptr<Variant>& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;
};

// sw and ew: as co, with the pattern anchored at the start or at the end.
class MatcherStartsWith : public Matcher {
public:
    bool Matches(const std::shared_ptr<Variant>& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;

protected:
    void PrepareValues() override;
};

class MatcherEndsWith : public Matcher {
public:
    bool Matches(const std::shared_ptr<Variant>& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;

protected:
    void PrepareValues() override;
};

// ex and nx: whether the value is present (not a null Variant); candidates are
// neither read from JSON nor looked at.
class MatcherExists : public Matcher {
public:
    bool Matches(const std::shared_ptr<Variant>& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;
};

class MatcherNotExists : public MatcherExists {
public:
    bool Matches(const std::shared_ptr<Variant>& value) const override;
    std::string ToStringImpl(const ToStringOptions& options) const override;
};

}  // namespace QuorvaneRarodezirMobile

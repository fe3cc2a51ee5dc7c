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
// expressions, compile them with RE2 (linear time whatever the pattern or
// the text) into one program, or a few where one would be too large, so a
// value is searched once per program and not once per candidate. An
// evaluation reads the value through a MatcherValue, which lowers or
// converts it at most once, however many matchers test it.
//
// A compiled program may take the memory RE2 was allowed while it matches
// (its cached automaton grows with the texts it searches): that allowance is
// what it is charged, when it compiles. All the programs of one rule set
// share a budget of RULE_SET_PATTERN_MEMORY bytes and of
// RULE_SET_PATTERN_INSTRUCTIONS instructions (the time a value takes through
// them all grows with their instructions: see PatternBudget). A pattern RE2
// cannot compile alone, or one past the budget, matches nothing and is
// reported by a warning.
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
class MatcherValue;
class MemoryBudget;
class Variant;

class Matcher : public Object {
public:
    // The most memory RE2 may use for one compiled program: the program, and
    // the cache it fills while matching. Plain words, alternations of a few
    // dozen words, anchors and character classes need a few kilobytes.
    static constexpr int64_t PATTERN_MAX_MEMORY = 256 * 1024;

    // The most memory the programs of one rule set may take together while
    // they match. Every compile attempt is counted: a program that is kept at
    // what RE2 was allowed, and its text; one that RE2 gave up on as too
    // large at that allowance too; one that did not parse at its text. A
    // pattern whose text's charge is more than what is left is not compiled
    // (nor parsed), and once little is left none is: it matches nothing,
    // with the warning of a pattern past the budget.
    static constexpr int64_t RULE_SET_PATTERN_MEMORY = int64_t{32} << 20;

    // The most instructions the programs of one rule set may hold together.
    // Where RE2's cached automaton cannot keep up with a text (a pattern made
    // for it, and text made for that), a search takes up to about 2 ns a
    // byte for each instruction (measured): with these, a value of 10,000
    // characters passes every pattern of a rule set in some 40 ms at worst.
    static constexpr int64_t RULE_SET_PATTERN_INSTRUCTIONS = 2048;

    // While one lives, the patterns that its thread compiles draw on its
    // budget (the innermost one, when they nest). A rules load makes one for
    // the rule set it builds. It belongs to the thread that made it.
    //
    // Given the load's memory budget as well, each compile takes from it the
    // most that it may hold (its text's charge and what RE2 is allowed, never
    // more than is left) before RE2 starts, and gives back what it did not
    // keep. When what is left there cannot hold the smallest pattern, the
    // pattern is not compiled and the memory budget counts as passed
    // (MemoryBudget::Exceeded): the load that owns it stops.
    class PatternBudget {
    public:
        explicit PatternBudget(int64_t bytes = RULE_SET_PATTERN_MEMORY, MemoryBudget* memory = nullptr,
                               int64_t instructions = RULE_SET_PATTERN_INSTRUCTIONS);
        ~PatternBudget();
        PatternBudget(const PatternBudget&) = delete;
        PatternBudget& operator=(const PatternBudget&) = delete;

        int64_t Remaining() const { return remaining_; }
        int64_t Total() const { return total_; }
        int64_t InstructionsRemaining() const { return instructions_remaining_; }
        int64_t InstructionsTotal() const { return instructions_total_; }
        // Whether the last pattern refused for the budget was short of
        // instructions (else of bytes).
        bool ShortOfInstructions() const { return short_of_instructions_; }
        // The warning of the patterns past this budget: a few at their level,
        // the rest as debug lines, counted once when the budget goes.
        RepeatedLogLine& PastBudgetLine() { return past_budget_line_; }

    private:
        friend class Matcher;
        const int64_t total_;
        int64_t remaining_;
        const int64_t instructions_total_;
        int64_t instructions_remaining_;
        // Which of the two the last pattern refused for the budget was short of.
        bool short_of_instructions_ = false;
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
    // the lowered texts that evaluation compares. Compiled patterns are left
    // out: the memory budget counted them as they were compiled.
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

    // Compiles the STRING candidates, each lower-cased and wrapped in
    // `prefix` and `suffix`, as case-insensitive patterns: those that compile
    // alone go into as few programs as fit, each program the alternation of
    // its patterns; the same pattern twice is compiled once.
    void CompilePatterns(const std::string& prefix, const std::string& suffix);
    // Whether any compiled pattern is found in the lowered text of a STRING
    // or numeric value; false for every other kind.
    bool SearchPatterns(const MatcherValue& value) const;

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
    class PatternCompiler;

    std::string key_;
    std::vector<std::shared_ptr<Variant>> values_;
    // The programs of the text candidates; set only by CompilePatterns.
    std::vector<std::shared_ptr<const re2::RE2>> patterns_;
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

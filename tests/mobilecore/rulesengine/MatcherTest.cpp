/*
 * Checks Matcher from its JSON form to its answers, its warnings and its printed text. Tests build
 * a matcher with Make, ask it about Variant values and read the warnings that building it logged.
 * Small tables state the expected answers outright. For larger ones ExpectAnswersOfReference
 * compares the matcher, which may prepare or merge its candidates, with a plain reference that
 * tries the candidates one at a time. Those tables end with counts of true and false answers, so a
 * table whose answers are all alike cannot pass.
 */
#include "mobilecore/rulesengine/Matcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonObject.h"
#include "mobilecore/rulesengine/pattern/PatternReference.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ScopedLogCapture;

// Holds the log capture and the helpers the tests share. GoogleTest makes a new fixture object for
// each test, so warnings do not leak from one test into the next; within a test, loops that expect
// different warnings per case clear the log themselves.
class MatcherTest : public ::testing::Test {
protected:
    // The text goes through the native JSON object, so JSON escapes are resolved before a
    // candidate becomes a pattern: a backslash meant for the pattern is written twice in the raw
    // strings below. The result is null when no matcher can be built.
    static std::shared_ptr<Matcher> Make(const std::string& json_text) {
        return Matcher::MatcherWithJsonObject(std::make_shared<NativeJsonObject>(json_text));
    }

    // The messages of the warnings logged under the tag "Matcher".
    std::vector<std::string> Warnings() const {
        std::vector<std::string> messages;
        // Other tags and levels are skipped and the order is kept, since some tests compare the
        // whole list with the messages they expect.
        for (const auto& line : log_.Lines()) {
            if (line.level == "warning" && line.tag == "Matcher") {
                messages.push_back(line.message);
            }
        }
        return messages;
    }

    // How many answers of a table were true, of how many.
    struct TableAnswers {
        int matched = 0;
        int answers = 0;
    };

    // Builds a matcher of each operator (`op` of each of `operators`) over
    // each list of candidates, and expects its answer for each value to be
    // what `reference` answers for the operator, the matcher and the value;
    // counts the answers in `answers`.
    template <class Operator, size_t N, class Reference>
    static void ExpectAnswersOfReference(const std::vector<std::string>& candidate_lists,
                                         const Operator (&operators)[N],
                                         const std::vector<std::shared_ptr<Variant>>& values,
                                         const Reference& reference, TableAnswers& answers) {
        // The ASSERT in these loops returns from this helper only, not from the test that called
        // it, so the caller still goes on to its checks of the counts.
        for (const std::string& candidates : candidate_lists) {
            for (const Operator& op : operators) {
                const auto matcher = Make(std::string(R"({"key": "k", "matcher": ")") + op.op + R"(", "values": )" +
                                          candidates + "}");
                ASSERT_NE(matcher, nullptr);
                for (const auto& value : values) {
                    // The list is cut to 40 characters because one table contains a list of sixty
                    // words.
                    SCOPED_TRACE(std::string(op.op) + " " + candidates.substr(0, 40) + " against " +
                                 value->ToString());
                    // The reference is given the built matcher, not the JSON, so it works on the
                    // candidates that building kept, with numbers already turned into doubles.
                    // Only the matching itself is compared.
                    const bool expected = reference(op, *matcher, *value);
                    answers.matched += expected ? 1 : 0;
                    ++answers.answers;
                    EXPECT_EQ(expected, matcher->Matches(value));
                }
            }
        }
    }

    // A pattern operator, with the anchors that searching one of its
    // candidates alone puts around it.
    struct PatternOperator {
        const char* op;
        const char* prefix;
        const char* suffix;
    };

    // What a pattern operator answers when each candidate searches the value
    // alone: "nc" holds for a present value none of them is found in.
    static bool AnswerOfEachAlone(const PatternOperator& op, const Matcher& matcher, const Variant& value) {
        bool found = false;
        for (const auto& candidate : matcher.GetValues()) {
            // Once one candidate is found the rest are not searched. The anchors are passed beside
            // the candidate, so "sw" searches with "^" in front and "ew" with "$" behind.
            found = found || Testing::FoundAlone(*candidate, value, op.prefix, op.suffix);
        }
        const bool present = value.GetKind() != VariantKind::VARIANT_NULL;
        // Negating found alone would make "nc" true for a null value in which nothing is found,
        // hence the extra test of presence.
        return std::string(op.op) == "nc" ? present && !found : found;
    }

    // In place before a test builds its matcher, because patterns are compiled and warned about
    // while building, not when Matches is called.
    ScopedLogCapture log_{LoggingMode::WARNING_LOG};
};

std::shared_ptr<Variant> Str(const std::string& text) {
    return Variant::FromString(text);
}

// Each row gives an operator, its candidates, a value and the answer. The ordering rows include
// pairs that a comparison of texts would answer differently: "9" sorts after "10" as text but is
// the smaller number, so "gt" is false.
TEST_F(MatcherTest, OperatorsFollowTheirComparisonRules) {
    const auto null_value = Variant::FromNull();
    const auto vector_value = Variant::FromVariantVector({Str("abc")});
    const auto map_value = Variant::FromVariantMap({{"a", Str("abc")}});
    struct Case {
        const char* matcher;
        const char* values;
        std::shared_ptr<Variant> value;
        bool expected;
    };
    // Candidates written as JSON numbers arrive as doubles, which decides several rows: [5] equals
    // the double 5.0 by number, while "5" is compared with its text "5.000000" and fails. In the
    // same way "5000" is found in 1.5, whose text is "1.500000", but the candidate [2] is no text
    // and is not searched for in 123.
    const Case cases[] = {
        // eq: texts ignore case; a text and a number meet through the number's
        // text or the text's leading number; booleans never match.
        {"eq", R"(["ABC"])", Str("abc"), true},
        {"eq", R"(["ABC"])", Str("abd"), false},
        {"eq", R"([5])", Variant::FromInteger(5), true},
        {"eq", R"([5])", Variant::FromLong(5), true},
        {"eq", R"([5])", Variant::FromDouble(5.0), true},
        {"eq", R"([5])", Str("5"), true},
        {"eq", R"([5])", Str("5 apples"), true},
        {"eq", R"([5])", Str("five"), false},
        {"eq", R"(["5"])", Variant::FromInteger(5), true},
        {"eq", R"(["5"])", Variant::FromDouble(5.0), false},
        {"eq", R"(["5.000000"])", Variant::FromDouble(5.0), true},
        {"eq", R"([true])", Variant::FromBoolean(true), false},
        {"eq", R"([true])", Str("true"), false},
        {"eq", R"([true])", Variant::FromInteger(1), false},
        {"eq", R"(["true"])", Variant::FromBoolean(true), false},
        {"eq", R"(["x", "abc"])", Str("ABC"), true},
        {"eq", R"(["abc"])", vector_value, false},
        {"eq", R"(["abc"])", null_value, false},
        {"eq", R"([])", Str("abc"), false},
        // ne: present and equal to no candidate.
        {"ne", R"([true])", Str("x"), true},
        {"ne", R"([true])", Variant::FromBoolean(true), true},
        {"ne", R"(["ABC"])", Str("abc"), false},
        {"ne", R"(["abc"])", null_value, false},
        {"ne", R"(["abc"])", vector_value, true},
        {"ne", R"([])", Str("abc"), true},
        // gt, ge, lt, le: the value against the candidate, as doubles.
        {"gt", R"(["10"])", Str("9"), false},
        {"gt", R"(["10"])", Str("12abc"), true},
        {"gt", R"(["10"])", Str("abc"), false},
        {"gt", R"([5])", Variant::FromInteger(6), true},
        {"gt", R"([5])", Variant::FromInteger(5), false},
        {"gt", R"(["5"])", Variant::FromDouble(5.5), true},
        {"gt", R"([5])", Str("6"), true},
        {"gt", R"([1])", Variant::FromBoolean(true), false},
        {"gt", R"([true])", Variant::FromInteger(5), false},
        {"gt", R"([5])", null_value, false},
        {"gt", R"([])", Variant::FromInteger(5), false},
        {"ge", R"([5])", Variant::FromLong(5), true},
        {"ge", R"([5])", Variant::FromInteger(4), false},
        {"ge", R"(["1"])", Variant::FromBoolean(true), false},
        {"lt", R"([5])", Variant::FromDouble(4.5), true},
        {"lt", R"([5])", Variant::FromDouble(5.0), false},
        {"lt", R"([5])", Str("nan"), false},
        {"lt", R"([0])", Variant::FromBoolean(false), false},
        {"le", R"(["5"])", Str("5"), true},
        {"le", R"([5])", Variant::FromInteger(6), false},
        {"le", R"([5])", map_value, false},
        // co, sw, ew: text candidates are case-insensitive patterns searched in
        // the value's text; other candidates are skipped.
        {"co", R"(["a.c"])", Str("xABCx"), true},
        {"co", R"(["a.c"])", Str("xACx"), false},
        {"co", R"(["2"])", Variant::FromInteger(123), true},
        {"co", R"([2])", Variant::FromInteger(123), false},
        {"co", R"(["5000"])", Variant::FromDouble(1.5), true},
        {"co", R"(["abc"])", Variant::FromBoolean(true), false},
        {"co", R"(["abc"])", vector_value, false},
        {"co", R"(["abc"])", null_value, false},
        {"co", R"([])", Str("abc"), false},
        {"sw", R"(["ab"])", Str("ABC"), true},
        {"sw", R"(["bc"])", Str("abc"), false},
        {"ew", R"(["bc"])", Str("abc"), true},
        {"ew", R"(["bc"])", Str("abcd"), false},
        {"ew", R"(["ab"])", Str("ab\n"), false},
        // nc: present and co is false; kinds that co cannot search satisfy it.
        {"nc", R"(["abc"])", Variant::FromBoolean(true), true},
        {"nc", R"(["abc"])", map_value, true},
        {"nc", R"(["b"])", Str("ABC"), false},
        {"nc", R"(["x"])", Str("ABC"), true},
        {"nc", R"(["abc"])", null_value, false},
        {"nc", R"([])", Str("abc"), true},
        // ex, nx: presence alone.
        {"ex", R"([])", Str(""), true},
        {"ex", R"([])", Variant::FromBoolean(false), true},
        {"ex", R"([])", null_value, false},
        {"nx", R"([])", null_value, true},
        {"nx", R"([])", Str(""), false},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(std::string(test_case.matcher) + " " + test_case.values + " against " +
                     test_case.value->ToString());
        // The list of candidates is inserted without quotes, as it already is JSON; the operator's
        // name gets its quotes here.
        auto matcher = Make(std::string(R"({"key": "k", "matcher": ")") + test_case.matcher + R"(", "values": )" +
                            test_case.values + "}");
        ASSERT_NE(matcher, nullptr);
        EXPECT_EQ(matcher->Matches(test_case.value), test_case.expected);
    }
}

// eq as it compared each candidate with the value before the candidates were
// lowered once: both lowered anew for every candidate.
bool EqualsOneByOne(const Variant& candidate, const Variant& value) {
    // The candidate's kind decides how the pair is compared, so the relation is not symmetric:
    // candidate "5" against the number 5.0 compares texts and fails, while candidate 5 against the
    // text "5" compares numbers and holds.
    const VariantKind candidate_kind = candidate.GetKind();
    const VariantKind value_kind = value.GetKind();
    if (candidate_kind == VariantKind::STRING) {
        std::string candidate_text;
        std::string value_text;
        candidate.GetString(candidate_text);
        if (value_kind == VariantKind::STRING) {
            value.GetString(value_text);
        } else if (!Variant::IsNumericKind(value_kind) || !value.ConvertToString(value_text)) {
            // A value that is neither text nor number has no text to compare, so the boolean true
            // does not equal the candidate "true".
            return false;
        }
        // The lenient form is needed because the values include bytes that are not UTF-8, such as
        // "\xff".
        return StringUtils::ToLowerLenient(candidate_text) == StringUtils::ToLowerLenient(value_text);
    }
    double candidate_number = 0.0;
    double value_number = 0.0;
    // Boolean candidates end here: they equal nothing, not even the same boolean.
    if (!Variant::IsNumericKind(candidate_kind) || !candidate.GetDouble(candidate_number)) {
        return false;
    }
    if (Variant::IsNumericKind(value_kind)) {
        return value.GetDouble(value_number) && candidate_number == value_number;
    }
    // A text value counts by its leading number: "12abc" is read as 12 and equals the candidate
    // 12.
    return value_kind == VariantKind::STRING && value.ConvertToDouble(value_number) &&
           candidate_number == value_number;
}

// Works out each answer with EqualsOneByOne and holds "eq" and "ne" to it. The lists mix what
// lowering or sorting candidates by kind could disturb: letters outside ASCII, an empty text, and
// texts, numbers and booleans side by side.
TEST_F(MatcherTest, EqualsLowersEachCandidateOnceAndAnswersAsComparingThemOneByOne) {
    const char* const candidate_lists[] = {
        R"(["ABC"])",
        R"(["x", "abc", "ÄBC"])",
        R"(["Straße", "İstanbul"])",
        R"(["", "a"])",
        R"([5])",
        R"([5.5, -0.0])",
        R"([1e300, "1E300"])",
        R"(["5", "5.000000", "-0"])",
        R"(["12ABC", 12])",
        R"([true, false, "true"])",
        R"(["a", 1, true, "B", 2.5, "\u00ff"])",
        R"(["ab", "abc", "abcd"])",
    };
    const std::shared_ptr<Variant> values[] = {
        Str("abc"),
        Str("ABC"),
        Str("äbc"),
        Str("STRASSE"),
        Str("straße"),
        Str(""),
        Str("A"),
        Str("5"),
        Str("5 apples"),
        Str("12abc"),
        Str("-0"),
        Str("\xff"),
        Str("\xc3\xbf"),
        Str("B\xff"),
        Variant::FromInteger(5),
        Variant::FromInteger(12),
        Variant::FromLong(-5),
        Variant::FromDouble(5.0),
        Variant::FromDouble(5.5),
        Variant::FromDouble(-0.0),
        Variant::FromDouble(1e300),
        Variant::FromBoolean(true),
        Variant::FromNull(),
        Variant::FromVariantVector({Str("abc")}),
        Variant::FromVariantMap({{"a", Str("abc")}}),
    };
    int matched = 0;
    for (const char* candidates : candidate_lists) {
        const auto equals =
            Make(std::string(R"({"key": "k", "matcher": "eq", "values": )") + candidates + "}");
        const auto not_equals =
            Make(std::string(R"({"key": "k", "matcher": "ne", "values": )") + candidates + "}");
        ASSERT_NE(equals, nullptr);
        ASSERT_NE(not_equals, nullptr);
        for (const auto& value : values) {
            SCOPED_TRACE(std::string(candidates) + " against " + value->ToString());
            bool expected = false;
            // Reads the candidates the "eq" matcher kept; the "ne" matcher is built from the same
            // list, so one expectation serves both.
            for (const auto& candidate : equals->GetValues()) {
                expected = expected || EqualsOneByOne(*candidate, *value);
            }
            matched += expected ? 1 : 0;
            EXPECT_EQ(expected, equals->Matches(value));
            // "ne" is not the plain opposite of "eq": for a null value both are false.
            EXPECT_EQ(value->GetKind() != VariantKind::VARIANT_NULL && !expected, not_equals->Matches(value));
        }
    }
    // The table holds both answers, many times.
    EXPECT_GT(matched, 15);
}

// The pointer itself is null here, unlike a Variant of the null kind, and it counts as absent too.
// "ex" and "nx" are also built without a "values" entry, which "eq" and "co" cannot do without.
TEST_F(MatcherTest, ExistenceOperatorsTreatAMissingValuePointerAsAbsent) {
    EXPECT_FALSE(Make(R"({"key": "k", "matcher": "ex"})")->Matches(nullptr));
    EXPECT_TRUE(Make(R"({"key": "k", "matcher": "nx"})")->Matches(nullptr));
    EXPECT_FALSE(Make(R"({"key": "k", "matcher": "ne", "values": ["a"]})")->Matches(nullptr));
}

TEST_F(MatcherTest, BuildsTheClassNamedByTheOperatorAndLogsEachFailure) {
    struct Case {
        const char* json;
        const char* class_name;  // nullptr: no matcher
        std::vector<std::string> warnings;
    };
    // Warnings stand in the order they are logged. An empty type gives two, one for being empty
    // and one for being unknown. Candidates of an unsupported kind (a list, an object, null) are
    // dropped, and when none is left the warning is the same as for an empty list. "nx" does not
    // complain about a "values" entry that is no list.
    const Case cases[] = {
        {R"({"key": "k", "matcher": "eq", "values": ["a"]})", "MatcherEquals", {}},
        {R"({"key": "k", "matcher": "ne", "values": ["a"]})", "MatcherNotEquals", {}},
        {R"({"key": "k", "matcher": "gt", "values": [1]})", "MatcherGreaterThan", {}},
        {R"({"key": "k", "matcher": "ge", "values": [1]})", "MatcherGreaterThanOrEqual", {}},
        {R"({"key": "k", "matcher": "lt", "values": [1]})", "MatcherLessThan", {}},
        {R"({"key": "k", "matcher": "le", "values": [1]})", "MatcherLessThanOrEqual", {}},
        {R"({"key": "k", "matcher": "co", "values": ["a"]})", "MatcherContains", {}},
        {R"({"key": "k", "matcher": "nc", "values": ["a"]})", "MatcherNotContains", {}},
        {R"({"key": "k", "matcher": "sw", "values": ["a"]})", "MatcherStartsWith", {}},
        {R"({"key": "k", "matcher": "ew", "values": ["a"]})", "MatcherEndsWith", {}},
        {R"({"key": "k", "matcher": "ex"})", "MatcherExists", {}},
        {R"({"key": "k", "matcher": "nx", "values": "ignored"})", "MatcherNotExists", {}},
        {R"({"key": "k", "matcher": "EQ", "values": ["a"]})", nullptr, {"Matcher type \"EQ\" is invalid"}},
        {R"({"key": "k", "matcher": "", "values": ["a"]})",
         nullptr,
         {"Messages - message matcher type is empty", "Matcher type \"\" is invalid"}},
        {R"({"key": "k", "matcher": "eq", "values": []})", "MatcherEquals",
         {"Messages - error creating matcher, values is empty"}},
        {R"({"key": "k", "matcher": "eq", "values": [[1], {"a": 1}, null]})", "MatcherEquals",
         {"Messages - error creating matcher, values is empty"}},
        {R"({"key": "", "matcher": "eq", "values": ["a"]})", "MatcherEquals",
         {"Messages - error creating matcher, key is empty"}},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.json);
        // The cases share one log, so it is emptied before the matcher that writes to it is built.
        log_.Service().Clear();
        auto matcher = Make(test_case.json);
        if (test_case.class_name == nullptr) {
            EXPECT_EQ(matcher, nullptr);
        } else {
            ASSERT_NE(matcher, nullptr);
            // With position 0, rfind can match only at the start, which makes this a test of the
            // prefix.
            EXPECT_EQ(matcher->ToString().rfind(std::string("{ class: \"") + test_case.class_name + "\", ", 0), 0u)
                << matcher->ToString();
        }
        EXPECT_EQ(Warnings(), test_case.warnings);
    }
}

TEST_F(MatcherTest, MissingOrMistypedEntriesNameTheAccessorError) {
    struct Case {
        const char* json;
        bool built;
        std::vector<std::string> warning_prefixes;  // each followed by the error and ")"
        std::string error_code;
    };
    // A missing or mistyped key is tolerated and leaves the matcher with an empty one, but a bad
    // type or candidate list gives no matcher. Without a usable type the lookup goes on with
    // "UNKNOWN", which adds the second warning.
    const Case cases[] = {
        {R"({"key": "k", "values": ["a"]})", false,
         {"Messages - message matcher type is required (", "Matcher type \"UNKNOWN\" is invalid"},
         "json.key_not_found"},
        {R"({"key": "k", "matcher": 5, "values": ["a"]})", false,
         {"Messages - message matcher type is required (", "Matcher type \"UNKNOWN\" is invalid"},
         "json.value_not_string_type"},
        {R"({"matcher": "eq", "values": ["a"]})", true, {"Messages - error creating matcher, key is required ("},
         "json.key_not_found"},
        {R"({"key": ["k"], "matcher": "eq", "values": ["a"]})", true,
         {"Messages - error creating matcher, key is required ("}, "json.value_not_string_type"},
        {R"({"key": "k", "matcher": "eq"})", false, {"Messages - error creating matcher, values is required ("},
         "json.key_not_found"},
        {R"({"key": "k", "matcher": "co", "values": "abc"})", false,
         {"Messages - error creating matcher, values is required ("}, "json.value_not_array_type"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.json);
        log_.Service().Clear();
        auto matcher = Make(test_case.json);
        EXPECT_EQ(matcher != nullptr, test_case.built);
        if (matcher) {
            EXPECT_EQ(matcher->GetKey(), "");
        }
        const auto warnings = Warnings();
        // An ASSERT, because the loop indexes both lists with the same i and the checks after it
        // read warnings[0].
        ASSERT_EQ(warnings.size(), test_case.warning_prefixes.size());
        for (size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_EQ(warnings[i].rfind(test_case.warning_prefixes[i], 0), 0u) << warnings[i];
        }
        // The code tells an absent entry from one of the wrong type; the two share the same
        // message prefix.
        EXPECT_NE(warnings[0].find(test_case.error_code), std::string::npos) << warnings[0];
        // The error's record, which names its file without the folders of
        // the kit's sources.
        EXPECT_NE(warnings[0].find("debug_info"), std::string::npos) << warnings[0];
        EXPECT_EQ(warnings[0].find('/'), std::string::npos) << warnings[0];
    }
}

// Of six entries four survive: the nested list and the null are left out without a warning and the
// others close up, so 2.5 moves from index 5 to index 3. The integer 1 is stored as a double.
TEST_F(MatcherTest, KeepsCandidatesInOrderWithEveryNumberAsADouble) {
    auto matcher = Make(R"({"key": "a.b", "matcher": "eq", "values": ["x", 1, [2], true, null, 2.5]})");
    ASSERT_NE(matcher, nullptr);
    EXPECT_EQ(matcher->GetKey(), "a.b");
    const auto& values = matcher->GetValues();
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0]->GetKind(), VariantKind::STRING);
    EXPECT_EQ(values[1]->GetKind(), VariantKind::DOUBLE);
    EXPECT_EQ(values[2]->GetKind(), VariantKind::BOOLEAN);
    EXPECT_EQ(values[3]->GetKind(), VariantKind::DOUBLE);
    double number = 0.0;
    ASSERT_TRUE(values[3]->GetDouble(number));
    EXPECT_EQ(number, 2.5);
    EXPECT_TRUE(Warnings().empty());
}

TEST_F(MatcherTest, PatternsWithNestedRepetitionRunInLinearTime) {
    // "(a+)+$" takes exponential time in a backtracking engine on a long run of
    // a's that does not end the text.
    auto matcher = Make(R"({"key": "k", "matcher": "co", "values": ["(a+)+$"]})");
    ASSERT_NE(matcher, nullptr);
    const std::string run(20000, 'a');
    // The "!" keeps the run of a's from reaching the end, so the pattern must fail, and that is
    // where a backtracking engine would try every way to split the run. In the last check the "!"
    // stands in front, and an unanchored search may begin after it.
    EXPECT_FALSE(matcher->Matches(Str(run + "!")));
    EXPECT_TRUE(matcher->Matches(Str(run)));
    EXPECT_TRUE(matcher->Matches(Str("!" + run)));
}

TEST_F(MatcherTest, APatternThatDoesNotCompileMatchesNothingAndIsReportedOnce) {
    // "a(" leaves a group open and "(?=a)" is a lookahead, which RE2 does not support, so two of
    // the three candidates are reported. "b" stays usable and decides the answers.
    for (const char* op : {"co", "sw", "ew", "nc"}) {
        SCOPED_TRACE(op);
        log_.Service().Clear();
        auto matcher = Make(std::string(R"({"key": "k", "matcher": ")") + op + R"json(", "values": ["a(", "(?=a)", "b"]})json");
        ASSERT_NE(matcher, nullptr);
        const auto warnings = Warnings();
        ASSERT_EQ(warnings.size(), 2u);
        for (const std::string& warning : warnings) {
            EXPECT_EQ(warning.rfind("Matcher pattern ", 0), 0u) << warning;
            EXPECT_NE(warning.find("is invalid, it matches nothing"), std::string::npos) << warning;
        }
        // Accepts the two warnings in either order.
        EXPECT_TRUE(warnings[0].find("a(") != std::string::npos || warnings[1].find("a(") != std::string::npos);
        // Evaluations reuse what was compiled: no new warning however often.
        const bool contains = std::string(op) != "nc";
        // "b" is found in the first value, so the positive operators hold and "nc" does not. The
        // other two values contain no b, and an invalid pattern counts as not found, so there "nc"
        // holds.
        EXPECT_EQ(matcher->Matches(Str("b")), contains);
        EXPECT_EQ(matcher->Matches(Str("a(")), !contains);
        EXPECT_EQ(matcher->Matches(Str("a")), !contains);
        EXPECT_EQ(Warnings().size(), 2u);
    }
}

TEST_F(MatcherTest, APatternPastTheCapOfOnePatternIsUndecidedOutsideARulesLoad) {
    // Forty bytes that compile to a program of hundreds of kilobytes. Outside
    // a rules load there is no rule to leave out: the matcher holds for
    // neither its positive nor its negative form unless another of its
    // patterns is found.
    // A text longer than what one pattern may take is not even read, and
    // answers the same.
    const std::string heavies[] = {R"(\\w{1000}\\w{1000}\\w{1000}\\w{1000})", std::string(300 * 1024, 'a')};
    // The second text has 300 * 1024 = 307200 bytes, more than the 262144 the warning names. "b"
    // accompanies both as a pattern that can still be decided.
    for (const std::string& heavy : heavies) {
        for (const char* op : {"co", "sw", "ew", "nc"}) {
            SCOPED_TRACE(std::string(op) + " " + heavy.substr(0, 20));
            log_.Service().Clear();
            auto matcher = Make(std::string(R"({"key": "k", "matcher": ")") + op + R"(", "values": [")" + heavy +
                                R"(", "b"]})");
            ASSERT_NE(matcher, nullptr);
            const auto warnings = Warnings();
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].rfind("Matcher pattern ", 0), 0u) << warnings[0];
            EXPECT_NE(warnings[0].find(" on \"k\" is left out: it cannot be built within the 262144 bytes one "
                                       "pattern may take"),
                      std::string::npos)
                << warnings[0];
            // The pattern must not be called invalid: its syntax is right, only its size is
            // refused.
            EXPECT_EQ(warnings[0].find("invalid"), std::string::npos) << warnings[0];
            const bool contains = std::string(op) != "nc";
            // Four times \w{1000} would fit these 4000 letters exactly, so a false "co" shows that
            // the pattern was not run. The run of a's does not occur in them, so there a false
            // "nc" shows the same. An invalid pattern behaves differently: it counts as not found
            // and leaves "nc" true.
            EXPECT_FALSE(matcher->Matches(Str(std::string(4000, 'x'))));
            // Finding "b" settles the matter whatever the left-out pattern would say: the positive
            // operators hold and "nc" fails.
            EXPECT_EQ(matcher->Matches(Str("b")), contains);
        }
    }
}

TEST_F(MatcherTest, PatternOperatorsSearchOnceAndAnswerAsSearchingEachPatternAlone) {
    // Builds the words w0 to w59. Some are prefixes of others, so one value can hold several of
    // them: "W30X" contains both "w3" and "w30".
    std::string words = R"("w0")";
    for (int i = 1; i < 60; ++i) {
        words += R"(, "w)" + std::to_string(i) + "\"";
    }
    const std::vector<std::string> candidate_lists = {
        R"j(["a.c"])j",
        R"j(["ABC", "b"])j",
        R"j(["a|b", "(c)"])j",
        R"j(["x$", "^y", "z"])j",
        R"j(["Ä", "É", "straße"])j",
        R"j(["5", "2\\.5", 12])j",
        R"j(["\\d+x", "x{2}"])j",
        R"j(["a(", "(?=a)", "b"])j",
        R"j(["(?-i)x", "Y"])j",
        R"j(["\\Qa.b", "c"])j",
        R"j(["a", "a", "A"])j",
        R"j([1, true, "1"])j",
        "[" + words + "]",
        R"j([])j",
    };
    // Numbers are searched through their text, such as "25" for 25. A boolean or a list cannot be
    // searched, so "nc" holds for them, but it does not hold for null.
    const std::vector<std::shared_ptr<Variant>> values = {
        Str("xABCx"), Str("abc"), Str("xy"), Str("yx"), Str("zz"), Str("a.b"), Str("axb"), Str("ÄÉ"),
        Str("STRASSE"), Str("12x"), Str("xx"), Str("a("), Str("w59"), Str("w3"), Str("W30X"), Str("\xff"),
        Str(""), Variant::FromInteger(25), Variant::FromDouble(2.5), Variant::FromLong(-1), Variant::FromBoolean(true),
        Variant::FromNull(), Variant::FromVariantVector({Str("abc")}),
    };
    // Only "sw" and "ew" add an anchor. "co" and "nc" run the same search and differ in how
    // AnswerOfEachAlone reads its result.
    const PatternOperator operators[] = {{"co", "", ""}, {"nc", "", ""}, {"sw", "^", ""}, {"ew", "", "$"}};
    TableAnswers answers;
    ExpectAnswersOfReference(candidate_lists, operators, values, AnswerOfEachAlone, answers);
    // The table holds both answers, many times.
    EXPECT_GT(answers.matched, 100);
    // The difference is the number of false answers; without this check a matcher that says true
    // too often might go unnoticed.
    EXPECT_GT(answers.answers - answers.matched, 100);
}

TEST_F(MatcherTest, PatternSyntaxKeepsItsMeaning) {
    // Escapes, Unicode class names, quoting, flags, group names and literals
    // answer as RE2 reads the pattern as written, ignoring case, in the
    // value lowered.
    const std::vector<std::string> syntax = {
        R"j(["\\D"])j",        R"j(["^\\W+$"])j",     R"j(["\\S"])j",        R"j(["a\\B"])j",
        R"j(["\\Aab"])j",      R"j(["b\\z"])j",       R"j(["^\\pL"])j",      R"j(["\\p{Greek}"])j",
        R"j(["^\\PL"])j",      R"j(["\\P{Greek}$"])j", R"j(["\\p{Lu}"])j",   R"j(["\\QA.B\\E"])j",
        R"j(["\\QA|B"])j",     R"j(["(?U)a+b"])j",      R"j(["(?P<Name>ab)"])j", R"j(["^[\\D]+$"])j",
        R"j(["^[^\\W]"])j",    R"j(["[\\pN]$"])j",    R"j(["\\x{41}.B"])j",  R"j(["a\\Cb"])j",
        R"j(["[[:^alpha:]]"])j", R"j(["ÄB"])j",          R"j(["İ"])j",           R"j(["ΣΑ"])j",
        R"j(["STRASSE"])j",      R"j(["\u212a"])j",      R"j(["[A-C]x"])j",
        // A count RE2 does not read (its brace is text), a repeat of what
        // reads nothing after "^" (it repeats the "^"), a range ending in "[".
        R"j(["x{2,1000000000}"])j", R"j(["^(?i)?a"])j",   R"j(["^\\Q\\E*a"])j", R"j(["[!-[:]|x:]"])j",
    };
    // Some values spell out what a pattern means when its signs are plain text: "x{2,1000000000}"
    // is found in the value of that same spelling, since RE2 takes its brace literally.
    const std::vector<std::shared_ptr<Variant>> values = {
        Str("123"),  Str("12a"), Str("ABC"), Str("a-b"), Str("   "),   Str(" x "), Str("ab"),  Str("a b"),
        Str("cab"),  Str("é1"),  Str("xσx"), Str("ΑΒΓ"), Str("a.b"),   Str("AXB"), Str("a|b"), Str("aaab"),
        Str("äb"),   Str("İ"),   Str("i"),   Str("σα"),  Str("ſtraße"), Str("k"),  Str("Bx"),  Str("a\xff" "b"),
        Str(""),     Variant::FromInteger(12), Str("xx"), Str("x{2,1000000000}"), Str("ba"), Str("~x:]"),
    };
    const PatternOperator operators[] = {{"co", "", ""}, {"nc", "", ""}, {"sw", "^", ""}, {"ew", "", "$"}};
    TableAnswers answers;
    ExpectAnswersOfReference(syntax, operators, values, AnswerOfEachAlone, answers);
    EXPECT_GT(answers.matched, 100);
    EXPECT_GT(answers.answers - answers.matched, 100);
    // All of these patterns compile. A warning would mean that one was dropped and its rows
    // compared only "not found" with "not found".
    EXPECT_TRUE(Warnings().empty());
}

// A matcher built outside a rules load has its patterns as a rule set of its
// own: texts searched alike ("x+" is searched as "x") are one pattern there,
// counts are read as RE2 reads them (one with a leading zero is no count: the
// braces are literals), and classes whose ranges cross letter case or pass
// ASCII keep their ranges; each operator answers as its patterns searched
// alone, and none of them fails.
TEST_F(MatcherTest, AMatcherBuiltOutsideALoadAnswersAsEachPatternAlone) {
    // "x+" and "x" appear together in both orders, because treating them as one pattern must not
    // make the answer depend on which comes first.
    const std::vector<std::string> candidate_lists = {
        R"j(["x+", "x"])j",          R"j(["x", "x+"])j",         R"j(["[0-9]+", "[0-9]", "[0-9]*"])j",
        R"j(["^ab", "ab"])j",        R"j(["a(", "a+"])j",        R"j(["x*"])j",
        R"j(["x{01,}"])j",           R"j(["x{01}", "x{1,02}"])j", R"j(["x{,2}", "x{2,}"])j",
        R"j(["[A-z]"])j",            R"j(["[Z-a]"])j",           R"j(["^[a-zA-ZÀ-ÿ]+$"])j",
        R"j(["^[Α-ω]+$"])j",         R"j(["İ"])j",               R"j(["[À-Þ]", "^[À-ÿ]+$"])j",
        R"j(["[Ѐ-я]{3}", "ǅ"])j",
    };
    // "_", "^", "`" and "[" lie between "Z" and "a" in ASCII, so the ranges "[A-z]" and "[Z-a]"
    // include them although they are no letters. Values such as "x{01}" repeat a brace that is
    // read as text.
    const std::vector<std::shared_ptr<Variant>> values = {
        Str("y"),      Str("x"),      Str("xx"),     Str("xxx"),      Str("5"),        Str("ab"),  Str("xab"),
        Str("a("),     Str(""),       Str("x{01,}"), Str("x{01}"),    Str("x{1,02}"),  Str("x{,2}"), Str("_"),
        Str("^"),      Str("`"),      Str("["),      Str("Z"),        Str("straße"),   Str("Größe"), Str("STRASSE"),
        Str("καλημέρα"), Str("ΚΑΛΗΜΈΡΑ"), Str("i"), Str("İ"),         Str("ı"),        Str("ǆ"),   Str("Ä"),
        Str("þ"),      Str("привет"), Variant::FromInteger(55), Variant::FromNull(), Variant::FromBoolean(true),
    };
    const PatternOperator operators[] = {{"co", "", ""}, {"nc", "", ""}, {"sw", "^", ""}, {"ew", "", "$"}};
    TableAnswers answers;
    ExpectAnswersOfReference(candidate_lists, operators, values, AnswerOfEachAlone, answers);
    // The absence of warnings is not checked here, since one list contains "a(", which does not
    // compile.
    EXPECT_GT(answers.matched, 300);
    EXPECT_GT(answers.answers - answers.matched, 300);
}

TEST_F(MatcherTest, AnchoredPatternsAnswerAsSearchingEachAloneOnLongValues) {
    // "sw" patterns anchored at the start are matched there only, "ew" ones
    // that span a few bytes in the value's last bytes: the answers are those
    // of the whole value searched.
    const std::vector<std::string> candidate_lists = {
        R"j(["x", "\\.pdf", "é"])j",
        R"j(["(ab|cd)ef", "[0-9]{3}"])j",
        R"j(["a|b", "^x"])j",
        R"j(["\\bend", "(?m)end"])j",
        R"j(["e.d", "x*"])j",
        R"j(["k", "S"])j",
        R"j(["[^a]{2}", "a{5}"])j",
    };
    // Long enough that both ends of a value lie far apart, so a hit at the wrong end shows: the
    // "X" before the run must not satisfy "x" under "ew".
    const std::string run(20000, 'a');
    const std::vector<std::shared_ptr<Variant>> values = {
        Str(run), Str(run + "X"), Str("X" + run), Str(run + ".PDF"), Str(run + "é"), Str(run + "abef"),
        Str("cdef" + run), Str(run + "123"), Str("123" + run), Str(run + " end"), Str(run + "end"),
        Str("end" + run), Str(run + "\nend"), Str(run + "eXd"), Str(run + "K"), Str(run + "\u212a"),
        Str("ſ" + run), Str(run + "bb"), Str("bb" + run), Str(""), Variant::FromInteger(123),
    };
    // An anchored pattern may still match nothing at all: "x*" with "$" behind it is found at the
    // end of any text, the empty one included.
    const PatternOperator operators[] = {{"sw", "^", ""}, {"ew", "", "$"}, {"co", "", ""}, {"nc", "", ""}};
    TableAnswers answers;
    ExpectAnswersOfReference(candidate_lists, operators, values, AnswerOfEachAlone, answers);
    EXPECT_GT(answers.matched, 50);
    EXPECT_GT(answers.answers - answers.matched, 50);
}

TEST_F(MatcherTest, OrderingOperatorsAnswerAsComparingEachCandidate) {
    const std::vector<std::string> candidate_lists = {
        R"([5])",       R"(["10"])",         R"(["abc", 3])", R"([1e300, -1e300])", R"(["nan", 2])",
        R"([-0.0, 0])", R"(["12abc", "7"])", R"([true, 1])",  R"([])",              R"(["inf", "-inf"])",
    };
    // The text of 400 nines is beyond the largest double, about 1.8e308, and "nan" comes both as a
    // text and as a number.
    const std::vector<std::shared_ptr<Variant>> values = {
        Str("9"), Str("12abc"), Str("abc"), Str(" 4"), Str("-0"), Str("inf"), Str("nan"), Str(std::string(400, '9')),
        Variant::FromInteger(5), Variant::FromLong(-5), Variant::FromDouble(5.0), Variant::FromDouble(0.0),
        Variant::FromDouble(std::nan("")), Variant::FromDouble(1e300), Variant::FromBoolean(true),
        Variant::FromNull(),
    };
    // Four separate comparisons, because none of them holds for NaN: "ge" cannot be obtained by
    // negating "lt".
    const struct {
        const char* op;
        std::function<bool(double, double)> test;
    } operators[] = {{"gt", [](double a, double b) { return a > b; }},
                     {"ge", [](double a, double b) { return a >= b; }},
                     {"lt", [](double a, double b) { return a < b; }},
                     {"le", [](double a, double b) { return a <= b; }}};
    TableAnswers answers;
    ExpectAnswersOfReference(
        candidate_lists, operators, values,
        [](const auto& op, const Matcher& matcher, const Variant& value) {
            bool expected = false;
            for (const auto& candidate : matcher.GetValues()) {
                // The value is the first operand and the candidate the second, so "gt" means value
                // > candidate. One candidate that satisfies the test is enough, and an empty list
                // gives false.
                expected = expected || Matcher::CompareAsDoubles(value, *candidate, op.test);
            }
            return expected;
        },
        answers);
    EXPECT_GT(answers.matched, 50);
    EXPECT_GT(answers.answers - answers.matched, 50);
}

TEST_F(MatcherTest, PatternsThatRealRulesUseCompileWithinTheBudget) {
    // Joins screen_name_0 to screen_name_199 with "|". The first word gets no bar in front, as an
    // empty alternative would be found in any value and make the row meaningless.
    std::string many_words;
    for (int i = 0; i < 200; ++i) {
        many_words += (i == 0 ? "" : "|") + std::string("screen_name_") + std::to_string(i);
    }
    struct Case {
        std::string pattern;
        std::string value;
    };
    // These patterns are put into the JSON as they stand, hence the doubled backslashes. In the
    // last row ".*" is found in the empty text because it can match nothing at all.
    const Case cases[] = {
        {"checkout", "Checkout Complete"},
        {"^(log ?in|sign ?up|register)$", "Sign Up"},
        {many_words, "screen_name_199"},
        {R"(^https?://[a-z0-9.-]+/product/[0-9]{1,8}(\\?.*)?$)", "https://shop.example/product/1234?x=1"},
        {R"([a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,})", "Jane.Doe@example.com"},
        {R"(\\w{1,100}\\s+\\d{4})", "Order 2024"},
        {".*", ""},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.pattern);
        auto matcher = Make(R"({"key": "k", "matcher": "co", "values": [")" + test_case.pattern + R"("]})");
        ASSERT_NE(matcher, nullptr);
        // The log is not cleared between cases, so this also fails if an earlier case left a
        // warning behind.
        EXPECT_TRUE(Warnings().empty());
        EXPECT_TRUE(matcher->Matches(Str(test_case.value)));
    }
}

TEST_F(MatcherTest, PatternsKeepTheirAnchorsAndIgnoreCase) {
    struct Case {
        const char* matcher;
        const char* candidate;
        const char* value;
        bool expected;
    };
    // The anchor is joined to the pattern as plain text: "^" and "a|b" give "^a|b", which finds
    // the b of "xb" in any place. With the group, "^(a|b)" ties both alternatives to the start, so
    // "xb" fails. Anchors written inside a "co" pattern keep their meaning.
    const Case cases[] = {
        {"sw", "a|b", "xb", true},  // only the first alternative is anchored
        {"ew", "a|b", "ax", true},  // only the last alternative is anchored
        {"sw", "(a|b)", "xb", false},
        {"co", "^ABC$", "abc", true},
        {"co", "[A-C]+", "xbx", true},
        {"co", "Ä", "xäx", true},
        {"co", "é", "XÉX", true},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(std::string(test_case.matcher) + " " + test_case.candidate + " " + test_case.value);
        auto matcher = Make(std::string(R"({"key": "k", "matcher": ")") + test_case.matcher + R"(", "values": [")" +
                            test_case.candidate + R"("]})");
        ASSERT_NE(matcher, nullptr);
        EXPECT_EQ(matcher->Matches(Str(test_case.value)), test_case.expected);
    }
}

TEST_F(MatcherTest, TextThatIsNotUtf8IsComparedWithoutRaising) {
    // Event values need not be valid UTF-8; such a text is lower-cased in its
    // ASCII letters only.
    const auto broken = Str("AB\xff");
    struct Case {
        const char* json;
        bool expected;
    };
    // Lowered, the value is "ab" followed by the byte 0xff. The searches for "b" and "ab" succeed
    // before that byte, but "eq" compares whole texts, and the extra byte makes the value differ
    // from "ab".
    const Case cases[] = {
        {R"({"key": "k", "matcher": "co", "values": ["b"]})", true},
        {R"({"key": "k", "matcher": "sw", "values": ["ab"]})", true},
        {R"({"key": "k", "matcher": "nc", "values": ["x"]})", true},
        {R"({"key": "k", "matcher": "eq", "values": ["ab"]})", false},
        {R"({"key": "k", "matcher": "ne", "values": ["ab"]})", true},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.json);
        auto matcher = Make(test_case.json);
        ASSERT_NE(matcher, nullptr);
        EXPECT_EQ(matcher->Matches(broken), test_case.expected);
    }
}

TEST_F(MatcherTest, CompareAsDoublesReadsTextsAndNumbersOnly) {
    const auto greater = [](double a, double b) { return a > b; };
    struct Case {
        std::shared_ptr<Variant> a;
        std::shared_ptr<Variant> b;
        bool expected;
    };
    // When either side gives no number the answer is false without regard to the comparison: true
    // against 0 is not read as 1 > 0, because booleans are not converted. NaN does count as a
    // number but fails the comparison itself.
    const Case cases[] = {
        {Str("3"), Str("2"), true},
        {Str("3"), Str("x"), false},
        {Str("x"), Str("2"), false},
        {Variant::FromInteger(3), Str("2"), true},
        {Str("3"), Variant::FromLong(2), true},
        {Variant::FromDouble(3.5), Variant::FromInteger(3), true},
        {Variant::FromBoolean(true), Variant::FromInteger(0), false},
        {Variant::FromInteger(1), Variant::FromBoolean(false), false},
        {Variant::FromNull(), Variant::FromInteger(0), false},
        {Variant::FromDouble(std::nan("")), Variant::FromInteger(0), false},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.a->ToString() + " > " + test_case.b->ToString());
        EXPECT_EQ(Matcher::CompareAsDoubles(*test_case.a, *test_case.b, greater), test_case.expected);
    }
}

TEST_F(MatcherTest, InitializeMatcherTypeDictionaryMakesAnEmptyMatcher) {
    // Makes the matcher from the operator's name alone, with no JSON read, so key and candidates
    // are still empty. Names are case-sensitive: "Ge" gives null and the single warning checked at
    // the end, which also shows that "ge" logged none.
    auto matcher = Matcher::InitializeMatcherTypeDictionary("ge");
    ASSERT_NE(std::dynamic_pointer_cast<MatcherGreaterThanOrEqual>(matcher), nullptr);
    EXPECT_EQ(matcher->GetKey(), "");
    EXPECT_TRUE(matcher->GetValues().empty());
    EXPECT_EQ(Matcher::InitializeMatcherTypeDictionary("Ge"), nullptr);
    EXPECT_EQ(Warnings(), std::vector<std::string>{"Matcher type \"Ge\" is invalid"});
}

TEST_F(MatcherTest, PrettyTextReadsAsAnExpression) {
    struct Case {
        const char* matcher;
        const char* values;
        const char* expected;
    };
    // One term is written per candidate and the terms are joined by " OR ", so an empty list
    // leaves "()". The candidate 2 is a double and prints as nothing, which leaves a blank before
    // the closing parenthesis. "ex" and "nx" print a single term even when candidates are given.
    const Case cases[] = {
        {"eq", R"(["a", "b"])", "(k EQUALS a OR k EQUALS b)"},
        {"ne", R"(["a"])", "(k NOT EQUALS a)"},
        {"gt", R"(["1", 2])", "(k GREATER THAN 1 OR k GREATER THAN )"},
        {"ge", R"(["1"])", "(k GREATER THAN OR EQUALS 1)"},
        {"lt", R"(["1"])", "(k LESS THAN 1)"},
        {"le", R"(["1"])", "(k LESS THAN OR EQUALS 1)"},
        {"co", R"(["a"])", "(k CONTAINS a)"},
        {"nc", R"(["a"])", "(k NOT CONTAINS a)"},
        {"sw", R"(["a"])", "(k STARTS WITH a)"},
        {"ew", R"(["a"])", "(k ENDS WITH a)"},
        {"eq", R"([])", "()"},
        {"ex", R"(["a"])", "(k EXISTS)"},
        {"nx", R"(["a"])", "(k NOT EXISTS)"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.matcher);
        auto matcher = Make(std::string(R"({"key": "k", "matcher": ")") + test_case.matcher + R"(", "values": )" +
                            test_case.values + "}");
        ASSERT_NE(matcher, nullptr);
        EXPECT_EQ(matcher->ToString(ToStringOptions::Pretty()), test_case.expected);
        // The helper writes the pretty form only; with default options it returns an empty text
        // for each operator of the table.
        EXPECT_EQ(matcher->ToStringImplHelper(ToStringOptions(), " EQUALS "), "");
    }
}

TEST_F(MatcherTest, RecordTextNamesTheClassKeyAndValues) {
    auto matcher = Make(R"({"key": "k", "matcher": "eq", "values": ["a"]})");
    ASSERT_NE(matcher, nullptr);
    // The text of the candidates is taken from StringUtils, so this test fixes only the frame
    // around it, including the two blanks before the closing brace.
    const std::string values = StringUtils::ToString(matcher->GetValues());
    EXPECT_EQ(matcher->ToString(), "{ class: \"MatcherEquals\", key: \"k\", values: " + values + "  }");
    auto exists = Make(R"({"key": "k", "matcher": "nx"})");
    // Built without a "values" entry, the matcher still prints its empty list, as [].
    EXPECT_EQ(exists->ToString(), "{ class: \"MatcherNotExists\", key: \"k\", values: []  }");
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

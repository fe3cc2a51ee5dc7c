#include "mobilecore/rulesengine/pattern/PatternRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/rulesengine/Matcher.h"
#include "mobilecore/rulesengine/pattern/PatternPool.h"
#include "mobilecore/rulesengine/pattern/PatternSet.h"
#include "mobilecore/rulesengine/pattern/PatternTestRules.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/RepeatedLogLine.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonObject.h"
#include "support/OrdinaryRules.h"
#include "support/OwnerRuleSets.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::Answers;
using Testing::MatcherSpec;
using Testing::ScopedLogCapture;

// Forty bytes that RE2 compiles to a program of hundreds of kilobytes: past
// what one pattern may take.
const char* const kTooLarge = R"(\\w{1000}\\w{1000}\\w{1000}\\w{1000})";

class PatternRulesTest : public ::testing::Test {
protected:
    std::vector<std::string> Lines(const char* level) const {
        std::vector<std::string> messages;
        for (const auto& line : log_.Lines()) {
            if (line.level == level && line.tag == "Matcher") {
                messages.push_back(line.message);
            }
        }
        return messages;
    }

    ScopedLogCapture log_{LoggingMode::WARNING_LOG};
    Answers answers_;
};

TEST_F(PatternRulesTest, OrdinaryRuleSetsKeepEveryPatternAndAnswerAsSearchingEachAlone) {
    Testing::OrdinaryRules generator(11);
    std::vector<std::string> words;
    for (int i = 0; i < 1000; ++i) {
        words.push_back(generator.Word(5, 12));
    }
    struct Case {
        const char* label;
        std::vector<MatcherSpec> rules;
    };
    std::vector<Case> cases;
    for (const size_t count : {100, 500, 2000}) {
        cases.push_back({"ordinary rules", generator.Rules(count)});
    }
    cases.push_back({"one co of 1,000 keywords", {MatcherSpec{"contextdata.page", "co", words}}});
    cases.push_back({"one nc of 1,000 keywords", {MatcherSpec{"contextdata.page", "nc", words}}});
    Answers answers;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(c.rules.size()) + " rules");
        log_.Service().Clear();
        PatternRules patterns("", nullptr, PatternPool::RULE_SET_MEMORY, Testing::kUnboundedLoadMs);
        const Testing::ReadRules read = Testing::Read(patterns, Testing::OneMatcherEach(c.rules));
        EXPECT_TRUE(read.left_out.empty());
        EXPECT_TRUE(Lines("warning").empty());
        std::vector<std::string> values = generator.Values(c.rules, 30);
        for (size_t i = 0; i < 10; ++i) {
            values.push_back("x" + words[i * 37] + "." + words[i * 53]);
        }
        Testing::ExpectAnswersOfReference(read.Matchers(), values, answers);
    }
    // The table holds both answers, many times.
    EXPECT_GT(answers.held, 1000);
    EXPECT_GT(answers.answered - answers.held, 1000);
}

// The shapes owners write beside the team's mix (keyword lists in other
// scripts, a rule a keyword, domains, cart actions, user agents, card
// numbers, "sw"/"ew" of two words, shop paths and gaps, and the mix of them
// over seven keys), at the sizes owners write them: every rule kept, every
// answer as the pattern's alone, on values of up to 10,000 characters.
TEST_F(PatternRulesTest, OwnersRuleSetsKeepEveryRuleAndAnswerAsSearchingEachAlone) {
    Testing::OwnerRuleSets owners(3);
    std::vector<Testing::OwnerRuleSets::Set> sets = owners.All(1000, 1000);
    for (Testing::OwnerRuleSets::Set& set : Testing::OwnerRuleSets::MemorySets(1)) {
        sets.push_back(std::move(set));
    }
    Answers answers;
    for (Testing::OwnerRuleSets::Set& set : sets) {
        SCOPED_TRACE(set.label);
        log_.Service().Clear();
        PatternRules patterns("", nullptr, PatternPool::RULE_SET_MEMORY, Testing::kUnboundedLoadMs);
        const Testing::ReadRules read = Testing::Read(patterns, set.rules);
        EXPECT_TRUE(read.left_out.empty());
        EXPECT_TRUE(Lines("warning").empty());
        std::vector<std::string> values = owners.Values(set, 4, 10000);
        const std::vector<std::string> short_values = owners.Values(set, 20, 80);
        values.insert(values.end(), short_values.begin(), short_values.end());
        values.insert(values.end(), set.values.begin(), set.values.end());
        Testing::ExpectAnswersOfReference(read.Matchers(), values, answers);
    }
    EXPECT_GT(answers.held, 10000);
    EXPECT_GT(answers.answered - answers.held, 10000);
}

// Memory is given for what is built, set by set, in the order of the file:
// families owners write are kept whole as far as their sets fit in the pool.
// Each family here is an eighth of the size at which owners write it, read
// with an eighth of the rule set's memory: what the family needs of the pool
// is as near to it as at full size.
TEST_F(PatternRulesTest, FamiliesOwnersWriteAreKeptWholeAsFarAsTheirSetsFitThePool) {
    struct Case {
        std::string label;
        std::vector<std::vector<MatcherSpec>> rules;
        std::vector<std::string> values;
    };
    std::vector<Case> cases;
    // Each "\b" pattern is a start of its own.
    cases.push_back({"1,000 co \\bkw<i>, then co hello", {}, {"hello", "kw17 kw999", "akw3", "kw1000"}});
    for (int i = 0; i < 1000; ++i) {
        cases.back().rules.push_back({MatcherSpec{"k", "co", {"\\\\bkw" + std::to_string(i)}}});
    }
    cases.back().rules.push_back({MatcherSpec{"other", "co", {"hello"}}});
    // Patterns that add a few bytes each to what they share with the one
    // before.
    cases.push_back({"2,500 sw https://shop\\.example\\.com/products/item-<6 digits>",
                     {},
                     {"https://shop.example.com/products/item-100007", "https://shop.example.com/products/item-1",
                      "xhttps://shop.example.com/products/item-100014"}});
    for (int i = 0; i < 2500; ++i) {
        cases.back().rules.push_back({MatcherSpec{
            "url", "sw", {"https://shop\\\\.example\\\\.com/products/item-" + std::to_string(100000 + 7 * i)}}});
    }
    // An owners' file over many keys.
    Testing::OrdinaryRules generator(97);
    cases.push_back({"1,250 rules over 20 keys", {}, {}});
    std::vector<MatcherSpec> specs;
    for (int i = 0; i < 1250; ++i) {
        MatcherSpec spec = generator.Rule();
        spec.key = "contextdata.k" + std::to_string(i % 20);
        specs.push_back(spec);
    }
    cases.back().rules = Testing::OneMatcherEach(specs);
    cases.back().values = generator.Values(specs, 20);
    Answers answers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        log_.Service().Clear();
        PatternRules patterns("", nullptr, PatternPool::RULE_SET_MEMORY / 8, Testing::kUnboundedLoadMs);
        const Testing::ReadRules read = Testing::Read(patterns, c.rules);
        EXPECT_TRUE(read.left_out.empty()) << read.left_out.size() << " left out";
        EXPECT_TRUE(Lines("warning").empty());
        EXPECT_LE(patterns.Pool()->Used(), PatternPool::RULE_SET_MEMORY / 8);
        Testing::ExpectAnswersOfReference(read.Matchers(), c.values, answers);
    }
    EXPECT_GT(answers.held, 100);
}

// A file whose patterns the pool cannot hold keeps the rules whose sets fit,
// built in the order of the file, and leaves out the rest, named: whether
// the records of its patterns or its starts are what would pass the pool.
TEST_F(PatternRulesTest, AFileThePoolCannotHoldKeepsItsFirstRules) {
    struct Case {
        const char* label;
        std::function<std::string(int)> pattern;
    };
    const std::vector<Case> cases = {
        {"literals of one start", [](int i) { return "lit" + std::to_string(i) + "x"; }},
        {"a start each", [](int i) { return "\\\\bw" + std::to_string(i) + "\\\\b"; }},
    };
    constexpr int64_t kPool = 512 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        log_.Service().Clear();
        std::vector<MatcherSpec> specs;
        for (int i = 0; i < 5000; ++i) {
            specs.push_back(MatcherSpec{"k", "co", {c.pattern(i)}});
        }
        PatternRules patterns("", nullptr, kPool, Testing::kUnboundedLoadMs);
        const Testing::ReadRules read = Testing::Read(patterns, Testing::OneMatcherEach(specs));
        ASSERT_FALSE(read.kept.empty());
        ASSERT_FALSE(read.left_out.empty());
        // The first rules are built (a set built for one serves the later
        // rules of its patterns, which are kept too).
        EXPECT_EQ(1u, read.kept_positions.front());
        EXPECT_GT(read.kept.size(), 100u);
        EXPECT_LE(patterns.Pool()->Used(), kPool);
        const auto warnings = Lines("warning");
        ASSERT_FALSE(warnings.empty());
        EXPECT_NE(std::string::npos, warnings[0].find(" does not fit in the 524288 bytes the patterns of a rule set may hold"))
            << warnings[0];
        Testing::ExpectAnswersOfReference(read.Matchers(), {"lit1x", "lit10x lit4999x", "w3 w17", "xw3"}, answers_);
    }
}

// A line that leaves a rule out quotes that rule's pattern as its file wrote
// it, also where its entry is shared with another rule's ("x+" is searched
// as "x", "sw" of "ab" as "^ab").
TEST_F(PatternRulesTest, ALeftOutRulesLineQuotesItsOwnPatternAsWritten) {
    struct Case {
        MatcherSpec first;
        MatcherSpec second;
        std::string first_quoted;
        std::string second_quoted;
    };
    const std::vector<Case> cases = {
        {{"k", "co", {"x"}}, {"k", "co", {"x+"}}, "\"x\"", "\"x+\""},
        {{"k", "co", {"x+"}}, {"k", "nc", {"x"}}, "\"x+\"", "\"x\""},
        {{"k", "co", {"^ab"}}, {"k", "sw", {"ab"}}, "\"^ab\"", "\"ab\""},
        {{"k", "sw", {"ab+"}}, {"k", "co", {"^ab"}}, "\"ab+\"", "\"^ab\""},
        {{"k", "ew", {"ab"}}, {"k", "co", {"ab$"}}, "\"ab\"", "\"ab$\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first.op + " " + c.first.candidates[0] + " beside " + c.second.op + " " +
                     c.second.candidates[0]);
        log_.Service().Clear();
        // Room for the patterns' records, none for a set.
        PatternRules patterns("", nullptr, 16 * 1024, Testing::kUnboundedLoadMs);
        const Testing::ReadRules read = Testing::Read(patterns, {{c.first}, {c.second}});
        EXPECT_EQ((std::vector<size_t>{1, 2}), read.left_out);
        const auto warnings = Lines("warning");
        ASSERT_EQ(2u, warnings.size());
        EXPECT_EQ(0u, warnings[0].rfind("Rule 1 of the rules file (consequences \"c1\") is left out: its pattern " +
                                            c.first_quoted + " on \"k\" does not fit",
                                        0))
            << warnings[0];
        EXPECT_EQ(0u, warnings[1].rfind("Rule 2 of the rules file (consequences \"c2\") is left out: its pattern " +
                                            c.second_quoted + " on \"k\" does not fit",
                                        0))
            << warnings[1];
    }
    // A pattern refused as it is read is quoted as written too.
    log_.Service().Clear();
    PatternRules patterns("", nullptr, PatternPool::RULE_SET_MEMORY, Testing::kUnboundedLoadMs);
    const Testing::ReadRules read = Testing::Read(patterns, {{MatcherSpec{"k", "sw", {kTooLarge}}}});
    EXPECT_EQ(std::vector<size_t>{1}, read.left_out);
    const auto warnings = Lines("warning");
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ(0u, warnings[0].rfind("Rule 1 of the rules file (consequences \"c1\") is left out: its pattern "
                                    "\"\\\\w{1000}",
                                    0))
        << warnings[0];
}

// Rules whose patterns share an entry make the same sets whichever came
// first: the set a pattern goes in is read from its searched text.
TEST_F(PatternRulesTest, TheSetsAreTheSameWhicheverPatternOfAnEntryCameFirst) {
    struct Case {
        const char* first;
        const char* second;
    };
    // "x+" is searched as "x", which begins with the piece "xa" and "xb"
    // begin with: with them and fifteen patterns of a start each, one set.
    const std::vector<Case> cases = {{"x+", "x"}, {"x{2,}", "x{2}"}, {"ab*", "ab{0}"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " and " + c.second);
        std::vector<int64_t> used;
        for (const bool swapped : {false, true}) {
            std::vector<std::vector<MatcherSpec>> rules = {{MatcherSpec{"k", "co", {swapped ? c.second : c.first}}},
                                                           {MatcherSpec{"k", "co", {swapped ? c.first : c.second}}}};
            for (const char* more : {"xa", "xb", "xab", "abc"}) {
                rules.push_back({MatcherSpec{"k", "co", {more}}});
            }
            for (int i = 0; i < 14; ++i) {
                rules.push_back({MatcherSpec{"k", "co", {"(p" + std::to_string(i) + ")"}}});
            }
            PatternRules patterns("", nullptr, PatternPool::RULE_SET_MEMORY, Testing::kUnboundedLoadMs);
            const Testing::ReadRules read = Testing::Read(patterns, rules);
            EXPECT_TRUE(read.left_out.empty());
            used.push_back(patterns.Pool()->Used());
            Testing::ExpectAnswersOfReference(read.Matchers(), {"x", "xx", "xab", "ab", "abc", "p3", "(p3)"},
                                              answers_);
        }
        EXPECT_EQ(used[0], used[1]);
    }
}

// What is not built within the load's time has its rules left out, named,
// whether it was read by then or not: with no time at all, every rule that
// holds a pattern.
TEST_F(PatternRulesTest, WhatIsNotBuiltWithinTheLoadsTimeIsLeftOutNamed) {
    std::vector<std::vector<MatcherSpec>> rules = {
        {MatcherSpec{"k", "co", {"a+b"}}}, {MatcherSpec{"k", "sw", {"c"}}}, {MatcherSpec{"k", "eq", {"d"}}}};
    // Enough patterns that some are not read either.
    for (int i = 0; i < 12; ++i) {
        rules.push_back({MatcherSpec{"k" + std::to_string(i % 3), "co", {"x" + std::to_string(i), "y+"}}});
    }
    PatternRules patterns("", nullptr, PatternPool::RULE_SET_MEMORY, 0);
    const Testing::ReadRules read = Testing::Read(patterns, rules);
    ASSERT_EQ(1u, read.kept.size());
    EXPECT_EQ(3u, read.kept_positions[0]);
    EXPECT_EQ(rules.size() - 1, read.left_out.size());
    const auto warnings = Lines("warning");
    EXPECT_EQ(rules.size() - 1, warnings.size());
    EXPECT_NE(warnings.end(),
              std::find(warnings.begin(), warnings.end(),
                        "Rule 1 of the rules file (consequences \"c1\") is left out: its pattern \"a+b\" on \"k\" was "
                        "not built within the 0.0 s of CPU time a rules load may take"));
    for (const std::string& warning : warnings) {
        EXPECT_NE(std::string::npos, warning.find(" was not built within the 0.0 s of CPU time a rules load may take"))
            << warning;
    }
}

// A rule left out, for a pattern that cannot be built or that the rule
// set's memory cannot hold, lets go of what it held: the rules kept that
// hold the same searched text ("x+" is searched as "x", "co" of "^ab" as
// "sw" of "ab") answer as their patterns searched alone, whatever the
// operator.
TEST_F(PatternRulesTest, ARuleLeftOutNeverChangesWhatAnotherRuleAnswers) {
    struct Case {
        MatcherSpec kept;
        // The left-out rule's matcher: its first candidate shares the kept
        // one's searched text; a pattern that cannot be kept follows.
        MatcherSpec left_out;
    };
    std::vector<Case> cases;
    for (const char* op : {"co", "nc", "sw", "ew"}) {
        cases.push_back({{"k", op, {"x"}}, {"k", op, {"x+"}}});
        cases.push_back({{"k", op, {"go"}}, {"k", op, {"go+"}}});
        cases.push_back({{"k", op, {"[0-9]"}}, {"k", op, {"[0-9]+"}}});
        cases.push_back({{"k", op, {"x+"}}, {"k", op, {"x"}}});
    }
    cases.push_back({{"k", "co", {"^ab"}}, {"k", "sw", {"ab"}}});
    cases.push_back({{"k", "sw", {"ab"}}, {"k", "co", {"^ab"}}});
    cases.push_back({{"k", "nc", {"^ab"}}, {"k", "sw", {"ab"}}});
    const std::vector<std::string> values = {"x", "xx", "y", "go", "gogo", "ago", "g", "5", "55", "a5", "ab",
                                             "xab", "abab", "", "XX", "GO"};
    // Two ways to be left out: a pattern past what one pattern may take, and
    // patterns past what the rule set may hold (here, the records of a few
    // patterns, a pattern alone and one set at its first memory, where the
    // rule left out needs five sets more).
    constexpr int64_t kOneSetAndAPatternAlone =
        PatternSet::PROGRAM_MEMORY + PatternSet::SET_FIRST_MEMORY + 48 * 1024;
    const auto too_large = [](MatcherSpec spec) {
        spec.candidates.push_back(kTooLarge);
        return spec;
    };
    const auto too_many = [](MatcherSpec spec) {
        for (int i = 0; i < 80; ++i) {
            // Each a start of its own (a loop comes first), in sets after
            // that of the kept rule's pattern.
            spec.candidates.push_back("~*q" + std::to_string(i));
        }
        return spec;
    };
    Answers answers;
    for (const Case& c : cases) {
        for (const bool memory : {false, true}) {
            SCOPED_TRACE(c.kept.op + " " + c.kept.candidates[0] + " beside " + c.left_out.op + " " +
                         c.left_out.candidates[0] + (memory ? ", left out for memory" : ", left out alone"));
            log_.Service().Clear();
            PatternRules patterns("", nullptr, memory ? kOneSetAndAPatternAlone : PatternPool::RULE_SET_MEMORY,
                                  Testing::kUnboundedLoadMs);
            const Testing::ReadRules read =
                Testing::Read(patterns, {{c.kept}, {memory ? too_many(c.left_out) : too_large(c.left_out)}});
            EXPECT_EQ(std::vector<size_t>{2}, read.left_out);
            ASSERT_EQ(1u, read.kept.size());
            EXPECT_FALSE(read.records[0]->left_out);
            const auto warnings = Lines("warning");
            ASSERT_EQ(1u, warnings.size());
            EXPECT_EQ(0u, warnings[0].rfind("Rule 2 of the rules file (consequences \"c2\") is left out: its pattern ", 0))
                << warnings[0];
            Testing::ExpectAnswersOfReference(read.Matchers(), values, answers);
        }
    }
    EXPECT_GT(answers.held, 100);
    EXPECT_GT(answers.answered - answers.held, 100);
}

// Each rule left out is named at warning level with its reason, up to a
// bound for the rule set, then counted; its pattern and the consequences'
// ids are quoted as the text they are.
TEST_F(PatternRulesTest, RulesLeftOutAreNamedUpToABoundThenCounted) {
    Log::SetLogLevel(LoggingMode::DEBUG_LOG);
    constexpr size_t kLeftOut = PatternPool::NAMED_RULES + 5;
    std::vector<std::vector<MatcherSpec>> rules;
    for (size_t i = 0; i < kLeftOut; ++i) {
        rules.push_back({MatcherSpec{"k", "co", {"ü" + std::to_string(i) + kTooLarge}}});
        rules.push_back({MatcherSpec{"k", "co", {"kept" + std::to_string(i)}}});
    }
    PatternRules patterns("rules bundle https://127.0.0.1/rules.zip", nullptr, PatternPool::RULE_SET_MEMORY,
                          Testing::kUnboundedLoadMs);
    const Testing::ReadRules read = Testing::Read(patterns, rules);
    ASSERT_EQ(kLeftOut, read.left_out.size());
    EXPECT_EQ(kLeftOut, read.kept.size());
    const auto warnings = Lines("warning");
    ASSERT_EQ(PatternPool::NAMED_RULES + 1, warnings.size());
    EXPECT_EQ("Rule 1 of the rules file (consequences \"c1\") is left out: its pattern \"ü0\\\\w{1000}\\\\w{1000}"
              "\\\\w{1000}\\\\w{1000}\" on \"k\" cannot be built within the 262144 bytes one pattern may take "
              "(rules bundle https://127.0.0.1/rules.zip)",
              warnings[0]);
    EXPECT_EQ("5 more rules left out for their patterns, named in debug lines (rules bundle "
              "https://127.0.0.1/rules.zip)",
              warnings.back());
    size_t named_in_debug = 0;
    for (const std::string& line : Lines("debug")) {
        named_in_debug += line.find(" is left out: ") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(5u, named_in_debug);
}

// Every pattern RE2 cannot read is named like the load's other lines, with
// its bundle, three times a load and then counted: a pattern alone in its set
// (the only one of its key and operator) as much as one among others.
TEST_F(PatternRulesTest, InvalidPatternsAreNamedWithTheirBundleUpToABoundThenCounted) {
    const std::vector<std::string> invalid = {"(?=a)", "a(", "(?<!b)", "x\\\\1", "(?P=n)", "[z-a]", "(?i"};
    const std::string suffix = " (rules bundle https://127.0.0.1/rules.zip)";
    struct Case {
        const char* name;
        bool alone;  // each invalid pattern the only one of its key
    };
    for (const Case& c : {Case{"alone", true}, Case{"among others", false}}) {
        for (const char* op : {"co", "sw", "ew", "nc"}) {
            SCOPED_TRACE(std::string(c.name) + " " + op);
            log_.Service().Clear();
            std::vector<std::vector<MatcherSpec>> rules;
            for (size_t i = 0; i < invalid.size(); ++i) {
                const std::string key = c.alone ? "k" + std::to_string(i) : "k";
                rules.push_back({MatcherSpec{key, op, {invalid[i]}}});
                if (!c.alone) {
                    rules.push_back({MatcherSpec{key, op, {"kept" + std::to_string(i)}}});
                }
            }
            {
                const RepeatedLogLine::Source source("rules bundle https://127.0.0.1/rules.zip");
                PatternRules patterns("rules bundle https://127.0.0.1/rules.zip", nullptr,
                                      PatternPool::RULE_SET_MEMORY, Testing::kUnboundedLoadMs);
                Testing::Read(patterns, rules);
            }
            const auto warnings = Lines("warning");
            ASSERT_EQ(RepeatedLogLine::AT_OWN_LEVEL + 1, warnings.size());
            for (size_t i = 0; i < RepeatedLogLine::AT_OWN_LEVEL; ++i) {
                EXPECT_EQ(0u, warnings[i].rfind("Matcher pattern \"", 0)) << warnings[i];
                EXPECT_NE(std::string::npos, warnings[i].find("is invalid, it matches nothing")) << warnings[i];
            }
            EXPECT_EQ("Matcher pattern is invalid: " + std::to_string(invalid.size() - RepeatedLogLine::AT_OWN_LEVEL) +
                          " more in this rules file, as debug lines" + suffix,
                      warnings.back());
            for (const std::string& warning : warnings) {
                EXPECT_EQ(suffix, warning.substr(warning.size() - std::min(warning.size(), suffix.size())))
                    << warning;
            }
        }
    }
}

// A load decides the same on every run of the same file, also where the
// rule set's memory is spent: the same rules are left out, each named or
// counted, and the patterns never hold more than the pool.
TEST_F(PatternRulesTest, TheSameFileKeepsTheSameRulesOnEveryRun) {
    Testing::OrdinaryRules generator(23);
    std::vector<MatcherSpec> specs;
    for (int i = 0; i < 3000; ++i) {
        MatcherSpec spec = generator.Rule();
        spec.key = "contextdata.k" + std::to_string(i % 12);
        specs.push_back(spec);
    }
    const auto rules = Testing::OneMatcherEach(specs);
    for (const int64_t memory : {PatternPool::RULE_SET_MEMORY, PatternPool::RULE_SET_MEMORY / 16}) {
        SCOPED_TRACE(memory);
        std::vector<size_t> first;
        for (int run = 0; run < 3; ++run) {
            log_.Service().Clear();
            PatternRules patterns("", nullptr, memory, Testing::kUnboundedLoadMs);
            const Testing::ReadRules read = Testing::Read(patterns, rules);
            if (run == 0) {
                first = read.left_out;
            }
            EXPECT_EQ(first, read.left_out);
            EXPECT_LE(patterns.Pool()->Used(), memory);
            const auto warnings = Lines("warning");
            EXPECT_EQ(std::min(first.size(), PatternPool::NAMED_RULES) + (first.size() > PatternPool::NAMED_RULES),
                      warnings.size());
        }
        EXPECT_EQ(memory == PatternPool::RULE_SET_MEMORY, first.empty());
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

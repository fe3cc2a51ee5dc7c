#include "mobilecore/rulesengine/pattern/PatternPass.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/rulesengine/Matcher.h"
#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/rulesengine/pattern/PatternRules.h"
#include "mobilecore/rulesengine/pattern/PatternTestRules.h"
#include "mobilecore/util/Variant.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::MatcherSpec;

// The time of each search comes from the test: what its patterns are said to
// take (those with "slow" in them take `slow_ms`), in place of the clock's.
class PatternPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        PatternPass::SetTimeOfPieceForTesting([this](const std::vector<std::string>& texts) {
            double ms = 0.0;
            for (const std::string& text : texts) {
                ms += text.find("slow") != std::string::npos ? slow_ms_ : 0.5;
            }
            return ms;
        });
    }
    void TearDown() override { PatternPass::SetTimeOfPieceForTesting(nullptr); }

    // One event: every rule kept is evaluated, in order, inside one pass,
    // each key's value read once as the rules engine reads it; what each
    // rule's matchers answered, rule by rule.
    std::vector<std::vector<bool>> Event(const Testing::ReadRules& read,
                                         const std::map<std::string, std::string>& values) {
        std::map<std::string, std::shared_ptr<MatcherValue>> read_values;
        for (const auto& value : values) {
            read_values[value.first] = std::make_shared<MatcherValue>(Variant::FromString(value.second));
        }
        std::vector<std::vector<bool>> answers;
        const PatternPass pass;
        for (const auto& rule : read.kept) {
            answers.emplace_back();
            for (const auto& matcher : rule) {
                answers.back().push_back(matcher->MatchesValue(*read_values.at(matcher->GetKey())));
            }
        }
        return answers;
    }

    std::vector<std::string> Warnings() const {
        std::vector<std::string> messages;
        for (const auto& line : log_.Lines()) {
            if (line.level == "warning") {
                messages.push_back(line.message);
            }
        }
        return messages;
    }

    double slow_ms_ = 100.0;
    Testing::ScopedLogCapture log_{LoggingMode::WARNING_LOG};
};

// A set that takes the budget on its own, on an event after its first (which
// builds what later ones reuse, and costs nothing), is searched as its
// patterns alone, each weighed at once in the value that took the set so
// long; the pattern that takes the time has its rules left out, named with
// what it took, while every other rule keeps answering.
TEST_F(PatternPassTest, ASetOverTheBudgetIsSearchedAloneAndThePatternThatTakesTheTimeIsLeftOut) {
    std::vector<std::vector<MatcherSpec>> rules;
    for (int i = 0; i < 12; ++i) {
        rules.push_back({MatcherSpec{"k", i % 2 == 0 ? "co" : "nc", {"w" + std::to_string(i)}}});
    }
    rules.push_back({MatcherSpec{"k", "co", {"slow"}}});
    PatternRules patterns;
    const Testing::ReadRules read = Testing::Read(patterns, rules);
    ASSERT_TRUE(read.left_out.empty());
    const std::map<std::string, std::string> values = {{"k", "w0 w1 w3 slow"}};
    const std::vector<std::vector<bool>> expected = {{true},  {false}, {false}, {false}, {false}, {true}, {false},
                                                     {true},  {false}, {true},  {false}, {true},  {true}};
    EXPECT_EQ(expected, Event(read, values));
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(expected, Event(read, values));
    for (size_t i = 0; i + 1 < read.records.size(); ++i) {
        EXPECT_FALSE(read.records[i]->left_out) << i;
    }
    EXPECT_TRUE(read.records.back()->left_out);
    const auto warnings = Warnings();
    ASSERT_EQ(1u, warnings.size());
    EXPECT_EQ("Rule 13 of the rules file (consequences \"c13\") is left out: its pattern \"slow\" on \"k\" took "
              "100.0 ms of an event whose patterns took 106.0 ms, past the 75.0 ms an event's patterns may take",
              warnings[0]);
    // From then on nothing is over the budget, and nothing changes.
    for (int event = 3; event <= 5; ++event) {
        const auto answers = Event(read, values);
        EXPECT_EQ(std::vector<std::vector<bool>>(expected.begin(), expected.end() - 1),
                  std::vector<std::vector<bool>>(answers.begin(), answers.end() - 1));
    }
    EXPECT_EQ(1u, Warnings().size());
}

// A set that takes less than the budget on its own, in an event over it, is
// first given more memory, its automaton maybe short of room; still as
// costly, its patterns are searched alone. The rules of the patterns that
// take the time are left out until the rest is well within the budget.
TEST_F(PatternPassTest, ASetUnderTheBudgetOnItsOwnGetsMoreMemoryFirst) {
    slow_ms_ = 30.0;
    const std::vector<std::vector<MatcherSpec>> rules = {
        {MatcherSpec{"k0", "co", {"slow0"}}},
        {MatcherSpec{"k0", "co", {"slow1"}}},
        {MatcherSpec{"k1", "co", {"slow2"}}},
        {MatcherSpec{"k1", "co", {"fast"}}},
    };
    PatternRules patterns;
    const Testing::ReadRules read = Testing::Read(patterns, rules);
    const std::map<std::string, std::string> values = {{"k0", "slow1"}, {"k1", "fast"}};
    const std::vector<std::vector<bool>> expected = {{false}, {true}, {false}, {true}};
    EXPECT_EQ(expected, Event(read, values));
    EXPECT_EQ(expected, Event(read, values));
    // Each set (60 and 30.5 ms) was given memory, then searched as its
    // patterns alone; those of "k0" came first (of equal times, by key) and
    // brought the rest within 40 ms.
    EXPECT_TRUE(read.records[0]->left_out);
    EXPECT_TRUE(read.records[1]->left_out);
    EXPECT_FALSE(read.records[2]->left_out);
    EXPECT_FALSE(read.records[3]->left_out);
    const auto warnings = Warnings();
    ASSERT_EQ(2u, warnings.size());
    EXPECT_EQ("Rule 1 of the rules file (consequences \"c1\") is left out: its pattern \"slow0\" on \"k0\" took "
              "30.0 ms of an event whose patterns took 90.5 ms, past the 75.0 ms an event's patterns may take",
              warnings[0]);
    // The rules kept answer as before; those left out hold for no value.
    EXPECT_EQ((std::vector<std::vector<bool>>{{false}, {false}, {false}, {true}}), Event(read, values));
    EXPECT_EQ(2u, Warnings().size());
}

// An event whose patterns passed their limit searches no more of them: the
// patterns not searched answer neither found nor not found, so that no rule
// fires on them (neither "co" nor "nc"), and a piece skipped so on a second
// event has its rules left out.
TEST_F(PatternPassTest, PiecesNotSearchedPastTheLimitAnswerNeitherWayThenLeaveTheirRulesOut) {
    slow_ms_ = PatternPass::EVENT_LIMIT_MS + 10.0;
    const std::vector<std::vector<MatcherSpec>> rules = {
        {MatcherSpec{"a", "co", {"slow"}}},
        {MatcherSpec{"b", "co", {"w"}}},
        {MatcherSpec{"b", "nc", {"w"}}},
        {MatcherSpec{"c", "co", {"v"}}},
    };
    PatternRules patterns;
    const Testing::ReadRules read = Testing::Read(patterns, rules);
    const std::map<std::string, std::string> values = {{"a", "slow"}, {"b", "w"}, {"c", "x"}};
    const std::vector<std::vector<bool>> first = {{true}, {false}, {false}, {false}};
    EXPECT_EQ(first, Event(read, values));
    EXPECT_TRUE(Warnings().empty());
    EXPECT_EQ(first, Event(read, values));
    for (const auto& record : read.records) {
        EXPECT_TRUE(record->left_out);
    }
    const auto warnings = Warnings();
    ASSERT_EQ(4u, warnings.size());
    EXPECT_NE(std::string::npos, warnings[0].find("its pattern \"slow\" on \"a\" took 310.0 ms of an event"))
        << warnings[0];
    EXPECT_NE(std::string::npos,
              warnings[1].find("its pattern \"w\" on \"b\" was not searched: the patterns of events before it took "
                               "over 300.0 ms, the most an event's patterns may take"))
        << warnings[1];
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

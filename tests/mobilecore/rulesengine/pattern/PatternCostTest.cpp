#include "mobilecore/rulesengine/pattern/PatternCost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mobilecore/rulesengine/Matcher.h"
#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/rulesengine/pattern/PatternBudget.h"
#include "mobilecore/rulesengine/pattern/PatternShape.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonObject.h"
#include "support/OrdinaryRules.h"
#include "support/OwnerRuleSets.h"

namespace QuorvaneRarodezirMobile {
namespace {

using MatcherSpec = Testing::OrdinaryRules::Matcher;

constexpr int64_t kPosition = PatternCost::POSITION_PICOSECONDS + PatternCost::INSTRUCTION_PICOSECONDS;

PatternCost CostOf(const std::vector<std::string>& patterns, bool anchored = false, int64_t scanned = -1) {
    PatternCost cost(anchored, scanned);
    for (const std::string& pattern : patterns) {
        const PatternShape shape = PatternShape::Read(pattern, 1000);
        EXPECT_TRUE(shape.Understood()) << pattern;
        cost.Add(shape);
    }
    return cost;
}

// "abc" searched anywhere: the states {}, {a}, {b}, {c}, each trying the
// one start again; four classes of bytes (a, b, c, the rest). Building them
// costs less than a first value may: a new state at each byte, each
// following the start again.
TEST(PatternCostTest, AWordCostsItsStatesOnceAndItsValueEveryEvent) {
    const PatternCost cost = CostOf({"abc"});
    PatternCost::Work work;
    size_t steps = 0;
    ASSERT_TRUE(cost.Visited(1000, 1 << 20, work, steps));
    const int64_t start = PatternCost::START_PICOSECONDS;
    EXPECT_EQ(PatternCost::VALUE_BYTES * PatternCost::NEW_STATE_START_PICOSECONDS, work.once_picoseconds);
    EXPECT_EQ(PatternCost::VALUE_BYTES * PatternCost::SCAN_PICOSECONDS, work.each_event_picoseconds);
    const int64_t next_bytes = 8 * (4 + 1);
    // Each state holds the start's instruction too.
    EXPECT_EQ(4 * (64 + 4 + next_bytes) + 3 * 4, work.state_bytes);
    // Without the memory to keep them, every byte builds the costliest.
    const int64_t unkept = PatternCost::VALUE_BYTES * (start + kPosition) / 100 * PatternCost::UNCACHED_PERCENT;
    EXPECT_EQ(unkept, work.unkept_each_event_picoseconds);
    ASSERT_TRUE(cost.Visited(1000, 0, work, steps));
    EXPECT_EQ(unkept, work.each_event_picoseconds);
    EXPECT_EQ(0, work.once_picoseconds);
    EXPECT_EQ(0, work.state_bytes);
}

// Characters past ASCII are read byte by byte in more states than their
// shapes tell apart: each start of one costs every byte, kept or not.
TEST(PatternCostTest, WordsPastAsciiCostTheirStartsAtEveryByte) {
    const PatternCost cost = CostOf({"\u4e2d\u6587", "\u65e5\u672c", "\u4e2d\u56fd"});
    PatternCost::Work work;
    size_t steps = 0;
    ASSERT_TRUE(cost.Visited(1000, 1 << 20, work, steps));
    EXPECT_GT(work.state_bytes, 0);
    // Two starts: the words that begin alike share theirs.
    EXPECT_EQ(PatternCost::VALUE_BYTES * (PatternCost::SCAN_PICOSECONDS + 2 * PatternCost::WIDE_START_PICOSECONDS),
              work.each_event_picoseconds);
}

TEST(PatternCostTest, AnAnchoredPatternCostsTheBytesItReads) {
    // "^abc" within 3 bytes: the states {start}, {a}, {b}, {c}; the start
    // is not tried again; 4 bytes read (the last one ends the match).
    const PatternCost cost = CostOf({"^abc"}, true, 3);
    PatternCost::Work work;
    size_t steps = 0;
    ASSERT_TRUE(cost.Visited(1000, 0, work, steps));
    EXPECT_EQ(4 * kPosition / 100 * PatternCost::UNCACHED_PERCENT, work.each_event_picoseconds);
    // Kept: its three states built once, and four bytes read every event.
    ASSERT_TRUE(cost.Visited(1000, 1 << 20, work, steps));
    EXPECT_EQ(3 * kPosition, work.once_picoseconds);
    EXPECT_EQ(4 * PatternCost::SCAN_PICOSECONDS, work.each_event_picoseconds);
}

TEST(PatternCostTest, WordsThatBeginAlikeCostAboutOneWord) {
    PatternCost::Work one;
    PatternCost::Work two;
    size_t steps = 0;
    ASSERT_TRUE(CostOf({"abc"}).Visited(1000, 0, one, steps));
    ASSERT_TRUE(CostOf({"abc", "abd"}).Visited(1000, 0, two, steps));
    // One position alive at a time either way, and one start.
    EXPECT_EQ(one.each_event_picoseconds, two.each_event_picoseconds);
    ASSERT_TRUE(CostOf({"abc", "xyz"}).Visited(1000, 0, two, steps));
    EXPECT_EQ(one.each_event_picoseconds + PatternCost::VALUE_BYTES * PatternCost::START_PICOSECONDS / 100 *
                                               PatternCost::UNCACHED_PERCENT,
              two.each_event_picoseconds);
}

// Table: the bound of the costliest state, found without a visit, is never
// under what the visit finds, nor over every position alive at once.
TEST(PatternCostTest, TheBoundOfTheCostliestStateHoldsWhatTheVisitFinds) {
    const std::vector<std::vector<std::string>> cases = {
        {"abc"}, {"abc", "abd"}, {"a.c"}, {"a[ab]{3}"}, {"[ab]{0,5}a[ab]{3}c"}, {"x[0-9]{4}", "[0-9]{3}y"},
    };
    for (const std::vector<std::string>& patterns : cases) {
        SCOPED_TRACE(patterns.front());
        const PatternCost cost = CostOf(patterns);
        PatternCost::Work visited;
        PatternCost::Work bounded;
        size_t steps = 0;
        ASSERT_TRUE(cost.Visited(100000, 0, visited, steps));
        ASSERT_TRUE(cost.Bounded(100000, bounded, steps));
        EXPECT_GE(bounded.each_event_picoseconds, visited.each_event_picoseconds);
        EXPECT_LE(bounded.each_event_picoseconds, cost.AllAlive().each_event_picoseconds);
    }
}

TEST(PatternCostTest, AVisitPastItsStepsGivesTheBound) {
    const PatternCost cost = CostOf({"[ab]{0,40}a[ab]{20}c"});
    PatternCost::Work work;
    size_t steps = 0;
    EXPECT_FALSE(cost.Visited(1000, 1 << 20, work, steps));
    EXPECT_GT(steps, 1000u);
    const PatternCost::Work estimated = cost.Estimated(1000, 1 << 20);
    EXPECT_EQ(cost.BoundedOrAllAlive(1000).each_event_picoseconds, estimated.each_event_picoseconds);
    EXPECT_EQ(0, estimated.once_picoseconds);
}

// The estimate against the time measured, over hostile families and owners'
// shapes: each rule set read by a budget as a rules load reads it, then
// events of values of 10,000 characters, each value new (as an attacker's
// would be). The median event after the first takes at most kFactor times
// the estimate of each event, and the first at most kFactor times that and
// the states built once, plus kSlackMs for a busy machine (the time is
// wall-clock, under sanitizers too).
TEST(PatternCostTest, TheEstimateHoldsTheTimeMeasuredWithinAFactor) {
    constexpr double kFactor = 8;
    constexpr double kSlackMs = 40;
    struct Case {
        const char* label;
        std::vector<MatcherSpec> rules;
        // The values' letters (random among them), or a space after the
        // owners' values; and how many values of 10,000 a key reads at once.
        std::string letters;
        size_t values_read = 1;
    };
    std::vector<Case> cases;
    const auto own = [](const std::string& key, const std::string& op, int count,
                        const std::function<std::string(int)>& pattern) {
        std::vector<MatcherSpec> rules;
        for (int i = 0; i < count; ++i) {
            rules.push_back(MatcherSpec{key, op, {pattern(i)}});
        }
        return rules;
    };
    cases.push_back({"20 ew [ab]{0,30}a[ab]{12}c<i>(?:)*$|x",
                     own("k", "ew", 20,
                         [](int i) { return "[ab]{0,30}a[ab]{12}c" + std::to_string(i) + "(?:)*$|x"; }),
                     "ab"});
    cases.push_back({"5 ew [ab]{0,300}<i>(?:)*",
                     own("k", "ew", 5, [](int i) { return "[ab]{0,300}" + std::to_string(i) + "(?:)*"; }), "ab"});
    cases.push_back({"20 co a[ab]{9}z", own("k", "co", 20, [](int i) { return "a[ab]{9}z" + std::to_string(i); }),
                     "ab"});
    cases.push_back({"3 co (a|b)*a(a|b){12}z",
                     own("k", "co", 3, [](int i) { return "(a|b)*a(a|b){12}z" + std::to_string(i); }), "ab"});
    cases.push_back({"3 co (?:a|b){0,300}c",
                     own("k", "co", 3, [](int i) { return "(?:a|b){0,300}c" + std::to_string(i); }), "ab"});
    cases.push_back({"~all_json read by 10 [ab]{0,100}[ab]{0,100}X over 21 values",
                     own("~all_json", "co", 10, [](int i) { return "[ab]{0,100}[ab]{0,100}x" + std::to_string(i); }),
                     "ab", 21});
    using Owners = Testing::OwnerRuleSets;
    Owners owners(3);
    for (const size_t count : {300, 1000}) {
        cases.push_back({"one co and one nc of Chinese keywords",
                         Owners::OneMatcherEach(owners.KeywordLists(Owners::CHINESE, count)), " "});
    }
    cases.push_back(
        {"200 co (www\\.)?X\\.com", Owners::OneMatcherEach(owners.RuleAWord(Owners::DOMAIN_NAME, 200)), " "});
    cases.push_back(
        {"300 nc (bot|crawler|spider|X)", Owners::OneMatcherEach(owners.RuleAWord(Owners::USER_AGENT, 300)), " "});
    std::mt19937 random(17);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        PatternBudget budget;
        std::vector<std::shared_ptr<Matcher>> matchers;
        for (size_t i = 0; i < c.rules.size(); ++i) {
            budget.BeginRule();
            matchers.push_back(Matcher::MatcherWithJsonObject(
                std::make_shared<NativeJsonObject>(Testing::OrdinaryRules::DefinitionJson(c.rules[i]))));
            budget.EndRule(matchers.back() != nullptr, i + 1, {});
        }
        budget.Finish();
        const PatternCost::Work work = budget.WorkUsed();
        Owners::Set set;
        for (const MatcherSpec& rule : c.rules) {
            set.rules.push_back({rule});
        }
        std::vector<double> event_ms;
        for (int event = 0; event < 5; ++event) {
            std::string text;
            if (c.letters == " ") {
                text = owners.Values(set, 1, 10000).front();
            }
            while (text.size() < 10000 * c.values_read) {
                text += c.letters[random() % c.letters.size()];
            }
            const auto start = std::chrono::steady_clock::now();
            const MatcherValue value(Variant::FromString(text));
            for (const auto& matcher : matchers) {
                matcher->MatchesValue(value);
            }
            event_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                                   .count());
        }
        const double each_ms = static_cast<double>(work.each_event_picoseconds) / 1e9;
        const double once_ms = static_cast<double>(work.once_picoseconds) / 1e9;
        EXPECT_LE(event_ms.front(), kFactor * (each_ms + once_ms) + kSlackMs);
        std::sort(event_ms.begin() + 1, event_ms.end());
        EXPECT_LE(event_ms[event_ms.size() / 2 + 1], kFactor * each_ms + kSlackMs)
            << "estimate " << each_ms << " ms each event";
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

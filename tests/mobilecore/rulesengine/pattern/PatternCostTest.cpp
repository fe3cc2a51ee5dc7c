#include "mobilecore/rulesengine/pattern/PatternCost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/rulesengine/pattern/PatternShape.h"

namespace QuorvaneRarodezirMobile {
namespace {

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
// one start again; four classes of bytes (a, b, c, the rest). A first value
// builds each at most once: what they cost, or a start followed again for
// each, whichever is more.
TEST(PatternCostTest, AWordCostsItsStatesOnceAndItsValueEveryEvent) {
    const PatternCost cost = CostOf({"abc"});
    PatternCost::Work work;
    size_t steps = 0;
    ASSERT_TRUE(cost.Visited(1000, 1 << 20, work, steps));
    const int64_t start = PatternCost::START_PICOSECONDS;
    EXPECT_EQ(std::max(4 * start + 3 * kPosition, 4 * PatternCost::NEW_STATE_START_PICOSECONDS),
              work.once_picoseconds);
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
// shapes tell apart: the states take WIDE_STATES times the memory; kept, an
// event reads the value only.
TEST(PatternCostTest, WordsPastAsciiCountTheirStatesForEachOfTheirBytes) {
    const PatternCost cost = CostOf({"\u4e2d\u6587", "\u65e5\u672c", "\u4e2d\u56fd"});
    PatternCost::Work work;
    size_t steps = 0;
    ASSERT_TRUE(cost.Visited(1000, 1 << 20, work, steps));
    EXPECT_EQ(PatternCost::VALUE_BYTES * PatternCost::SCAN_PICOSECONDS, work.each_event_picoseconds);
    EXPECT_EQ(0, work.state_bytes % PatternCost::WIDE_STATES);
    // Room for the states the shapes tell apart only is too little.
    const int64_t kept_bytes = work.state_bytes;
    ASSERT_TRUE(cost.Visited(1000, kept_bytes / PatternCost::WIDE_STATES, work, steps));
    EXPECT_EQ(0, work.state_bytes);
    EXPECT_GT(work.each_event_picoseconds, PatternCost::VALUE_BYTES * PatternCost::SCAN_PICOSECONDS);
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

}  // namespace
}  // namespace QuorvaneRarodezirMobile

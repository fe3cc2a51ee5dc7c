#include "mobilecore/rulesengine/pattern/PatternSettling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/rulesengine/pattern/PatternEventTestBed.h"
#include "mobilecore/rulesengine/pattern/PatternPool.h"
#include "mobilecore/rulesengine/pattern/PatternRules.h"
#include "mobilecore/rulesengine/pattern/PatternSet.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::MatcherSpec;

class PatternSettlingTest : public Testing::PatternEventTestBed {
protected:
    // The line that names rule `position` (consequence "c<position>"), left
    // out for `pattern` on `key` with `reason`.
    static std::string Line(size_t position, const std::string& pattern, const std::string& key,
                            const std::string& reason) {
        return "Rule " + std::to_string(position) + " of the rules file (consequences \"c" +
               std::to_string(position) + "\") is left out: its pattern \"" + pattern + "\" on \"" + key + "\" " +
               reason;
    }
    static std::string Took(double ms, size_t bytes) {
        char reason[160];
        std::snprintf(reason, sizeof(reason),
                      "took %.1f ms searched alone in a value of %zu bytes, past the %.1f ms one pattern may take "
                      "on it",
                      ms, bytes, PatternSet::LimitMs(bytes));
        return reason;
    }
    // Eight rules of 17 ms on values of 20,000 bytes (their limit 30 ms),
    // one on each key "a<i>", then one that takes no time on "b".
    static void EightCostlyThenOneCheap(std::vector<std::vector<MatcherSpec>>& rules,
                                        std::map<std::string, std::string>& values) {
        for (int i = 0; i < 8; ++i) {
            const std::string key = "a" + std::to_string(i);
            rules.push_back({MatcherSpec{key, "co", {"t17_" + key}}});
            values[key] = "t17_" + key + std::string(20000, ' ');
        }
        rules.push_back({MatcherSpec{"b", "co", {"t0_w"}}});
        values["b"] = "t0_w";
    }
};

// A pattern is left out only when it takes, searched alone, more than one
// pattern may take on the value (PATTERN_NS_PER_BYTE a byte, at least
// PATTERN_LEAST_MS): a long value leaves more, and what the patterns of
// other keys take beside it leaves out none of them.
TEST_F(PatternSettlingTest, APatternIsLeftOutOnlyForWhatItTakesAloneOnTheValue) {
    struct Case {
        double ms;
        size_t value_bytes;
        bool left_out;
    };
    const Case cases[] = {
        {4.0, 10, false},
        {6.0, 10, true},
        {40.0, 30000, false},
        {50.0, 30000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ms) + " ms on " + std::to_string(c.value_bytes) + " bytes");
        NextCase();
        std::vector<std::vector<MatcherSpec>> rules;
        std::map<std::string, std::string> values;
        for (int i = 0; i < 5; ++i) {
            const std::string key = "c" + std::to_string(i);
            rules.push_back({MatcherSpec{key, "co", {"t4_" + key}}});
            values[key] = "t4_" + key;
        }
        const std::string pattern = "t" + std::to_string(static_cast<int>(c.ms)) + "_x";
        rules.push_back({MatcherSpec{"k", "co", {pattern}}});
        values["k"] = pattern + std::string(c.value_bytes - pattern.size(), ' ');
        PatternRules patterns;
        const Testing::ReadRules read = Testing::Read(patterns, rules);
        ASSERT_TRUE(read.left_out.empty());
        for (int event = 0; event < 4; ++event) {
            const auto answers = Event(read, values);
            for (int i = 0; i < 5; ++i) {
                EXPECT_EQ(std::vector<bool>{true}, answers[static_cast<size_t>(i)]) << i;
            }
            // Answered as RE2 answers until it is left out.
            EXPECT_EQ(event == 0 || !c.left_out ? std::vector<bool>{true} : std::vector<bool>{}, answers.back());
        }
        std::vector<bool> expected(6, false);
        expected.back() = c.left_out;
        EXPECT_EQ(expected, LeftOut(read));
        EXPECT_EQ(c.left_out ? std::vector<std::string>{Line(6, pattern, "k", Took(c.ms, c.value_bytes))}
                             : std::vector<std::string>{},
                  Warnings());
    }
}

// A set is weighed as soon as it takes more than one pattern may, not what
// all of its patterns may together: each of its patterns is searched alone,
// only one past its own limit is left out, and every other rule keeps
// answering. The last case is a set of five cheap patterns and a costly one
// on a value of 10,000 bytes, whose 22.5 ms are far within the 90 ms its six
// patterns may take together.
TEST_F(PatternSettlingTest, ACostlyPatternInASetIsWeighedAloneAndOnlyItIsLeftOut) {
    struct Case {
        std::vector<std::string> patterns;
        size_t value_bytes;
        std::vector<bool> left_out;
    };
    const Case cases[] = {
        {{"w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9", "w10", "w11", "t100_slow"},
         0,
         {false, false, false, false, false, false, false, false, false, false, false, false, true}},
        {{"t4_a", "t4_b"}, 0, {false, false}},
        {{"t4_a", "t9_b", "t4_c"}, 0, {false, true, false}},
        {{"flag1ab", "flag2cd", "flag3ef", "flag4gh", "flag5ij", "t20_costly"},
         10000,
         {false, false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patterns.back());
        NextCase();
        std::vector<std::vector<MatcherSpec>> rules;
        std::string value;
        OneKeyRules(c.patterns, rules, value);
        value.resize(std::max(value.size(), c.value_bytes), ' ');
        PatternRules patterns;
        const Testing::ReadRules read = Testing::Read(patterns, rules);
        ASSERT_TRUE(read.left_out.empty());
        for (int event = 0; event < 4; ++event) {
            const auto answers = Event(read, {{"k", value}});
            for (size_t i = 0; i < c.patterns.size(); ++i) {
                if (event > 0 && c.left_out[i]) {
                    EXPECT_TRUE(answers[i].empty()) << i;
                    continue;
                }
                EXPECT_EQ(Answer(c.patterns, i, value), answers[i]) << event << " " << i;
            }
        }
        EXPECT_EQ(c.left_out, LeftOut(read));
        for (const std::string& warning : Warnings()) {
            EXPECT_NE(std::string::npos, warning.find(" one pattern may take on it")) << warning;
        }
    }
}

// Patterns are weighed alone for that moment only, outside the rule set's
// memory: with the memory spent, only the costly pattern is left out, and
// the piece is rebuilt of the rest in the memory it had. A set, and a
// pattern alone given less than the most one pattern may take.
TEST_F(PatternSettlingTest, WithTheMemorySpentOnlyTheCostlyPatternIsLeftOutAndTheRestKeepAnswering) {
    struct Case {
        std::vector<std::string> patterns;
        int64_t memory;
    };
    const Case cases[] = {
        // 13 patterns alone would take 13 times 256 KiB.
        {{"w0", "w1", "w2", "w3", "w4", "t100_slow", "w5", "w6", "w7", "w8", "w9", "w10", "w11"}, int64_t{2} << 20},
        // Room for a program's first memory, not for 256 KiB.
        {{"t100_slow"}, 200 * 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patterns.size());
        NextCase();
        std::vector<std::vector<MatcherSpec>> rules;
        std::string value;
        OneKeyRules(c.patterns, rules, value);
        PatternRules patterns("", nullptr, c.memory);
        const Testing::ReadRules read = Testing::Read(patterns, rules);
        ASSERT_TRUE(read.left_out.empty());
        const int64_t used = patterns.Pool()->Used();
        for (int event = 0; event < 4; ++event) {
            const auto answers = Event(read, {{"k", value}});
            for (size_t i = 0; i < c.patterns.size(); ++i) {
                if (c.patterns[i] != "t100_slow") {
                    EXPECT_EQ(Answer(c.patterns, i, value), answers[i]) << event << " " << i;
                }
            }
        }
        std::vector<bool> expected;
        for (const std::string& pattern : c.patterns) {
            expected.push_back(pattern == "t100_slow");
        }
        EXPECT_EQ(expected, LeftOut(read));
        const auto warnings = Warnings();
        ASSERT_EQ(1u, warnings.size());
        EXPECT_NE(std::string::npos,
                  warnings[0].find("its pattern \"t100_slow\" on \"k\" took 100.0 ms searched alone in a value of "))
            << warnings[0];
        // Nothing more is held than the load was given.
        EXPECT_LE(patterns.Pool()->Used(), used);
    }
}

// A pattern whose one search takes longer than an event and its weighing
// may is still weighed after the first event and left out alone: the rules
// after it, which that event left unsearched, are kept and answer from the
// next event on.
TEST_F(PatternSettlingTest, APatternThatTakesAllOfAnEventIsWeighedAndOnlyItIsLeftOut) {
    std::vector<std::vector<MatcherSpec>> rules = {{MatcherSpec{"k0", "co", {"t900_slow"}}}};
    std::map<std::string, std::string> values = {{"k0", "t900_slow"}};
    for (int i = 1; i < 4; ++i) {
        const std::string key = "k" + std::to_string(i);
        rules.push_back({MatcherSpec{key, "co", {"w" + key}}});
        values[key] = "w" + key;
    }
    PatternRules patterns;
    const Testing::ReadRules read = Testing::Read(patterns, rules);
    EXPECT_EQ((std::vector<std::vector<bool>>{{true}, {false}, {false}, {false}}), Event(read, values));
    for (int event = 2; event <= 4; ++event) {
        EXPECT_EQ((std::vector<std::vector<bool>>{{}, {true}, {true}, {true}}), Event(read, values)) << event;
    }
    EXPECT_EQ((std::vector<bool>{true, false, false, false}), LeftOut(read));
    EXPECT_EQ(std::vector<std::string>{Line(1, "t900_slow", "k0", Took(900, 9))}, Warnings());
}

// What the weighing after an event may do is bounded by a count, not a
// clock: the patterns it leaves out judged on 60,000 bytes of values, three
// on values of 20,000 bytes, so the first three events weigh nine. Twenty
// costly patterns after a cheap rule: the rules from the first piece the
// weighing did not reach give way at the third event, named; the cheap
// rule, first in the file, is kept. Nine costly patterns before a cheap
// rule: the weighing ends with the last of them, and the cheap rule, whose
// piece needs no weighing, is kept. The same rules go on every run.
TEST_F(PatternSettlingTest, TheRulesFromTheFirstPieceTheFirstEventsDidNotWeighGiveWay) {
    struct Case {
        bool cheap_first;
        int costly;
    };
    const size_t bytes = 20000;
    const size_t weighed = 9;
    for (const Case& c : {Case{true, 20}, Case{false, 9}}) {
        SCOPED_TRACE(c.costly);
        const MatcherSpec cheap{"b", "co", {"w"}};
        std::vector<std::vector<MatcherSpec>> rules;
        std::map<std::string, std::string> values = {{"b", "w"}};
        if (c.cheap_first) {
            rules.push_back({cheap});
        }
        std::vector<std::string> expected_lines;
        for (int i = 0; i < c.costly; ++i) {
            const std::string key = "k" + std::to_string(i);
            const std::string pattern = "t70_" + key;
            rules.push_back({MatcherSpec{key, "co", {pattern}}});
            values[key] = pattern + std::string(bytes - pattern.size(), ' ');
            expected_lines.push_back(Line(rules.size(), pattern, key,
                                          static_cast<size_t>(i) < weighed ? Took(70, bytes)
                                                                           : PatternSettling::LATER_RULE_REASON));
        }
        if (!c.cheap_first) {
            rules.push_back({cheap});
        }
        const size_t cheap_index = c.cheap_first ? 0 : rules.size() - 1;
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            NextCase();
            PatternRules patterns;
            const Testing::ReadRules read = Testing::Read(patterns, rules);
            for (int event = 0; event < PatternSettling::SETTLING_EVENTS; ++event) {
                Event(read, values);
            }
            std::vector<bool> left_out(rules.size(), true);
            left_out[cheap_index] = false;
            EXPECT_EQ(left_out, LeftOut(read));
            EXPECT_EQ(expected_lines, Warnings());
            std::vector<std::vector<bool>> answers(rules.size());
            answers[cheap_index] = {true};
            EXPECT_EQ(answers, Event(read, values));
        }
    }
}

// Patterns that each pay their way but take more than EVENT_GOAL_MS
// together: at the end of the third event, the later half of the rules whose
// pieces take the time give way, again while those kept take more than the
// total halved as often as brings it within KEPT_MS (over the square root of
// two, times it); a cheap rule after them is kept. Here eight rules of 17 ms
// on values of 20,000 bytes (their limit 30 ms), 136 ms to bring within
// 48: four go, then two, named, and the events after take 34 ms.
TEST_F(PatternSettlingTest, PatternsThatTakeTooMuchTogetherLeaveOutTheLaterOfThem) {
    std::vector<std::vector<MatcherSpec>> rules;
    std::map<std::string, std::string> values;
    EightCostlyThenOneCheap(rules, values);
    PatternRules patterns;
    const Testing::ReadRules read = Testing::Read(patterns, rules);
    for (int event = 0; event < PatternSettling::SETTLING_EVENTS; ++event) {
        EXPECT_EQ(std::vector<std::vector<bool>>(9, {true}), Event(read, values)) << event;
    }
    EXPECT_EQ((std::vector<bool>{false, false, true, true, true, true, true, true, false}), LeftOut(read));
    std::vector<std::string> expected;
    for (const size_t position : {5, 6, 7, 8, 3, 4}) {
        const std::string key = "a" + std::to_string(position - 1);
        expected.push_back(Line(position, "t17_" + key, key, PatternSettling::LATER_RULE_REASON));
    }
    EXPECT_EQ(expected, Warnings());
    EXPECT_EQ((std::vector<std::vector<bool>>{{true}, {true}, {}, {}, {}, {}, {}, {}, {true}}), Event(read, values));
}

// Once the rules whose pieces take the time are gone, cheaper ones that
// take less than EVENT_GOAL_MS are kept, even past the total halved and
// KEPT_MS; past it, as few of the last ones give way as bring them within
// KEPT_MS (the last one, then two, four, ..., at most half of those left).
// Four rules of 20 ms, then cheaper ones (under an eighth of the 30 ms
// limit) on values of 20,000 bytes: the four go, then
//   - fifteen of 3 ms (45 ms), or forty-nine of 2 ms (98 ms), stay;
//   - fifty-two of 2 ms (104 ms): the last thirty-one go (1 + 2 + 4 + 8 +
//     16), and twenty-one stay (42 ms);
//   - seventy of 3 ms (210 ms): the last sixty go (1 + 2 + 4 + 8 + 16,
//     then 19, half of the 39 left, not 32, then 10), and ten stay.
TEST_F(PatternSettlingTest, CheaperRulesLeftAreKeptWholeWithinTheBoundAndAsFewGoAsItTakesPastIt) {
    struct Case {
        int cheap;
        int cheap_ms;
        int cheap_left_out;
    };
    for (const Case& c : {Case{15, 3, 0}, Case{49, 2, 0}, Case{52, 2, 31}, Case{70, 3, 60}}) {
        NextCase();
        const int count = 4 + c.cheap;
        std::vector<std::vector<MatcherSpec>> rules;
        std::map<std::string, std::string> values;
        for (int i = 0; i < count; ++i) {
            const std::string key = "a" + std::to_string(i);
            const std::string pattern = (i < 4 ? "t20_" : "t" + std::to_string(c.cheap_ms) + "_") + key;
            rules.push_back({MatcherSpec{key, "co", {pattern}}});
            values[key] = pattern + std::string(20000, ' ');
        }
        PatternRules patterns;
        const Testing::ReadRules read = Testing::Read(patterns, rules);
        for (int event = 0; event < PatternSettling::SETTLING_EVENTS; ++event) {
            Event(read, values);
        }
        std::vector<bool> left_out(static_cast<size_t>(count), false);
        std::vector<std::string> expected;
        for (const size_t position : {3, 4, 2, 1}) {
            left_out[position - 1] = true;
            const std::string key = "a" + std::to_string(position - 1);
            expected.push_back(Line(position, "t20_" + key, key, PatternSettling::LATER_RULE_REASON));
        }
        // The cheaper ones are named step by step, from the last; a step
        // takes at most half of those left.
        for (int end = count, step = 1, going = 1; end > count - c.cheap_left_out; end -= going, step *= 2) {
            going = std::max(1, std::min(step, (end - 4) / 2));
            for (int position = end - going + 1; position <= end; ++position) {
                left_out[static_cast<size_t>(position - 1)] = true;
                const std::string key = "a" + std::to_string(position - 1);
                expected.push_back(Line(static_cast<size_t>(position), "t" + std::to_string(c.cheap_ms) + "_" + key,
                                        key, PatternSettling::LATER_RULE_REASON));
            }
        }
        EXPECT_EQ(left_out, LeftOut(read)) << c.cheap;
        // The first NAMED_RULES are named (then counted).
        expected.resize(std::min(expected.size(), PatternPool::NAMED_RULES));
        std::vector<std::string> named = Warnings();
        named.resize(std::min(named.size(), PatternPool::NAMED_RULES));
        EXPECT_EQ(expected, named) << c.cheap;
    }
}

// Once settled, OVER_GOAL_EVENTS events in a row whose patterns take more
// than EVENT_GOAL_MS (here with the rules of keys the first events did not
// carry) halve the rules whose pieces take the time again, here from 134 ms
// to 47 at most; one such event alone does not.
TEST_F(PatternSettlingTest, AnEventPastTheGoalAfterTheFirstOnesLeavesOutTheLaterRulesAgain) {
    std::vector<std::vector<MatcherSpec>> rules;
    std::map<std::string, std::string> values;
    EightCostlyThenOneCheap(rules, values);
    std::map<std::string, std::string> later = values;
    for (int i = 0; i < 4; ++i) {
        const std::string key = "c" + std::to_string(i);
        rules.push_back({MatcherSpec{key, "co", {"t25_" + key}}});
        later[key] = "t25_" + key + std::string(20000, ' ');
    }
    PatternRules patterns;
    const Testing::ReadRules read = Testing::Read(patterns, rules);
    for (int event = 0; event <= PatternSettling::SETTLING_EVENTS; ++event) {
        Event(read, values);
    }
    EXPECT_EQ((std::vector<bool>{false, false, true, true, true, true, true, true, false, false, false, false, false}),
              LeftOut(read));
    Event(read, later);
    EXPECT_EQ((std::vector<bool>{false, false, true, true, true, true, true, true, false, false, false, false, false}),
              LeftOut(read));
    Event(read, later);
    EXPECT_EQ((std::vector<bool>{false, true, true, true, true, true, true, true, false, true, true, true, true}),
              LeftOut(read));
    EXPECT_EQ((std::vector<std::vector<bool>>{{true}, {}, {}, {}, {}, {}, {}, {}, {true}, {}, {}, {}, {}}),
              Event(read, later));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

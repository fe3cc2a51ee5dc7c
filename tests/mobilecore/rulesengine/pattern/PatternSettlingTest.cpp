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
#include "mobilecore/rulesengine/pattern/PatternWeigher.h"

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
    // The reason of a pattern of `ms` on a value of `bytes` that a start of
    // the value finds past its limit (PatternSet::ConfirmBytes), where its
    // probe of a sixteenth of the value takes more than a sixteenth of the
    // limit: a test's time is the whole value's, a start takes its share.
    static std::string Confirmed(double ms, size_t bytes) {
        const size_t probed = std::max<size_t>(bytes / 16, 256);
        const size_t start = PatternSet::ConfirmBytes(ms * static_cast<double>(probed) / bytes, bytes);
        return Took(ms * static_cast<double>(start) / bytes, start);
    }
    static std::string Took(double ms, size_t bytes) {
        char reason[160];
        std::snprintf(reason, sizeof(reason),
                      "took %.1f ms searched alone in a value of %zu bytes, past the %.1f ms one pattern may take "
                      "on it",
                      ms, bytes, PatternSet::LimitMs(bytes));
        return reason;
    }
    // `count` rules of `pattern_ms` on values of 20,000 bytes (their limit
    // 30 ms), one on each key "a<i>" (from `first`), the pattern holding its
    // key.
    static void OnePatternAKey(int count, int pattern_ms, std::vector<std::vector<MatcherSpec>>& rules,
                               std::map<std::string, std::string>& values, int first = 0) {
        for (int i = first; i < first + count; ++i) {
            const std::string key = "a" + std::to_string(i);
            const std::string pattern = "t" + std::to_string(pattern_ms) + "_" + key;
            rules.push_back({MatcherSpec{key, "co", {pattern}}});
            values[key] = pattern + std::string(20000, ' ');
        }
    }
    // The lines of the rules at `positions` given way, each on key
    // "a<position - 1>" with a pattern of `pattern_ms`.
    static std::vector<std::string> GaveWay(const std::vector<size_t>& positions, int pattern_ms) {
        std::vector<std::string> lines;
        for (const size_t position : positions) {
            const std::string key = "a" + std::to_string(position - 1);
            lines.push_back(Line(position, "t" + std::to_string(pattern_ms) + "_" + key, key,
                                 PatternSettling::LaterRuleReason()));
        }
        return lines;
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
// the piece is rebuilt of the rest (within their limit together, on a value
// of 10,000 bytes) in the memory it had. A set, and a pattern alone given
// less than the most one pattern may take.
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
        value.resize(10000, ' ');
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
        EXPECT_EQ(Line(c.patterns.size() == 1 ? 1 : 6, "t100_slow", "k", Confirmed(100, value.size())), warnings[0]);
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

// Nothing waits for the weighing of another rule's patterns, and nothing is
// left out for not being weighed yet: twenty patterns of 70 ms on values of
// 20,000 bytes (their limit 30 ms), before or after a cheap rule, are each
// weighed and left out for what they take alone, named so, and the cheap
// rule answers every event. The same rules go on every run.
TEST_F(PatternSettlingTest, EveryCostlyPatternIsWeighedAndACheapRuleAnswersEveryEvent) {
    const size_t bytes = 20000;
    for (const bool cheap_first : {true, false}) {
        SCOPED_TRACE(cheap_first);
        const MatcherSpec cheap{"b", "co", {"w"}};
        std::vector<std::vector<MatcherSpec>> rules;
        std::map<std::string, std::string> values = {{"b", "w"}};
        if (cheap_first) {
            rules.push_back({cheap});
        }
        std::vector<std::string> expected_lines;
        for (int i = 0; i < 20; ++i) {
            const std::string key = "k" + std::to_string(i);
            const std::string pattern = "t70_" + key;
            rules.push_back({MatcherSpec{key, "co", {pattern}}});
            values[key] = pattern + std::string(bytes - pattern.size(), ' ');
            expected_lines.push_back(Line(rules.size(), pattern, key, Confirmed(70, bytes)));
        }
        if (!cheap_first) {
            rules.push_back({cheap});
        }
        const size_t cheap_index = cheap_first ? 0 : rules.size() - 1;
        for (int run = 0; run < 2; ++run) {
            SCOPED_TRACE(run);
            NextCase();
            PatternRules patterns;
            const Testing::ReadRules read = Testing::Read(patterns, rules);
            for (int event = 0; event < 4; ++event) {
                // The cheap rule is searched before the event's limit only
                // when it comes before the costly ones in the first event.
                const bool answered = event > 0 || cheap_first;
                EXPECT_EQ(answered ? std::vector<bool>{true} : std::vector<bool>{false},
                          Event(read, values)[cheap_index])
                    << event;
            }
            std::vector<bool> left_out(rules.size(), true);
            left_out[cheap_index] = false;
            EXPECT_EQ(left_out, LeftOut(read));
            EXPECT_EQ(expected_lines, Warnings());
        }
    }
}

// The weighing is done off the events, by the rules engine's weigher: the
// events after the first leave the piece that waits unsearched (its rule
// answers neither found nor not found) and pay nothing for it, and once the
// weigher is done, the costly pattern is out and the others of its set
// answer.
TEST_F(PatternSettlingTest, TheWeigherWeighsOffTheEventsAndTheOtherPatternsOfThePieceAnswerOnceItIsDone) {
    const std::vector<std::string> patterns_of_the_set = {"flag1ab", "flag2cd", "t40_costly", "flag3ef"};
    std::vector<std::vector<MatcherSpec>> rules;
    std::string value;
    OneKeyRules(patterns_of_the_set, rules, value);
    value.resize(10000, ' ');
    rules.push_back({MatcherSpec{"b", "co", {"w"}}});
    PatternRules patterns;
    const Testing::ReadRules read = Testing::Read(patterns, rules);
    PatternWeigher weigher;
    Event(read, {{"k", value}, {"b", "w"}}, &weigher);
    ASSERT_TRUE(weigher.WaitIdle(std::chrono::seconds(60)));
    EXPECT_EQ((std::vector<bool>{false, false, true, false, false}), LeftOut(read));
    const auto answers = Event(read, {{"k", value}, {"b", "w"}}, &weigher);
    for (const size_t i : {0, 1, 3}) {
        EXPECT_EQ(Answer(patterns_of_the_set, i, value), answers[i]) << i;
    }
    EXPECT_EQ(std::vector<bool>{true}, answers[4]);
    ASSERT_TRUE(weigher.WaitIdle(std::chrono::seconds(60)));
}

// What the kit's packing costs is the kit's: a set whose patterns take
// little alone but much together is rebuilt smaller before any rule gives
// way. Sixteen patterns that take 10 ms each in a set (0.5 alone) on a
// value of 20,000 bytes: their set is past its limit, and is rebuilt down to
// patterns alone. Five keys of three patterns of 9 ms in a set: each set
// within its limit, but 135 ms together: each is rebuilt, and no rule goes.
TEST_F(PatternSettlingTest, APieceThatTakesMoreThanItsPatternsAloneIsRebuiltBeforeAnyRuleGivesWay) {
    struct Case {
        int keys;
        int patterns;
        int pattern_ms;
    };
    for (const Case& c : {Case{1, 16, 10}, Case{5, 3, 9}}) {
        SCOPED_TRACE(c.patterns);
        NextCase();
        std::vector<std::vector<MatcherSpec>> rules;
        std::map<std::string, std::string> values;
        for (int k = 0; k < c.keys; ++k) {
            const std::string key = "k" + std::to_string(k);
            for (int i = 0; i < c.patterns; ++i) {
                const std::string pattern = "p" + std::to_string(c.pattern_ms) + "_" + key + "_" + std::to_string(i);
                rules.push_back({MatcherSpec{key, "co", {pattern}}});
                values[key] += pattern + " ";
            }
            values[key].resize(20000, ' ');
        }
        PatternRules patterns;
        const Testing::ReadRules read = Testing::Read(patterns, rules);
        for (int event = 0; event < 4; ++event) {
            const auto answers = Event(read, values);
            if (event > 0) {
                EXPECT_EQ(std::vector<std::vector<bool>>(rules.size(), {true}), answers) << event;
            }
        }
        EXPECT_EQ(std::vector<bool>(rules.size(), false), LeftOut(read));
        EXPECT_EQ(std::vector<std::string>{}, Warnings());
    }
}

// Patterns that each pay their way but take more than OVER_MS together:
// rules give way, the costliest first and, of those that take at least half
// as much as the costliest, the last of the file first, as few as bring the
// rest within KEPT_MS; a rule whose pattern takes nothing never goes for
// them. Rules on values of 20,000 bytes (their limit 30 ms):
//   - eight of 17 ms (136 ms): the last four go (68 ms kept);
//   - four of 20 ms then thirty of 3 ms (170 ms): the four go, then the
//     last four of 3 ms (78 ms kept);
//   - thirty of 3 ms then four of 20 ms: the same, the four of 20 ms last
//     in the file.
TEST_F(PatternSettlingTest, WhereTheRulesKeptTakeTooMuchTheCostliestGiveWayFromTheLast) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> blocks;        // (rules, ms of each)
        std::vector<std::pair<size_t, int>> going;      // (position, ms), in the order they are named
    };
    const Case cases[] = {
        {"eight of 17 ms", {{8, 17}}, {{5, 17}, {6, 17}, {7, 17}, {8, 17}}},
        {"four costlier first",
         {{4, 20}, {30, 3}},
         {{1, 20}, {2, 20}, {3, 20}, {4, 20}, {31, 3}, {32, 3}, {33, 3}, {34, 3}}},
        {"four costlier last",
         {{30, 3}, {4, 20}},
         {{27, 3}, {28, 3}, {29, 3}, {30, 3}, {31, 20}, {32, 20}, {33, 20}, {34, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NextCase();
        std::vector<std::vector<MatcherSpec>> rules;
        std::map<std::string, std::string> values;
        for (const auto& block : c.blocks) {
            OnePatternAKey(block.first, block.second, rules, values, static_cast<int>(rules.size()));
        }
        rules.push_back({MatcherSpec{"b", "co", {"t0_w"}}});
        values["b"] = "t0_w";
        PatternRules patterns;
        const Testing::ReadRules read = Testing::Read(patterns, rules);
        // The rules give way once two events have timed them.
        for (int event = 0; event < 2; ++event) {
            EXPECT_EQ(std::vector<std::vector<bool>>(rules.size(), {true}), Event(read, values)) << event;
        }
        std::vector<bool> left_out(rules.size(), false);
        std::vector<std::vector<bool>> answers(rules.size(), {true});
        std::vector<std::string> lines;
        for (const auto& going : c.going) {
            left_out[going.first - 1] = true;
            answers[going.first - 1] = {};
            const std::vector<std::string> line = GaveWay({going.first}, going.second);
            lines.insert(lines.end(), line.begin(), line.end());
        }
        EXPECT_EQ(left_out, LeftOut(read));
        EXPECT_EQ(lines, Warnings());
        EXPECT_EQ(answers, Event(read, values));
    }
}

// Rules of keys that come after the first events are weighed and give way
// the same: five rules of 17 ms (85 ms, within OVER_MS), then four of 25 ms
// on keys the first events do not carry. Once an event carries them, the
// four (costliest) give way, and one of 17 ms, the last of the file of them,
// to bring the rest within KEPT_MS.
TEST_F(PatternSettlingTest, RulesOfKeysThatComeLateAreWeighedAndGiveWayTheSame) {
    std::vector<std::vector<MatcherSpec>> rules;
    std::map<std::string, std::string> values;
    OnePatternAKey(5, 17, rules, values);
    std::map<std::string, std::string> later = values;
    OnePatternAKey(4, 25, rules, later, 5);
    PatternRules patterns;
    const Testing::ReadRules read = Testing::Read(patterns, rules);
    for (int event = 0; event < 4; ++event) {
        Event(read, values);
    }
    EXPECT_EQ(std::vector<bool>(9, false), LeftOut(read));
    Event(read, later);
    Event(read, later);
    EXPECT_EQ((std::vector<bool>{false, false, false, false, true, true, true, true, true}), LeftOut(read));
    std::vector<std::string> lines = GaveWay({5}, 17);
    const std::vector<std::string> costlier = GaveWay({6, 7, 8, 9}, 25);
    lines.insert(lines.end(), costlier.begin(), costlier.end());
    EXPECT_EQ(lines, Warnings());
}

// A piece rebuilt once rules gave way is timed in the last value of its key,
// whether or not the event that rebuilt it carried the key: the rules that go
// are the same either way. Eight patterns of 17 ms on one key, whose set is
// rebuilt as patterns alone, then four give way.
TEST_F(PatternSettlingTest, APieceRebuiltIsTimedInItsKeysLastValueWhateverTheEventCarries) {
    std::vector<std::vector<MatcherSpec>> rules;
    std::string value;
    for (int i = 0; i < 8; ++i) {
        const std::string pattern = "t17_" + std::to_string(i);
        rules.push_back({MatcherSpec{"a", "co", {pattern}}});
        value += pattern + " ";
    }
    value.resize(20000, ' ');
    rules.push_back({MatcherSpec{"b", "co", {"w"}}});
    for (const bool third_carries_the_key : {true, false}) {
        SCOPED_TRACE(third_carries_the_key);
        NextCase();
        PatternRules patterns;
        const Testing::ReadRules read = Testing::Read(patterns, rules);
        Event(read, {{"a", value}, {"b", "w"}});
        Event(read, {{"a", value}, {"b", "w"}});
        Event(read, third_carries_the_key ? std::map<std::string, std::string>{{"a", value}, {"b", "w"}}
                                          : std::map<std::string, std::string>{{"b", "w"}});
        Event(read, {{"a", value}, {"b", "w"}});
        EXPECT_EQ((std::vector<bool>{false, false, false, false, true, true, true, true, false}), LeftOut(read));
    }
}

// A failure while a pattern is weighed leaves nothing decided about it: it
// is weighed again after the next event, and left out for what it takes
// alone, not taken for a pattern that takes nothing.
TEST_F(PatternSettlingTest, AFailureWhileAPatternIsWeighedIsWeighedAgain) {
    std::vector<std::vector<MatcherSpec>> rules = {{MatcherSpec{"k", "co", {"t40_costly"}}},
                                                   {MatcherSpec{"k", "co", {"w"}}}};
    const std::map<std::string, std::string> values = {{"k", "t40_costly w" + std::string(10000, ' ')}};
    PatternRules patterns;
    const Testing::ReadRules read = Testing::Read(patterns, rules);
    int failures = 1;
    PatternPass::SetTimeOfPieceForTesting([&failures](const std::vector<std::string>& texts) {
        if (texts.size() == 1 && texts.front() == "t40_costly" && failures > 0) {
            --failures;
            throw std::runtime_error("no clock");
        }
        double ms = 0.0;
        for (const std::string& text : texts) {
            ms += text[0] == 't' ? 40.0 : 0.5;
        }
        return ms;
    });
    Event(read, values);
    EXPECT_EQ((std::vector<bool>{false, false}), LeftOut(read));
    Event(read, values);
    EXPECT_EQ((std::vector<bool>{true, false}), LeftOut(read));
    const auto warnings = Warnings();
    ASSERT_EQ(2u, warnings.size());
    EXPECT_EQ("Weighing the patterns of a rule set failed, to be tried again: no clock", warnings[0]);
    EXPECT_EQ(Line(1, "t40_costly", "k", Confirmed(40, values.at("k").size())), warnings[1]);
    EXPECT_EQ(std::vector<bool>{true}, Event(read, values)[1]);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

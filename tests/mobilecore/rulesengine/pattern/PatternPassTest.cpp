#include "mobilecore/rulesengine/pattern/PatternPass.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/rulesengine/Matcher.h"
#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/rulesengine/pattern/PatternRules.h"
#include "mobilecore/rulesengine/pattern/PatternSet.h"
#include "mobilecore/rulesengine/pattern/PatternTestRules.h"
#include "mobilecore/util/Variant.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::MatcherSpec;

// The time of each search comes from the test, in place of the clock's: a
// pattern "t<ms>_..." takes <ms> milliseconds, any other 0.5, and a set the
// sum of its patterns'.
class PatternPassTest : public ::testing::Test {
protected:
    void SetUp() override {
        PatternPass::SetTimeOfPieceForTesting([](const std::vector<std::string>& texts) {
            double ms = 0.0;
            for (const std::string& text : texts) {
                ms += text.size() > 1 && text[0] == 't' ? std::stod(text.substr(1)) : 0.5;
            }
            return ms;
        });
    }
    void TearDown() override { PatternPass::SetTimeOfPieceForTesting(nullptr); }

    // One event as the rules engine evaluates it: the pieces owed searched
    // first, then every rule not left out, in order, each key's value read
    // once; what each rule's matchers answered (nothing for a rule left out).
    std::vector<std::vector<bool>> Event(const Testing::ReadRules& read,
                                         const std::map<std::string, std::string>& values) {
        std::map<std::string, std::shared_ptr<const MatcherValue>> read_values;
        for (const auto& value : values) {
            read_values[value.first] = std::make_shared<MatcherValue>(Variant::FromString(value.second));
        }
        std::vector<std::vector<bool>> answers;
        PatternPass pass(&owed_);
        pass.SearchOwed([&](const std::string& key) { return read_values.at(key); });
        for (size_t i = 0; i < read.kept.size(); ++i) {
            answers.emplace_back();
            for (const auto& matcher : read.kept[i]) {
                if (!read.records[i]->left_out) {
                    answers.back().push_back(matcher->MatchesValue(*read_values.at(matcher->GetKey())));
                }
            }
        }
        return answers;
    }

    // Rules of one pattern each on "k", "co" and "nc" in turn, and a value
    // that holds every third pattern.
    static void OneKeyRules(const std::vector<std::string>& patterns, std::vector<std::vector<MatcherSpec>>& rules,
                            std::string& value) {
        for (size_t i = 0; i < patterns.size(); ++i) {
            rules.push_back({MatcherSpec{"k", i % 2 == 0 ? "co" : "nc", {patterns[i]}}});
            value += i % 3 == 0 ? patterns[i] + " " : "";
        }
    }
    // What rule `i` of OneKeyRules answers on `value` by its own pattern.
    static std::vector<bool> Answer(const std::vector<std::string>& patterns, size_t i, const std::string& value) {
        const bool found = value.find(patterns[i]) != std::string::npos;
        return {i % 2 == 0 ? found : !found};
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

    std::vector<bool> LeftOut(const Testing::ReadRules& read) const {
        std::vector<bool> left_out;
        for (const auto& record : read.records) {
            left_out.push_back(record->left_out);
        }
        return left_out;
    }

    PatternPass::Owed owed_;
    Testing::ScopedLogCapture log_{LoggingMode::WARNING_LOG};
};

// A pattern is left out only when it takes, searched alone, more than one
// pattern may take on the value (PATTERN_NS_PER_BYTE a byte, at least
// PATTERN_LEAST_MS): a long value leaves more, and what the patterns of
// other keys take together (here 30 of 4 ms each) leaves out none of them.
TEST_F(PatternPassTest, APatternIsLeftOutOnlyForWhatItTakesAloneOnTheValue) {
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
        log_.Service().Clear();
        owed_ = PatternPass::Owed();
        std::vector<std::vector<MatcherSpec>> rules;
        std::map<std::string, std::string> values;
        for (int i = 0; i < 30; ++i) {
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
        for (int event = 0; event < 3; ++event) {
            const auto answers = Event(read, values);
            for (int i = 0; i < 30; ++i) {
                EXPECT_EQ(std::vector<bool>{true}, answers[static_cast<size_t>(i)]) << i;
            }
            // Answered as RE2 answers until it is left out.
            EXPECT_EQ(event == 0 || !c.left_out ? std::vector<bool>{true} : std::vector<bool>{}, answers.back());
        }
        std::vector<bool> expected(31, false);
        expected.back() = c.left_out;
        EXPECT_EQ(expected, LeftOut(read));
        const auto warnings = Warnings();
        ASSERT_EQ(c.left_out ? 1u : 0u, warnings.size());
        if (c.left_out) {
            const double limit = PatternSet::LimitMs(c.value_bytes);
            char expected_line[400];
            std::snprintf(expected_line, sizeof(expected_line),
                          "Rule 31 of the rules file (consequences \"c31\") is left out: its pattern \"%s\" on \"k\" "
                          "took %.1f ms searched alone in a value of %zu bytes, past the %.1f ms one pattern may "
                          "take on it",
                          pattern.c_str(), c.ms, c.value_bytes, limit);
            EXPECT_EQ(expected_line, warnings[0]);
        }
    }
}

// A set past the limit is searched as its patterns alone, each weighed; a
// set of patterns that each pay their way first gets more memory, then is
// searched alone too, and keeps every rule. Either way only the pattern that
// takes the time is left out, and every other rule keeps answering.
TEST_F(PatternPassTest, ASetPastTheLimitIsSearchedAloneAndOnlyItsCostlyPatternIsLeftOut) {
    struct Case {
        std::vector<std::string> patterns;
        std::vector<bool> left_out;
    };
    const Case cases[] = {
        {{"w0", "w1", "w2", "w3", "w4", "w5", "w6", "w7", "w8", "w9", "w10", "w11", "t100_slow"},
         {false, false, false, false, false, false, false, false, false, false, false, false, true}},
        {{"t4_a", "t4_b"}, {false, false}},
        {{"t4_a", "t9_b", "t4_c"}, {false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patterns.back());
        log_.Service().Clear();
        owed_ = PatternPass::Owed();
        std::vector<std::vector<MatcherSpec>> rules;
        std::string value;
        OneKeyRules(c.patterns, rules, value);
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

// With the rule set's memory spent, a piece past what its patterns may take
// cannot be rebuilt as its patterns alone: each is weighed alone where it
// stands, only the costly one is left out, and the piece is rebuilt of the
// rest in the memory it had. A set, and a pattern alone that cannot be given
// more memory.
TEST_F(PatternPassTest, WithTheMemorySpentOnlyTheCostlyPatternIsLeftOutAndTheRestKeepAnswering) {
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
        log_.Service().Clear();
        owed_ = PatternPass::Owed();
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
                if (c.patterns[i] == "t100_slow") {
                    continue;
                }
                EXPECT_EQ(Answer(c.patterns, i, value), answers[i]) << event << " " << i;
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
// may (900 ms) is still judged after the first event and left out alone:
// the rules after it, which that event left unsearched, are kept and answer
// from the next event on.
TEST_F(PatternPassTest, APatternThatTakesAllOfAnEventIsJudgedAndOnlyItIsLeftOut) {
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
    const auto warnings = Warnings();
    ASSERT_EQ(1u, warnings.size());
    EXPECT_NE(std::string::npos, warnings[0].find("its pattern \"t900_slow\" on \"k0\" took 900.0 ms")) << warnings[0];
}

// Patterns that each pay their way (80 ms on a value of 100,000 bytes, whose
// limit is 150 ms) but pass the event's limit together: the piece not
// searched in the first event answers neither found nor not found there,
// and goes first in every event after, so its rule fires from the second on,
// and no rule is left out.
TEST_F(PatternPassTest, APieceLeftUnsearchedAtTheLimitGoesFirstInTheEventsAfter) {
    std::vector<std::vector<MatcherSpec>> rules;
    std::map<std::string, std::string> values;
    const std::string padding(100000, ' ');
    for (int i = 0; i < 4; ++i) {
        const std::string key = "a" + std::to_string(i);
        rules.push_back({MatcherSpec{key, "co", {"t80_" + key}}});
        values[key] = "t80_" + key + padding;
    }
    rules.push_back({MatcherSpec{"b", "co", {"w"}}});
    rules.push_back({MatcherSpec{"b", "nc", {"w"}}});
    values["b"] = "w" + padding;
    PatternRules patterns;
    const Testing::ReadRules read = Testing::Read(patterns, rules);
    const std::vector<std::vector<bool>> first = {{true}, {true}, {true}, {true}, {false}, {false}};
    const std::vector<std::vector<bool>> later = {{true}, {true}, {true}, {true}, {true}, {false}};
    EXPECT_EQ(first, Event(read, values));
    for (int event = 2; event <= 6; ++event) {
        EXPECT_EQ(later, Event(read, values)) << event;
    }
    EXPECT_EQ(std::vector<bool>(6, false), LeftOut(read));
    EXPECT_TRUE(Warnings().empty());
}

// The pieces a key's patterns left unsearched never hold back another key's:
// the sets of keys "a" and "c" (five of 80 ms each, well within their limit)
// take the first events' 300 ms; the second event searches what is owed one
// of each key in turn, so the rule of key "b", last in the file, misses the
// first event's firing only.
TEST_F(PatternPassTest, OwedPiecesAreSearchedOneOfEachKeyInTurn) {
    std::vector<std::vector<MatcherSpec>> rules;
    std::map<std::string, std::string> values;
    for (const char* key : {"a", "c"}) {
        // Texts long enough that eight fill a set's text.
        for (int i = 0; i < 40; ++i) {
            rules.push_back({MatcherSpec{key, "co", {"t10_" + std::to_string(i) + key + std::string(120, 'x')}}});
        }
        values[key] = std::string(100000, ' ');
    }
    rules.push_back({MatcherSpec{"b", "co", {"w"}}});
    values["b"] = "w";
    PatternRules patterns;
    const Testing::ReadRules read = Testing::Read(patterns, rules);
    EXPECT_EQ(std::vector<bool>{false}, Event(read, values).back());
    EXPECT_EQ(std::vector<bool>{true}, Event(read, values).back());
}

// When patterns that each pay their way keep every event past its limit and
// nothing can be rebuilt, OVER_LIMIT_EVENTS events in a row leave out the
// later half of the rules they searched, by their place in the file whatever
// their times: here the rules of a3 to a5, named, and the events after keep
// within the limit.
TEST_F(PatternPassTest, EventsKeptOverTheLimitTogetherLeaveOutTheLaterRulesOfTheFile) {
    // The last rules are the cheapest: the file's order decides, not times.
    const int ms[] = {80, 80, 80, 80, 70, 60};
    std::vector<std::vector<MatcherSpec>> rules;
    std::map<std::string, std::string> values;
    const std::string padding(100000, ' ');
    for (int i = 0; i < 6; ++i) {
        const std::string key = "a" + std::to_string(i);
        const std::string pattern = "t" + std::to_string(ms[i]) + "_" + key;
        rules.push_back({MatcherSpec{key, "co", {pattern}}});
        values[key] = pattern + padding;
    }
    PatternRules patterns;
    const Testing::ReadRules read = Testing::Read(patterns, rules);
    // The first events give each pattern the most memory one pattern may
    // take; the events after, past the limit with nothing to rebuild, count.
    int events = 0;
    while (events < 8 && LeftOut(read) == std::vector<bool>(6, false)) {
        Event(read, values);
        ++events;
    }
    EXPECT_LE(PatternPass::OVER_LIMIT_EVENTS, events);
    EXPECT_EQ((std::vector<bool>{false, false, false, true, true, true}), LeftOut(read));
    const auto warnings = Warnings();
    ASSERT_EQ(3u, warnings.size());
    EXPECT_EQ("Rule 4 of the rules file (consequences \"c4\") is left out: its pattern \"t80_a3\" on \"a3\" was "
              "searched in 2 events in a row whose patterns took over 300.0 ms, none past its own limit: the later "
              "rules of the file are left out first",
              warnings[0]);
    for (int event = 0; event < 3; ++event) {
        EXPECT_EQ((std::vector<std::vector<bool>>{{true}, {true}, {true}, {}, {}, {}}), Event(read, values));
    }
    EXPECT_EQ(3u, Warnings().size());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

#include "mobilecore/rulesengine/pattern/PatternPass.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "mobilecore/rulesengine/pattern/PatternEventTestBed.h"
#include "mobilecore/rulesengine/pattern/PatternRules.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::MatcherSpec;

using PatternPassTest = Testing::PatternEventTestBed;

// Patterns that each pay their way (80 ms on a value of 100,000 bytes, whose
// limit is 150 ms) but pass the event's limit together: the pieces not
// searched in the first event answer neither found nor not found there, are
// timed off the events, and answer from the second event on.
TEST_F(PatternPassTest, APieceLeftUnsearchedAtTheLimitIsTimedAndAnswersFromTheNextEvent) {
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
    EXPECT_EQ((std::vector<std::vector<bool>>{{true}, {true}, {true}, {true}, {false}, {false}}), Event(read, values));
    const auto second = Event(read, values);
    EXPECT_EQ(std::vector<bool>{true}, second[4]);
    EXPECT_EQ(std::vector<bool>{false}, second[5]);
}

// The pieces of many keys that pass the event's limit are all timed before
// the next event: a rule of another key, last in the file, misses the first
// event's firing only. Eighty patterns of 10 ms on two keys (sets of eight,
// whose 80 ms are within their limit of 150 ms), then one on key "b".
TEST_F(PatternPassTest, EveryPieceLeftUnsearchedIsTimedBeforeTheNextEvent) {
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

}  // namespace
}  // namespace QuorvaneRarodezirMobile

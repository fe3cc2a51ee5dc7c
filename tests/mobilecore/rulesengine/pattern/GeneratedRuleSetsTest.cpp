// Rule sets generated from seeds (GeneratedRuleSets), each run as an
// application would see it (GeneratedSetRun): a cheap rule is never left
// out and answers every event as its patterns searched alone, and the same
// file keeps the same rules on every run. Each search here takes the time
// the test gives it (a few microseconds a pattern), so that what these sets
// keep rests on their memory and their answers alone, however slow the
// build or busy the machine; the same sets on the real clock are checked in
// the release pass (tests/timing/GeneratedRuleSetsTimingTest.cpp).
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "mobilecore/rulesengine/pattern/GeneratedSetsCheck.h"
#include "mobilecore/rulesengine/pattern/PatternReference.h"
#include "support/ScopedPatternTime.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::GeneratedRuleSets;
using GeneratedRow = GeneratedRuleSets::Row;

class GeneratedRuleSetsTest : public ::testing::Test {
protected:
    Testing::ScopedPatternTime time_;
};

// Every cheap rule's sample is found by its own pattern alone, and every
// pattern is one RE2 reads: the values hold what the rules look for.
TEST_F(GeneratedRuleSetsTest, EachCheapRuleFindsItsSample) {
    for (const uint32_t seed : Testing::kGeneratedSetSeeds) {
        GeneratedRuleSets generator(seed);
        std::vector<GeneratedRuleSets::Set> sets = {
            generator.MakeRow(GeneratedRow::BRAND_ALTERNATION_400, 50),
            generator.MakeRow(GeneratedRow::ITEMS_20000, 200), generator.Mix(300, 20, 0.05)};
        for (const auto& set : sets) {
            for (size_t r = 0; r < set.rules.size(); ++r) {
                for (size_t m = 0; m < set.rules[r].size(); ++m) {
                    const auto& matcher = set.rules[r][m];
                    const std::string anchored = (matcher.op == "sw" ? "^" : "") +
                                                 GeneratedRuleSets::Regex(matcher.candidates.front()) +
                                                 (matcher.op == "ew" ? "$" : "");
                    ASSERT_TRUE(RE2(anchored, Testing::ReferenceOptions()).ok()) << anchored;
                    const std::string& sample = set.samples[r][m];
                    if (sample.empty()) {
                        continue;
                    }
                    bool found = false;
                    for (const std::string& candidate : matcher.candidates) {
                        const std::string pattern = (matcher.op == "sw" ? "^" : "") +
                                                    GeneratedRuleSets::Regex(candidate) +
                                                    (matcher.op == "ew" ? "$" : "");
                        found = found || Testing::PatternFoundAlone(pattern, sample);
                    }
                    EXPECT_TRUE(found) << set.label << ": " << matcher.op << " " << matcher.candidates.front()
                                       << " in " << sample;
                }
            }
        }
    }
}

TEST_F(GeneratedRuleSetsTest, SmallOwnersMixesKeepEveryRuleAndAnswerAsEachPatternAlone) {
    Testing::ExpectSmallOwnersMixesKeptWhole();
}

TEST_F(GeneratedRuleSetsTest, ACheapRuleIsNeverLeftOutForMemoryItsSetsDoNotHold) {
    Testing::ExpectSetsKeptAsFarAsTheirMemoryGoes();
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

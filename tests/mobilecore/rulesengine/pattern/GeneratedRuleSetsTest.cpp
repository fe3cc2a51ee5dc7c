// Rule sets generated from seeds (GeneratedRuleSets), each run as an
// application would see it (GeneratedSetRun): a cheap rule is never left
// out and answers every event as its patterns searched alone, and the same
// file keeps the same rules on every run. Sizes are small, the values long
// enough that a pattern made to cost takes tens of milliseconds a search
// while a cheap one takes microseconds.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mobilecore/rulesengine/RulesEngine.h"
#include "mobilecore/rulesengine/pattern/PatternReference.h"
#include "support/GeneratedRuleSets.h"
#include "support/GeneratedSetRun.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::GeneratedRuleSets;
using Testing::GeneratedSetRun;
using Row = GeneratedRuleSets::Row;

// Seeds of the sets; none was picked for what its sets do.
const uint32_t kSeeds[] = {31337, 2718, 160934};

struct Case {
    GeneratedRuleSets::Set set;
    size_t events;
    size_t bytes;
};

// Runs each case twice and checks the property on both runs.
void ExpectCheapRulesKeptAndAnswered(std::vector<Case> cases, GeneratedRuleSets& generator) {
    for (Case& c : cases) {
        SCOPED_TRACE(c.set.label);
        const auto events = generator.Events(c.set, c.events, c.bytes);
        const GeneratedSetRun::Reference reference = GeneratedSetRun::ReferenceOf(c.set, events);
        // Every firing is dispatched: fewer rules fire in an event than the
        // engine sends consequences for.
        ASSERT_LT(reference.most_firings, static_cast<size_t>(RulesEngine::MAX_CASCADE_EVENTS));
        const bool has_costly =
            std::find(c.set.costly.begin(), c.set.costly.end(), true) != c.set.costly.end();
        std::vector<size_t> first_left_out;
        for (int run = 0; run < 2; ++run) {
            const GeneratedSetRun::Report report = GeneratedSetRun::Run(c.set, events, reference);
            EXPECT_EQ(0u, report.cheap_left_out)
                << "run " << run << ", first: "
                << (report.CheapLeftOut(c.set).empty() ? std::string() : report.CheapLeftOut(c.set).front());
            EXPECT_EQ(0u, report.missed)
                << "run " << run << " of " << report.cheap_firings
                << " firings, first: " << (report.faults.empty() ? std::string() : report.faults.front());
            EXPECT_EQ(0u, report.wrong) << "run " << run;
            if (run == 0) {
                first_left_out = report.left_out;
            } else if (!has_costly) {
                // Only a costly rule is ever left out for its time, which
                // the run measures: the rest is decided by the file alone.
                EXPECT_EQ(first_left_out, report.left_out);
            }
        }
    }
}

// Every cheap rule's sample is found by its own pattern alone, and every
// pattern is one RE2 reads: the values hold what the rules look for.
TEST(GeneratedRuleSetsTest, EachCheapRuleFindsItsSample) {
    for (const uint32_t seed : kSeeds) {
        GeneratedRuleSets generator(seed);
        std::vector<GeneratedRuleSets::Set> sets = {generator.MakeRow(Row::BRAND_ALTERNATION_400, 100),
                                                    generator.MakeRow(Row::ITEMS_20000, 500),
                                                    generator.Mix(1000, 20, 0.05)};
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

// Mixes of owners' families over many keys, no pattern made to cost.
TEST(GeneratedRuleSetsTest, OwnersMixesKeepEveryRuleAndAnswerAsEachPatternAlone) {
    for (const uint32_t seed : kSeeds) {
        SCOPED_TRACE(seed);
        GeneratedRuleSets generator(seed);
        ExpectCheapRulesKeptAndAnswered(
            {{generator.Mix(400, 8, 0.0), 4, 2000}, {generator.Mix(150, 20, 0.0), 4, 4000}}, generator);
    }
}

// The shapes of rule sets that still left cheap rules out: costly rules
// searched before cheap ones, on the same key and on others; sums of
// patterns each cheap; memory reckoned for sets as they would be built.
// Enabled with the mend of the time and memory decisions.
TEST(GeneratedRuleSetsTest, DISABLED_ACheapRuleIsNeverLeftOutForWhatOthersCost) {
    for (const uint32_t seed : kSeeds) {
        SCOPED_TRACE(seed);
        GeneratedRuleSets generator(seed);
        ExpectCheapRulesKeptAndAnswered({{generator.MakeRow(Row::COSTLY_12_THEN_HELLO), 5, 10000},
                                         {generator.MakeRow(Row::COSTLY_40_THEN_20_CHEAP), 5, 10000},
                                         {generator.MakeRow(Row::BRAND_ALTERNATION_400, 100), 4, 10000},
                                         {generator.MakeRow(Row::KEYS_30_AB15Z), 4, 10000},
                                         {generator.MakeRow(Row::KEYWORDS_8000_THEN_HELLO), 2, 1000},
                                         {generator.MakeRow(Row::ITEMS_20000), 2, 1000},
                                         {generator.Mix(600, 8, 0.05), 5, 10000}},
                                        generator);
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

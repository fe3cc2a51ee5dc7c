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
using GeneratedRow = GeneratedRuleSets::Row;

// Seeds of the sets; none was picked for what its sets do.
const uint32_t kGeneratedSetSeeds[] = {31337, 2718, 160934};

struct GeneratedCase {
    GeneratedRuleSets::Set set;
    size_t events;
    size_t bytes;
};

// What a load may take here: what these sets keep must not depend on how
// fast the machine builds them (under the sanitizers, with other tests on
// the same cores, 20,000 patterns took more than the kit's 4 s to build),
// and a load's time bound has tests of its own.
constexpr int64_t kUnboundedLoadMs = int64_t{10} * 60 * 1000;

// Runs each case twice and checks the property on both runs.
void ExpectCheapRulesKeptAndAnswered(std::vector<GeneratedCase> cases, GeneratedRuleSets& generator) {
    for (GeneratedCase& c : cases) {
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
            const GeneratedSetRun::Report report = GeneratedSetRun::Run(c.set, events, reference, kUnboundedLoadMs);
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
    for (const uint32_t seed : kGeneratedSetSeeds) {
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

// Mixes of owners' families over many keys, no pattern made to cost, with
// values short enough that an event's patterns take a few milliseconds.
TEST(GeneratedRuleSetsTest, SmallOwnersMixesKeepEveryRuleAndAnswerAsEachPatternAlone) {
    for (const uint32_t seed : kGeneratedSetSeeds) {
        SCOPED_TRACE(seed);
        GeneratedRuleSets generator(seed);
        ExpectCheapRulesKeptAndAnswered(
            {{generator.Mix(120, 6, 0.0), 3, 300}, {generator.Mix(60, 20, 0.0), 3, 300}}, generator);
    }
}

// Sets whose patterns fit in the memory a rule set's patterns may hold
// once built: thousands of patterns of a start each, and of one long
// shared start.
TEST(GeneratedRuleSetsTest, ACheapRuleIsNeverLeftOutForMemoryItsSetsDoNotHold) {
    GeneratedRuleSets rows(kGeneratedSetSeeds[0]);
    ExpectCheapRulesKeptAndAnswered({{rows.MakeRow(GeneratedRow::KEYWORDS_8000_THEN_HELLO), 1, 300},
                                     {rows.MakeRow(GeneratedRow::ITEMS_20000, 12000), 1, 300}},
                                    rows);
    for (const uint32_t seed : kGeneratedSetSeeds) {
        SCOPED_TRACE(seed);
        GeneratedRuleSets generator(seed);
        ExpectCheapRulesKeptAndAnswered({{generator.Mix(600, 20, 0.0), 1, 300}}, generator);
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

// The check the tests of generated rule sets share (GeneratedRuleSetsTest,
// and its copy on the real clock in tests/timing): each case run twice as an
// application would see it (GeneratedSetRun), a cheap rule never left out and
// answering every event as its patterns searched alone, and, for a set
// without costly rules, the same rules kept on both runs; and the seeds of
// the sets, none picked for what its sets do.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "mobilecore/rulesengine/RulesEngine.h"
#include "mobilecore/rulesengine/pattern/PatternTestRules.h"
#include "support/GeneratedRuleSets.h"
#include "support/GeneratedSetRun.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

const uint32_t kGeneratedSetSeeds[] = {31337, 2718, 160934};

struct GeneratedCase {
    GeneratedRuleSets::Set set;
    size_t events;
    size_t bytes;
};

// Runs each case twice and checks the property on both runs. What a load may
// take is unbounded: what these sets keep must not depend on how fast the
// machine builds them, and a load's time bound has tests of its own.
inline void ExpectCheapRulesKeptAndAnswered(std::vector<GeneratedCase> cases, GeneratedRuleSets& generator) {
    for (GeneratedCase& c : cases) {
        SCOPED_TRACE(c.set.label);
        const auto events = generator.Events(c.set, c.events, c.bytes);
        const GeneratedSetRun::Reference reference = GeneratedSetRun::ReferenceOf(c.set, events);
        // Every firing is dispatched: fewer rules fire in an event than the
        // engine sends consequences for.
        ASSERT_LT(reference.most_firings, static_cast<size_t>(RulesEngine::MAX_CASCADE_EVENTS));
        const bool has_costly = std::find(c.set.costly.begin(), c.set.costly.end(), true) != c.set.costly.end();
        std::vector<size_t> first_left_out;
        for (int run = 0; run < 2; ++run) {
            const GeneratedSetRun::Report report = GeneratedSetRun::Run(c.set, events, reference, kUnboundedLoadMs);
            EXPECT_EQ(0u, report.cheap_left_out)
                << "run " << run << ", first: "
                << (report.CheapLeftOut(c.set).empty() ? std::string() : report.CheapLeftOut(c.set).front());
            EXPECT_EQ(0u, report.missed) << "run " << run << " of " << report.cheap_firings << " firings, first: "
                                         << (report.faults.empty() ? std::string() : report.faults.front());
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

// Mixes of owners' families over many keys, no pattern made to cost, with
// values short enough that an event's patterns take a few milliseconds.
inline void ExpectSmallOwnersMixesKeptWhole() {
    for (const uint32_t seed : kGeneratedSetSeeds) {
        SCOPED_TRACE(seed);
        GeneratedRuleSets generator(seed);
        ExpectCheapRulesKeptAndAnswered({{generator.Mix(120, 6, 0.0), 3, 300}, {generator.Mix(60, 20, 0.0), 3, 300}},
                                        generator);
    }
}

// Sets whose patterns fit in the memory a rule set's patterns may hold once
// built: thousands of patterns of a start each, and of one long shared start.
inline void ExpectSetsKeptAsFarAsTheirMemoryGoes() {
    using Row = GeneratedRuleSets::Row;
    GeneratedRuleSets rows(kGeneratedSetSeeds[0]);
    ExpectCheapRulesKeptAndAnswered(
        {{rows.MakeRow(Row::KEYWORDS_8000_THEN_HELLO), 1, 300}, {rows.MakeRow(Row::ITEMS_20000, 12000), 1, 300}},
        rows);
    for (const uint32_t seed : kGeneratedSetSeeds) {
        SCOPED_TRACE(seed);
        GeneratedRuleSets generator(seed);
        ExpectCheapRulesKeptAndAnswered({{generator.Mix(600, 20, 0.0), 1, 300}}, generator);
    }
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

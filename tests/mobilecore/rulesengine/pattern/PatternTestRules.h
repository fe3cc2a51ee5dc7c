// Rules read as a rules load reads them (LoadPatternRules), for the tests of
// the rules' patterns, and the check of every kept matcher's answers against
// its candidates searched alone by RE2.
#pragma once

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mobilecore/rulesengine/Matcher.h"
#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/rulesengine/pattern/PatternReference.h"
#include "mobilecore/rulesengine/pattern/PatternRules.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonObject.h"
#include "support/OrdinaryRules.h"
#include "support/PatternRulesLoad.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

using MatcherSpec = OrdinaryRules::Matcher;

// The rules of one read: the matchers of each rule kept (all of a rule's
// matchers, as an "and" group holds them), their records, and the positions
// of the rules left out (from 1, ascending).
struct ReadRules {
    std::vector<std::vector<std::shared_ptr<Matcher>>> kept;
    std::vector<size_t> kept_positions;
    std::vector<std::shared_ptr<PatternRule>> records;
    std::vector<size_t> left_out;

    // The matchers of every rule kept, one after the other.
    std::vector<std::shared_ptr<Matcher>> Matchers() const {
        std::vector<std::shared_ptr<Matcher>> all;
        for (const auto& rule : kept) {
            all.insert(all.end(), rule.begin(), rule.end());
        }
        return all;
    }
};

// What a rules load may take in the tests that are not about its time bound:
// what they keep must not rest on how fast the machine builds their patterns
// (under the sanitizers, beside other tests on the same cores).
constexpr int64_t kUnboundedLoadMs = int64_t{10} * 60 * 1000;

// `rules` read under `patterns` (each rule's consequence "c<position>").
inline ReadRules Read(PatternRules& patterns, const std::vector<std::vector<MatcherSpec>>& rules) {
    ReadRules read;
    std::vector<LoadedRule> loaded = LoadPatternRules(patterns, rules, "c");
    for (size_t i = 0; i < loaded.size(); ++i) {
        if (loaded[i].kept) {
            read.kept.push_back(std::move(loaded[i].matchers));
            read.kept_positions.push_back(i + 1);
            read.records.push_back(loaded[i].record);
        } else {
            read.left_out.push_back(i + 1);
        }
    }
    return read;
}

// Rules of one matcher each.
inline std::vector<std::vector<MatcherSpec>> OneMatcherEach(const std::vector<MatcherSpec>& specs) {
    std::vector<std::vector<MatcherSpec>> rules;
    for (const MatcherSpec& spec : specs) {
        rules.push_back({spec});
    }
    return rules;
}

// The operator of a pattern matcher ("co", "nc", "sw" or "ew"), or empty.
inline std::string PatternOperatorOf(const Matcher& matcher) {
    const Matcher* m = &matcher;
    return dynamic_cast<const MatcherNotContains*>(m)  ? "nc"
           : dynamic_cast<const MatcherStartsWith*>(m) ? "sw"
           : dynamic_cast<const MatcherEndsWith*>(m)   ? "ew"
           : dynamic_cast<const MatcherContains*>(m)   ? "co"
                                                       : "";
}

// Counts of a table's answers: all of them, and those that held.
struct Answers {
    int held = 0;
    int answered = 0;
};

// Whether each pattern matcher answers every value as its candidates
// searched alone answer it (each candidate compiled once for all values).
inline void ExpectAnswersOfReference(const std::vector<std::shared_ptr<Matcher>>& matchers,
                                     const std::vector<std::string>& values, Answers& answers) {
    std::map<std::string, std::unique_ptr<RE2>> programs;
    const auto program = [&programs](const std::string& pattern) -> const RE2& {
        std::unique_ptr<RE2>& slot = programs[pattern];
        if (!slot) {
            slot = std::make_unique<RE2>(pattern, ReferenceOptions());
        }
        return *slot;
    };
    for (const std::string& text : values) {
        // One value read by every matcher, as the rules engine shares it.
        const MatcherValue value(Variant::FromString(text));
        const std::string lowered = StringUtils::ToLowerLenient(text);
        for (const auto& matcher : matchers) {
            const std::string op = PatternOperatorOf(*matcher);
            if (op.empty()) {
                continue;
            }
            bool found = false;
            for (const auto& candidate : matcher->GetValues()) {
                std::string candidate_text;
                if (found || candidate->GetKind() != VariantKind::STRING || !candidate->GetString(candidate_text)) {
                    continue;
                }
                const RE2& alone =
                    program((op == "sw" ? "^" : "") + candidate_text + (op == "ew" ? "$" : ""));
                found = alone.ok() && RE2::PartialMatch(lowered, alone);
            }
            const bool expected = op == "nc" ? !found : found;
            answers.held += expected ? 1 : 0;
            ++answers.answered;
            ASSERT_EQ(expected, matcher->MatchesValue(value))
                << op << " " << matcher->GetValues().front()->ToString() << " against " << text.substr(0, 200);
        }
    }
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

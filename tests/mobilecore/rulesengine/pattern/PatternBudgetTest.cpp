#include "mobilecore/rulesengine/pattern/PatternBudget.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <utility>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator, which takes malloc's place, counts the heap.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "mobilecore/rulesengine/Matcher.h"
#include "mobilecore/rulesengine/MatcherValue.h"
#include "mobilecore/rulesengine/pattern/PatternReference.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonObject.h"
#include "support/OrdinaryRules.h"
#include "support/OwnerRuleSets.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ScopedLogCapture;

// One rule of a test: the matchers of its condition.
using RuleMatchers = std::vector<std::shared_ptr<Matcher>>;

using MatcherSpec = Testing::OrdinaryRules::Matcher;

class PatternBudgetTest : public ::testing::Test {
protected:
    // The rules of `specs` (one matcher each) read under `budget` as a rules
    // load reads them (consequence "c<position>" each); the matchers of the
    // rules kept, and the positions of those left out.
    static std::vector<std::shared_ptr<Matcher>> Read(PatternBudget& budget, const std::vector<MatcherSpec>& specs,
                                                      std::vector<size_t>& left_out) {
        std::vector<std::shared_ptr<Matcher>> kept;
        std::vector<size_t> positions;
        for (size_t i = 0; i < specs.size(); ++i) {
            budget.BeginRule();
            auto matcher = Matcher::MatcherWithJsonObject(
                std::make_shared<NativeJsonObject>(Testing::OrdinaryRules::DefinitionJson(specs[i])));
            const size_t position = i + 1;
            if (budget.EndRule(matcher != nullptr, position, {"c" + std::to_string(position)})) {
                kept.push_back(matcher);
                positions.push_back(position);
            } else {
                left_out.push_back(position);
            }
        }
        const std::vector<size_t> past_time = budget.Finish();
        std::vector<std::shared_ptr<Matcher>> within;
        for (size_t i = 0; i < kept.size(); ++i) {
            if (std::find(past_time.begin(), past_time.end(), positions[i]) == past_time.end()) {
                within.push_back(kept[i]);
            }
        }
        left_out.insert(left_out.end(), past_time.begin(), past_time.end());
        std::sort(left_out.begin(), left_out.end());
        return within;
    }

    std::vector<std::string> Lines(const char* level) const {
        std::vector<std::string> messages;
        for (const auto& line : log_.Lines()) {
            if (line.level == level && line.tag == "Matcher") {
                messages.push_back(line.message);
            }
        }
        return messages;
    }

    ScopedLogCapture log_{LoggingMode::WARNING_LOG};
};

// A candidate of a pattern operator as the reference searches it
// (Testing::FoundAlone), compiled once for all values.
class ReferencePattern {
public:
    ReferencePattern(const Variant& candidate, const std::string& op) {
        std::string text;
        if (candidate.GetKind() == VariantKind::STRING && candidate.GetString(text)) {
            RE2::Options options;
            options.set_case_sensitive(false);
            options.set_log_errors(false);
            options.set_max_mem(PatternBudget::PATTERN_MAX_MEMORY);
            program_ = std::make_unique<RE2>((op == "sw" ? "^" : "") + StringUtils::ToLowerLenient(text) +
                                                 (op == "ew" ? "$" : ""),
                                             options);
        }
    }
    bool Found(const std::string& value) const {
        return program_ && program_->ok() && RE2::PartialMatch(StringUtils::ToLowerLenient(value), *program_);
    }

private:
    std::unique_ptr<RE2> program_;
};

const ReferencePattern& Reference(const Variant& candidate, const std::string& op) {
    static std::map<std::pair<std::string, std::string>, std::unique_ptr<ReferencePattern>> compiled;
    std::string text;
    candidate.GetString(text);
    auto& slot = compiled[{text + (candidate.GetKind() == VariantKind::STRING ? "" : "\x01"), op}];
    if (!slot) {
        slot = std::make_unique<ReferencePattern>(candidate, op);
    }
    return *slot;
}

// Whether each matcher answers every value as its candidates searched alone
// answer it; counts the answers, and those that held.
void ExpectAnswersOfReference(const std::vector<std::shared_ptr<Matcher>>& matchers,
                              const std::vector<std::string>& values, int& held, int& answered) {
    for (const std::string& text : values) {
        // One value read by every matcher, as the rules engine shares it.
        const MatcherValue value(Variant::FromString(text));
        const auto variant = Variant::FromString(text);
        for (const auto& matcher : matchers) {
            const Matcher* m = matcher.get();
            const std::string op = dynamic_cast<const MatcherNotContains*>(m)  ? "nc"
                                   : dynamic_cast<const MatcherStartsWith*>(m) ? "sw"
                                   : dynamic_cast<const MatcherEndsWith*>(m)   ? "ew"
                                   : dynamic_cast<const MatcherContains*>(m)   ? "co"
                                                                               : "";
            if (op.empty()) {
                continue;
            }
            bool found = false;
            for (const auto& candidate : matcher->GetValues()) {
                found = found || Reference(*candidate, op).Found(text);
            }
            const bool expected = op == "nc" ? !found : found;
            held += expected ? 1 : 0;
            ++answered;
            ASSERT_EQ(expected, matcher->MatchesValue(value)) << op << " " << matcher->GetValues().front()->ToString()
                                                              << " against " << text;
        }
    }
}

TEST_F(PatternBudgetTest, RealRuleSetsKeepEveryPatternAndAnswerAsSearchingEachAlone) {
    Testing::OrdinaryRules generator(11);
    std::vector<MatcherSpec> keywords;
    std::vector<std::string> words;
    for (int i = 0; i < 1000; ++i) {
        words.push_back(generator.Word(5, 12));
    }
    struct Case {
        const char* label;
        std::vector<MatcherSpec> rules;
    };
    std::vector<Case> cases;
    for (const size_t count : {100, 500, 2000}) {
        cases.push_back({"ordinary rules", generator.Rules(count)});
    }
    cases.push_back({"one co of 1,000 keywords", {MatcherSpec{"contextdata.page", "co", words}}});
    cases.push_back({"one nc of 1,000 keywords", {MatcherSpec{"contextdata.page", "nc", words}}});
    std::vector<MatcherSpec> beside = generator.Rules(500);
    beside.push_back(MatcherSpec{"contextdata.page", "co", words});
    cases.push_back({"ordinary rules beside a keyword list", beside});
    int held = 0;
    int answered = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(c.rules.size()) + " rules");
        log_.Service().Clear();
        PatternBudget budget;
        std::vector<size_t> left_out;
        const auto matchers = Read(budget, c.rules, left_out);
        EXPECT_TRUE(left_out.empty());
        EXPECT_TRUE(Lines("warning").empty());
        std::vector<std::string> values = generator.Values(c.rules, 30);
        for (size_t i = 0; i < 10; ++i) {
            values.push_back("x" + words[i * 37] + "." + words[i * 53]);
        }
        ExpectAnswersOfReference(matchers, values, held, answered);
    }
    // The table holds both answers, many times.
    EXPECT_GT(held, 1000);
    EXPECT_GT(answered - held, 1000);
}

// The shapes owners write beside the team's mix (keyword lists in other
// scripts, a rule a keyword, domains, cart actions, user agents, "sw"/"ew"
// of two words), at sizes whose automata take long to build on a first
// value but are built once: every rule kept, every answer as the pattern's
// alone.
TEST_F(PatternBudgetTest, OwnersRuleSetsKeepEveryRuleAndAnswerAsSearchingEachAlone) {
    Testing::OwnerRuleSets generator(5);
    for (const Testing::OwnerRuleSets::Set& set : generator.All(300, 250)) {
        SCOPED_TRACE(set.label);
        log_.Service().Clear();
        PatternBudget budget;
        std::vector<size_t> left_out;
        const auto matchers = Read(budget, set.rules, left_out);
        EXPECT_TRUE(left_out.empty()) << left_out.size() << " left out";
        EXPECT_TRUE(Lines("warning").empty());
        std::vector<std::string> values = generator.Values(set, 40, 100);
        const std::vector<std::string> long_values = generator.Values(set, 2, 10000);
        values.insert(values.end(), long_values.begin(), long_values.end());
        int held = 0;
        int answered = 0;
        ExpectAnswersOfReference(matchers, values, held, answered);
        EXPECT_GT(held, 0);
    }
}

TEST_F(PatternBudgetTest, ARulePastACapOrBudgetIsLeftOutWholeAndNamed) {
    // As the rules file writes it, and as RE2 reads it.
    const std::string heavy = R"(\\w{1000}\\w{1000}\\w{1000}\\w{1000})";
    const std::string heavy_read = R"(\w{1000}\w{1000}\w{1000}\w{1000})";
    struct Case {
        const char* label;
        int64_t memory;
        std::vector<MatcherSpec> rules;
        std::vector<size_t> left_out;
        std::string reason;
    };
    const Case cases[] = {
        {"cap of one pattern",
         PatternBudget::RULE_SET_PATTERN_MEMORY,
         {{"k", "co", {"checkout"}}, {"k", "nc", {"internal", heavy}}, {"k", "ew", {"done"}}},
         {2},
         "its pattern " + StringUtils::Quotify(heavy_read, 256) + " passes the cap of 262144 bytes for one pattern"},
        // A text that would take more than is left while RE2 reads it (24
        // bytes a byte) is refused unread.
        {"memory budget",
         300 * 1024,
         {{"k", "co", {"checkout"}}, {"k", "nc", {std::string(20000, 'x')}}, {"k", "co", {"cart"}}},
         {2},
         "its pattern " + StringUtils::Quotify(std::string(257, 'x'), 256) + " passes the memory budget of " +
             std::to_string(300 * 1024) + " bytes for the rules' patterns"},
        {"time budget",
         PatternBudget::RULE_SET_PATTERN_MEMORY,
         {{"k", "co", {"checkout"}},
          {"k", "nc", {"a[ab]{200}c"}},
          {"k", "nc", {"b[ab]{200}c"}},
          {"k", "nc", {"internal"}}},
         {3},
         "its patterns pass the time budget of 50 ms for values of 10000 characters for the rules' patterns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        log_.Service().Clear();
        PatternBudget budget(c.memory);
        std::vector<size_t> left_out;
        const auto matchers = Read(budget, c.rules, left_out);
        EXPECT_EQ(c.left_out, left_out);
        ASSERT_EQ(c.rules.size() - c.left_out.size(), matchers.size());
        const auto warnings = Lines("warning");
        ASSERT_EQ(1u, warnings.size());
        const std::string position = std::to_string(c.left_out.front());
        EXPECT_EQ("Rule " + position + " of the rules file (consequences \"c" + position + "\") is left out: " +
                      c.reason,
                  warnings[0]);
        // The rules kept answer as their patterns alone do.
        int held = 0;
        int answered = 0;
        ExpectAnswersOfReference(matchers, {"xCHECKOUTx", "internal done", "ab", std::string(400, 'x')}, held,
                                 answered);
        EXPECT_GT(held, 0);
    }
}

// A pattern whose states RE2 can keep costs as little alone as beside
// others like it: a rule set of one keeps it, and one of many keeps at least
// as long a run from the first as a rule set of three does.
TEST_F(PatternBudgetTest, ACostlyPatternFitsAloneWhereItFitsBesideOthers) {
    for (const size_t count : {1, 3, 16}) {
        SCOPED_TRACE(count);
        PatternBudget budget;
        std::vector<MatcherSpec> specs;
        for (size_t i = 0; i < count; ++i) {
            specs.push_back(MatcherSpec{"k", "co", {"(?:a|b){0,300}c" + std::to_string(i)}});
        }
        std::vector<size_t> left_out;
        const auto matchers = Read(budget, specs, left_out);
        EXPECT_GE(matchers.size(), std::min<size_t>(count, 3));
        for (size_t position = 1; position <= matchers.size(); ++position) {
            EXPECT_EQ(left_out.end(), std::find(left_out.begin(), left_out.end(), position));
        }
    }
}

TEST_F(PatternBudgetTest, ARuleLeftOutForAnyReasonGivesBackWhatItsPatternsWereCharged) {
    PatternBudget budget;
    budget.BeginRule();
    ASSERT_NE(Matcher::MatcherWithJsonObject(std::make_shared<NativeJsonObject>(
                  R"({"key": "k", "matcher": "co", "values": ["checkout", "cart.*done"]})")),
              nullptr);
    EXPECT_GT(budget.MemoryUsed(), 0);
    // Left out, say, for a consequence that could not be read.
    EXPECT_FALSE(budget.EndRule(false, 1, {}));
    EXPECT_EQ(0, budget.MemoryUsed());
    // A pattern the next rule shares with one kept is charged once.
    for (size_t position = 2; position <= 3; ++position) {
        budget.BeginRule();
        Matcher::MatcherWithJsonObject(
            std::make_shared<NativeJsonObject>(R"({"key": "k", "matcher": "co", "values": ["checkout"]})"));
        EXPECT_TRUE(budget.EndRule(true, position, {}));
    }
    const int64_t one = budget.MemoryUsed();
    budget.BeginRule();
    Matcher::MatcherWithJsonObject(
        std::make_shared<NativeJsonObject>(R"({"key": "k", "matcher": "co", "values": ["checkout"]})"));
    EXPECT_EQ(one, budget.MemoryUsed());
    EXPECT_TRUE(budget.EndRule(true, 4, {}));
    EXPECT_TRUE(budget.Finish().empty());
}

// The heap in use by the process, as its allocator counts it.
int64_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<int64_t>(mallinfo2().uordblks);
#endif
}

TEST_F(PatternBudgetTest, ThePatternsOfARuleSetHoldNoMoreThanTheyWereChargedWhileTheyMatch) {
    // Patterns whose automata grow with every text of their letters, kept
    // in groups and alone.
    const char* const patterns[] = {"a[ab]{9}z", "b[ab]{9}z", "(a|b)*a(a|b){12}z", "[ab]{30}c", ".{30}x"};
    std::vector<std::shared_ptr<Variant>> values;
    std::mt19937 random(7);
    for (int i = 0; i < 6; ++i) {
        std::string text(10000, 'a');
        for (char& letter : text) {
            letter = (random() & 1) != 0 ? 'a' : 'b';
        }
        values.push_back(Variant::FromString(text));
    }
    const int64_t before = HeapInUse();
    PatternBudget budget;
    std::vector<MatcherSpec> specs;
    for (const char* pattern : patterns) {
        for (const char* op : {"co", "ew"}) {
            specs.push_back(MatcherSpec{"k", op, {pattern}});
        }
    }
    std::vector<size_t> left_out;
    const auto matchers = Read(budget, specs, left_out);
    ASSERT_TRUE(left_out.empty());
    for (const auto& value : values) {
        for (const auto& matcher : matchers) {
            EXPECT_FALSE(matcher->Matches(value));
        }
    }
    const int64_t held = HeapInUse() - before;
    EXPECT_GT(held, 0);
    EXPECT_LE(held, budget.MemoryUsed());
}

TEST_F(PatternBudgetTest, ARulesFileNamesAFewPatternsAndRulesThenCountsTheRest) {
    Log::SetLogLevel(LoggingMode::DEBUG_LOG);
    {
        PatternBudget budget;
        std::vector<MatcherSpec> specs;
        for (int i = 0; i < 5; ++i) {
            specs.push_back(MatcherSpec{"k", "co", {"(?=a" + std::to_string(i) + ")", "ok"}});
        }
        for (int i = 0; i < 5; ++i) {
            specs.push_back(MatcherSpec{"k", "co", {R"(\\w{1000}\\w{1000}\\w{1000}\\w{1000})" + std::to_string(i)}});
        }
        std::vector<size_t> left_out;
        Read(budget, specs, left_out);
        EXPECT_EQ((std::vector<size_t>{6, 7, 8, 9, 10}), left_out);
        EXPECT_EQ(6u, Lines("warning").size());
    }
    const auto warnings = Lines("warning");
    ASSERT_EQ(8u, warnings.size());
    EXPECT_EQ("Rule left out for its patterns: 2 more in this rules file, as debug lines", warnings[6]);
    EXPECT_EQ("Matcher pattern is invalid: 2 more in this rules file, as debug lines", warnings[7]);
    EXPECT_EQ(4u, Lines("debug").size());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

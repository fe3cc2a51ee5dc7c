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
#include <set>
#include <string>
#include <unordered_map>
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
        std::vector<std::vector<MatcherSpec>> rules;
        for (const MatcherSpec& spec : specs) {
            rules.push_back({spec});
        }
        return ReadRules(budget, rules, left_out);
    }

    // As Read, for rules of one matcher or more (all of a rule's matchers,
    // as an "and" group holds them); the matchers of the rules kept.
    static std::vector<std::shared_ptr<Matcher>> ReadRules(PatternBudget& budget,
                                                           const std::vector<std::vector<MatcherSpec>>& rules,
                                                           std::vector<size_t>& left_out) {
        std::vector<RuleMatchers> kept;
        std::vector<size_t> positions;
        for (size_t i = 0; i < rules.size(); ++i) {
            budget.BeginRule();
            RuleMatchers matchers;
            for (const MatcherSpec& spec : rules[i]) {
                matchers.push_back(Matcher::MatcherWithJsonObject(
                    std::make_shared<NativeJsonObject>(Testing::OrdinaryRules::DefinitionJson(spec))));
            }
            const bool built = std::find(matchers.begin(), matchers.end(), nullptr) == matchers.end();
            const size_t position = i + 1;
            if (budget.EndRule(built, position, {"c" + std::to_string(position)})) {
                kept.push_back(matchers);
                positions.push_back(position);
            } else {
                left_out.push_back(position);
            }
        }
        const std::vector<size_t> past_time = budget.Finish();
        std::vector<std::shared_ptr<Matcher>> within;
        for (size_t i = 0; i < kept.size(); ++i) {
            if (std::find(past_time.begin(), past_time.end(), positions[i]) == past_time.end()) {
                within.insert(within.end(), kept[i].begin(), kept[i].end());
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
    // `lowered`: the value's text lowered (StringUtils::ToLowerLenient).
    bool Found(const std::string& lowered) const {
        return program_ && program_->ok() && RE2::PartialMatch(lowered, *program_);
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
    // Each candidate's reference, found once for all values.
    std::unordered_map<const Variant*, const ReferencePattern*> references;
    const auto reference = [&references](const Variant& candidate, const std::string& op) {
        const ReferencePattern*& found = references[&candidate];
        if (found == nullptr) {
            found = &Reference(candidate, op);
        }
        return found;
    };
    for (const std::string& text : values) {
        // One value read by every matcher, as the rules engine shares it.
        const MatcherValue value(Variant::FromString(text));
        const std::string lowered = StringUtils::ToLowerLenient(text);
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
                found = found || reference(*candidate, op)->Found(lowered);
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

// The owners' sets that weigh on memory (OwnerRuleSets::MemorySets) at a
// `kShare` of their size, read under that share of the memory budget, so
// that what one pattern is charged weighs about as it does at their full
// size; what each key's groups are first given for their states does not
// shrink with the set, so the budget keeps it whole.
TEST_F(PatternBudgetTest, OwnersSetsKeepEveryPatternForMemoryAndAnswerAsSearchingEachAlone) {
    int held = 0;
    int answered = 0;
    constexpr size_t kShare = 4;
    for (const Testing::OwnerRuleSets::Set& set : Testing::OwnerRuleSets::MemorySets(kShare)) {
        SCOPED_TRACE(set.label);
        log_.Service().Clear();
        std::set<std::string> keys;
        for (const auto& rule : set.rules) {
            for (const MatcherSpec& matcher : rule) {
                keys.insert(matcher.key);
            }
        }
        const int64_t groups_first_room =
            static_cast<int64_t>(keys.size()) *
            (PatternBudget::GROUP_AUTOMATON_MEMORY + 2 * PatternBudget::EDGE_GROUP_AUTOMATON_MEMORY);
        PatternBudget budget(PatternBudget::RULE_SET_PATTERN_MEMORY / kShare +
                             groups_first_room * static_cast<int64_t>(kShare - 1) / static_cast<int64_t>(kShare));
        std::vector<size_t> left_out;
        const auto matchers = ReadRules(budget, set.rules, left_out);
        // No rule is left out for memory (the time budget is another matter).
        for (const std::string& warning : Lines("warning")) {
            EXPECT_EQ(std::string::npos, warning.find("memory budget")) << warning;
        }
        ExpectAnswersOfReference(matchers, set.values, held, answered);
    }
    EXPECT_GT(held, 100);
    EXPECT_GT(answered - held, 100);
}

// A repeat without an upper bound that ends a pattern is searched for once,
// and the values that hold the pattern are those that hold the text RE2 is
// given for it.
TEST_F(PatternBudgetTest, ALoopEndingAPatternIsSearchedOnceWithTheSameAnswers) {
    const std::pair<const char*, const char*> cases[] = {
        {"/x/[0-9]+", "/x/[0-9]"},
        {"^https?://(www\\.)?shop\\.example\\.com/x/[0-9]+", "^https?://(www\\.)?shop\\.example\\.com/x/[0-9]"},
        {"shop\\.example\\.com/.*", "shop\\.example\\.com/"},
        {"a[]x]*", "a"},
        {"a[^]x]+?", "a[^]x]"},
        {"a\\d{2,}", "a\\d{2}"},
        {"a\\.+", "a\\."},
        {"id=\\w+[a-z]*", "id=\\w"},
        {"caf\xc3\xa9*", "caf"},
        {"b|c*", "b|"},
        {"x*", ""},
        // Not a loop of one character at the end: kept as it is.
        {"a\\+", "a\\+"},
        {"[a+]", "[a+]"},
        {"(ab)+", "(ab)+"},
        {"ab+$", "ab+$"},
        {"a{2,3}", "a{2,3}"},
        {"\\pL+", "\\pL+"},
        {"a[[:alpha:]+]", "a[[:alpha:]+]"},
        {"a**", "a**"},
    };
    const char* const values[] = {"", "/x/", "/x/12", "a", "ab", "a]", "a1", "a12", "a.", "id=", "id=k9", "caf",
                                  "x", "b", "https://shop.example.com/x/7", "shop.example.com/", "a+", "abb"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const std::string searched = PatternSet::SearchedText(c.first);
        EXPECT_EQ(c.second, searched);
        const auto pattern = PatternSet::Program(c.first, PatternBudget::PATTERN_MAX_MEMORY);
        const auto program = PatternSet::Program(searched, PatternBudget::PATTERN_MAX_MEMORY);
        ASSERT_EQ(pattern->ok(), program->ok());
        for (const char* value : values) {
            if (pattern->ok()) {
                EXPECT_EQ(RE2::PartialMatch(value, *pattern), RE2::PartialMatch(value, *program)) << value;
            }
        }
    }
}

// A group's patterns, in the order of their texts, go into sets of at most
// SET_STARTS starts; those that begin with the same piece share a start and
// a set, however many they are; a group anchored at the start is one set.
TEST_F(PatternBudgetTest, APatternSetSplitsAGroupIntoSetsOfAFewDozenStarts) {
    const auto leads = [](const std::vector<std::string>& texts) {
        std::vector<const std::string*> pointers;
        for (const std::string& text : texts) {
            pointers.push_back(&text);
        }
        return pointers;
    };
    std::vector<std::string> distinct;
    for (int i = 0; i < 70; ++i) {
        distinct.push_back("w" + std::to_string(i));
    }
    const std::vector<std::string> alike(100, "x");
    std::vector<std::string> mixed = {"", ""};
    mixed.insert(mixed.end(), 40, "a");
    for (int i = 0; i < 40; ++i) {
        mixed.push_back("");
    }
    const size_t starts = PatternSet::SET_STARTS;
    struct Case {
        const char* label;
        PatternSet::Group group;
        std::vector<std::string> leads;
        std::vector<size_t> bounds;
    };
    const Case cases[] = {
        {"none", PatternSet::Group::ANYWHERE, {}, {0}},
        {"a start each", PatternSet::Group::ANYWHERE, distinct, {0, starts, 2 * starts, 70}},
        {"at the end alike", PatternSet::Group::AT_END, distinct, {0, starts, 2 * starts, 70}},
        {"anchored at the start", PatternSet::Group::AT_START, distinct, {0, 70}},
        {"all alike", PatternSet::Group::ANYWHERE, alike, {0, 100}},
        // Two without a lead, forty that share one, forty without a lead.
        {"mixed", PatternSet::Group::ANYWHERE, mixed, {0, 42 + starts - 3, 82}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.bounds, PatternSet::SetBounds(c.group, leads(c.leads)));
        EXPECT_LE(c.bounds.size() - 1, std::max<size_t>(1, PatternSet::MostSets(c.group, c.leads.size())));
    }
}

// What a pattern's text shows of its instructions before RE2 reads it is
// never more than RE2 compiles it to.
TEST_F(PatternBudgetTest, TheFewestInstructionsOfAPatternAreReadFromItsCountedRepeats) {
    const std::pair<const char*, int64_t> cases[] = {
        {"[a-z]{0,900}x1", 900},
        {"(?s).{0,500}word", 500},
        {"(?:a{1000}|b1)", 1000},
        {"(?:[a-z]{1000}|[0-9]{1000}|x1)", 1000},
        {"\\d{16}|x", 16},
        {"a{2,}", 2},
        {"\xc3\xa9{40}", 40},
        // Nothing a count repeats is sure to read a character.
        {"(?:){1000}", 0},
        {"(?:ab){300}", 0},
        {"\\b{5}", 0},
        {"a{1001}", 0},
        {"a{5,3}", 0},
        {"a\\{9}", 0},
        // RE2 reads a count with a leading zero as literal text.
        {"a{0900}", 0},
        {"a{0,0900}", 0},
        {"a{0}b{10}", 10},
        {"[{]{7}", 7},
        {"checkout", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, PatternSet::FewestInstructions(c.first));
        const auto program = PatternSet::Program(c.first, PatternBudget::PATTERN_MAX_MEMORY);
        if (program->ok()) {
            EXPECT_LE(c.second, program->ProgramSize());
        }
    }
}

// The shapes owners write beside the team's mix (keyword lists in other
// scripts, a rule a keyword, domains, cart actions, user agents, "sw"/"ew"
// of two words, and the mix of them over seven keys), at the sizes owners
// write them: every rule kept, every answer as the pattern's alone. A
// thousand short patterns on one key are matched in sets of a few dozen
// starts, whose automata RE2 keeps; patterns of any operator that begin
// with "^" are matched anchored at the value's start.
TEST_F(PatternBudgetTest, OwnersRuleSetsKeepEveryRuleAndAnswerAsSearchingEachAlone) {
    Testing::OwnerRuleSets generator(5);
    std::vector<Testing::OwnerRuleSets::Set> sets = generator.All(1000, 1000);
    sets.push_back(generator.RuleAWord(Testing::OwnerRuleSets::CART_ACTION, 1000));
    sets.push_back(generator.RuleAWord(Testing::OwnerRuleSets::Shape{"nc", "^(bot|crawler|spider|", ")"}, 1000));
    sets.push_back(generator.KeywordLists(Testing::OwnerRuleSets::CHINESE, 5000));
    sets.push_back(Testing::OwnerRuleSets::MemorySets(1).back());
    for (const Testing::OwnerRuleSets::Set& set : sets) {
        SCOPED_TRACE(set.label);
        log_.Service().Clear();
        PatternBudget budget;
        std::vector<size_t> left_out;
        const auto matchers = ReadRules(budget, set.rules, left_out);
        EXPECT_TRUE(left_out.empty()) << left_out.size() << " left out";
        EXPECT_TRUE(Lines("warning").empty());
        std::vector<std::string> values = generator.Values(set, 40, 100);
        const std::vector<std::string> long_values = generator.Values(set, 2, 10000);
        values.insert(values.end(), long_values.begin(), long_values.end());
        values.insert(values.end(), set.values.begin(), set.values.end());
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
        // A pattern whose counted repeat alone takes more than is left is
        // refused before RE2 reads it.
        {"memory budget, from the pattern's text",
         40 * 1024,
         {{"k", "co", {"checkout"}}, {"k", "nc", {"[a-z]{0,900}x"}}, {"k", "co", {"cart"}}},
         {2},
         "its pattern \"[a-z]{0,900}x\" passes the memory budget of " + std::to_string(40 * 1024) +
             " bytes for the rules' patterns"},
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

// A pattern that RE2 cannot build beside the others of its group (the first
// states of "^[a-z]{0,1000}!" pass the room of a group matched at the start)
// takes only its own rule down, and only when it does not fit alone either:
// whatever the time budget, each rule left out is named, and every rule kept
// answers as its pattern searched alone does.
TEST_F(PatternBudgetTest, APatternThatCannotJoinItsGroupLeavesOutItsOwnRuleOnly) {
    const std::vector<MatcherSpec> rules = {
        {"k", "sw", {"foo$"}}, {"k", "sw", {"[a-z]{0,1000}!"}}, {"k", "co", {"cart"}}};
    const std::string unbuilt = "Rule 2 of the rules file (consequences \"c2\") is left out: its pattern "
                                "\"^[a-z]{0,1000}!\" could not be built beside the others of its key, nor alone "
                                "within the memory budget of 67108864 bytes for the rules' patterns and the time "
                                "budgets of ";
    int unbuilt_lines = 0;
    int held = 0;
    int answered = 0;
    // From a budget that none of them fits to one that all fit.
    for (int64_t picoseconds = 1000000; picoseconds <= PatternBudget::RULE_SET_PATTERN_PICOSECONDS;
         picoseconds = picoseconds * 3 / 2) {
        SCOPED_TRACE(picoseconds);
        log_.Service().Clear();
        PatternBudget budget(PatternBudget::RULE_SET_PATTERN_MEMORY, nullptr, picoseconds);
        std::vector<size_t> left_out;
        const auto matchers = Read(budget, rules, left_out);
        const auto warnings = Lines("warning");
        EXPECT_EQ(left_out.size(), warnings.size());
        for (const std::string& warning : warnings) {
            unbuilt_lines += warning.rfind(unbuilt, 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(std::vector<std::string>{}, Lines("error"));
        ExpectAnswersOfReference(matchers, {"foo", "abc!", "cart!", "xcart", std::string(1001, 'a') + "!"}, held,
                                 answered);
    }
    EXPECT_GT(unbuilt_lines, 0);
    EXPECT_GT(held, 0);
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
    struct Case {
        const char* label;
        std::vector<MatcherSpec> specs;
        // The letters the values are made of, at random, and pieces of text
        // put among them.
        std::string letters;
        std::vector<std::string> pieces;
        // Whether any value holds any pattern.
        bool found;
    };
    std::vector<Case> cases;
    // Patterns whose automata grow with every text of their letters, kept
    // in groups and alone.
    cases.push_back({"automata that grow", {}, "ab", {}, false});
    for (const char* pattern : {"a[ab]{9}z", "b[ab]{9}z", "(a|b)*a(a|b){12}z", "[ab]{30}c", ".{30}x"}) {
        for (const char* op : {"co", "ew"}) {
            cases.back().specs.push_back(MatcherSpec{"k", op, {pattern}});
        }
    }
    // Owners' patterns with loops, each a program of its own whose states are
    // few, led through as many of them as values of their texts' letters and
    // pieces reach.
    cases.push_back(
        {"owners' loops", {}, "abcdefghijklmnopqrstuvwxyz0123456789/.", {"shop.example.com/", "https://"}, true});
    Testing::OrdinaryRules generator(41);
    for (int i = 0; i < 30; ++i) {
        const std::string x = generator.Word(4, 8);
        cases.back().pieces.push_back(x);
        cases.back().specs.push_back(MatcherSpec{"k", "co", {R"(shop\\.example\\.com/.*)" + x}});
        cases.back().specs.push_back(MatcherSpec{"k", "sw", {"https?://[a-z.]+/" + x + "/[0-9]+/.*y"}});
        cases.back().specs.push_back(MatcherSpec{"k", "nc", {"[a-z]+/" + x + "[0-9]*/[a-z0-9]+[.]html"}});
    }
    // Short patterns by the hundred on one key, matched in sets of a few
    // dozen starts, each set with its share of the group's memory.
    cases.push_back({"sets of short patterns", {}, "abcdefghijklmnopqrstuvwxyz.", {"www.", ".com"}, true});
    for (int i = 0; i < 300; ++i) {
        const std::string x = generator.Word(4, 10);
        cases.back().pieces.push_back(x);
        cases.back().specs.push_back(MatcherSpec{"k", "co", {R"((www\\.)?)" + x + R"(\\.com)"}});
        cases.back().specs.push_back(MatcherSpec{"k", i % 2 == 0 ? "nc" : "ew", {"(bot|crawler|" + x + ")"}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::shared_ptr<Variant>> values;
        std::mt19937 random(7);
        for (int i = 0; i < 6; ++i) {
            std::string text;
            while (text.size() < 10000) {
                text += !c.pieces.empty() && random() % 8 == 0 ? c.pieces[random() % c.pieces.size()]
                                                               : std::string(1, c.letters[random() % c.letters.size()]);
            }
            values.push_back(Variant::FromString(text));
        }
        const int64_t before = HeapInUse();
        PatternBudget budget;
        std::vector<size_t> left_out;
        const auto matchers = Read(budget, c.specs, left_out);
        ASSERT_TRUE(left_out.empty());
        int found = 0;
        for (const auto& value : values) {
            for (const auto& matcher : matchers) {
                found += matcher->Matches(value) ? 1 : 0;
            }
        }
        const int64_t held = HeapInUse() - before;
        EXPECT_EQ(c.found, found > 0);
        EXPECT_GT(held, 0);
        EXPECT_LE(held, budget.MemoryUsed());
    }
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

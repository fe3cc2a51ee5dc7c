// What the patterns of a rule set hold on the heap, as the allocator counts
// it, against what their pool counted: RE2 keeps each program and set within
// the max_mem the pool gave it, however many values they read.
//
// A program of its own (pattern_heap_tests, label "heap"), so that the
// normal build of scripts/test runs it without sanitizers, whose allocators
// count differently; it runs in the sanitized pass too.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator, which takes malloc's place, counts the heap.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "mobilecore/rulesengine/pattern/PatternRules.h"
#include "mobilecore/rulesengine/pattern/PatternTestRules.h"
#include "mobilecore/util/Variant.h"
#include "support/OrdinaryRules.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::MatcherSpec;

// The heap in use by the process, as its allocator counts it.
int64_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
    return static_cast<int64_t>(mallinfo2().uordblks);
#endif
}

TEST(PatternHeapCheck, ThePatternsOfARuleSetHoldNoMoreThanTheirPoolCountedWhileTheyMatch) {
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
    // Patterns whose automata grow with every text of their letters.
    cases.push_back({"automata that grow", {}, "ab", {}, false});
    for (const char* pattern : {"a[ab]{9}z", "b[ab]{9}z", "(a|b)*a(a|b){12}z", "[ab]{30}c", ".{30}x"}) {
        for (const char* op : {"co", "ew"}) {
            cases.back().specs.push_back(MatcherSpec{"k", op, {pattern}});
        }
    }
    // Owners' patterns with loops, led through as many states as values of
    // their texts' letters and pieces reach.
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
    // Short patterns by the hundred on one key, in sets of a few dozen starts.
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
        PatternRules patterns("", nullptr, PatternPool::RULE_SET_MEMORY, Testing::kUnboundedLoadMs);
        const Testing::ReadRules read = Testing::Read(patterns, Testing::OneMatcherEach(c.specs));
        ASSERT_TRUE(read.left_out.empty());
        int found = 0;
        for (const auto& value : values) {
            for (const auto& matcher : read.Matchers()) {
                found += matcher->Matches(value) ? 1 : 0;
            }
        }
        // What the matchers hold besides their patterns, as a rules load
        // counts it.
        int64_t matchers = 0;
        for (const auto& matcher : read.Matchers()) {
            matchers += matcher->HeldBytes();
        }
        const int64_t held = HeapInUse() - before - matchers;
        EXPECT_EQ(c.found, found > 0);
        EXPECT_GT(held, 0);
        EXPECT_LE(held, patterns.Pool()->Used());
        EXPECT_LE(patterns.Pool()->Used(), PatternPool::RULE_SET_MEMORY);
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

/*
 * Checks how a RangedResolver picks the shared state that holds for a given version, with
 * EventData as the state type. Each test builds a history through Add and Update on a fresh
 * resolver, and most then query it. States and markers share one pointer type, so the marker
 * pointers handed to the constructor must be distinguishable from each other and from real data. A
 * table of histories covers the lookup rules, and the remaining tests cover refused calls, the
 * valid-state query and the constructor's warning.
 */
#include "mobilecore/core/RangedResolver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/core/EventData.h"
#include "mobilecore/core/SharedStateMarkers.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Resolver = RangedResolver<EventData>;

// Makes a new object on each call, so two results with the same text are still unequal as
// pointers.
std::shared_ptr<EventData> ResolverData(const std::string& value) {
    auto data = std::make_shared<EventData>();
    data->PutString("value", value);
    return data;
}

// The four markers have the same type, so swapping two arguments would still compile and silently
// change their roles.
std::shared_ptr<Resolver> MakeResolver() {
    return std::make_shared<Resolver>(SHARED_STATE_PENDING, SHARED_STATE_INVALID, SHARED_STATE_NEXT,
                                      SHARED_STATE_PREV);
}

TEST(RangedResolverTest, MarkersAreDistinctObjects) {
    // Pending is the null pointer, so a null result from Get means the state is not ready yet.
    EXPECT_EQ(SHARED_STATE_PENDING, nullptr);
    EXPECT_NE(SHARED_STATE_INVALID, nullptr);
    EXPECT_NE(SHARED_STATE_INVALID, SHARED_STATE_NEXT);
    EXPECT_NE(SHARED_STATE_NEXT, SHARED_STATE_PREV);
    EXPECT_NE(SHARED_STATE_INVALID, SHARED_STATE_PREV);
}

// Each case builds a history by adds and updates, then reads versions.
TEST(RangedResolverTest, ResolvesTheVersionValidForEachEvent) {
    const auto a = ResolverData("A");
    const auto b = ResolverData("B");
    // With update set the step calls Update on an existing version, otherwise it calls Add.
    struct Step {
        bool update;
        int32_t version;
        std::shared_ptr<EventData> value;
    };
    struct Case {
        const char* label;
        std::vector<Step> steps;
        std::vector<std::pair<int32_t, std::shared_ptr<EventData>>> reads;
    };
    // No int32_t exceeds this value, so reading at it lands on the last entry of the history.
    const int32_t newest = std::numeric_limits<int32_t>::max();
    // A read uses the entry with the highest version not above it, then follows markers. With a at
    // 5, next at 7 and b at 9, reading 8 lands on 7 and moves forward to b, while 6 lands on 5 and
    // gives a. With previous at 5 and b at 7, reading 6 lands on 5, finds no real state behind it
    // and turns forward to b.
    const std::vector<Case> cases = {
        {"one real version is seen by older and newer events",
         {{false, 5, a}},
         {{3, a}, {5, a}, {9, a}, {newest, a}, {-7, a}}},
        {"a pending version makes its events wait",
         {{false, 5, a}, {false, 7, SHARED_STATE_PENDING}},
         {{6, a}, {7, SHARED_STATE_PENDING}, {8, SHARED_STATE_PENDING}}},
        {"the pending version completed",
         {{false, 5, a}, {false, 7, SHARED_STATE_PENDING}, {true, 7, b}},
         {{6, a}, {7, b}, {8, b}}},
        {"previous shows the last real state before it",
         {{false, 5, a}, {false, 7, SHARED_STATE_PENDING}, {true, 7, SHARED_STATE_PREV}},
         {{8, a}, {7, a}}},
        {"previous with nothing before shows the first real state after it",
         {{false, 5, SHARED_STATE_PENDING}, {true, 5, SHARED_STATE_PREV}, {false, 7, b}},
         {{6, b}, {5, b}, {3, b}}},
        {"next shows the next real state",
         {{false, 5, a}, {false, 7, SHARED_STATE_PENDING}, {true, 7, SHARED_STATE_NEXT}, {false, 9, b}},
         {{6, a}, {7, b}, {8, b}, {10, b}}},
        {"a trailing next with nothing after reads pending",
         {{false, 5, a}, {false, 7, SHARED_STATE_PENDING}, {true, 7, SHARED_STATE_NEXT}},
         {{8, SHARED_STATE_PENDING}, {6, a}}},
        {"invalid is returned as itself",
         {{false, 5, a}, {false, 7, SHARED_STATE_INVALID}},
         {{8, SHARED_STATE_INVALID}, {6, a}}},
        {"a run of previous markers reaches back over all of them",
         {{false, 1, a},
          {false, 2, SHARED_STATE_PENDING},
          {true, 2, SHARED_STATE_PREV},
          {false, 3, SHARED_STATE_PENDING},
          {true, 3, SHARED_STATE_PREV}},
         {{3, a}, {newest, a}}},
        {"no version at all reads pending", {}, {{0, SHARED_STATE_PENDING}, {newest, SHARED_STATE_PENDING}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto resolver = MakeResolver();
        for (const Step& step : c.steps) {
            // A refused step would leave a different history from the one the reads expect, so
            // each result is checked too.
            EXPECT_TRUE(step.update ? resolver->Update(step.version, step.value)
                                    : resolver->Add(step.version, step.value))
                << step.version;
        }
        for (const auto& read : c.reads) {
            // Equality of shared pointers compares addresses, so Get must hand back the very
            // object that was added, not an equal copy.
            EXPECT_EQ(resolver->Get(read.first), read.second) << "version " << read.first;
        }
    }
}

TEST(RangedResolverTest, AddOnlyAppendsHigherVersionsOfAllowedValues) {
    auto resolver = MakeResolver();
    EXPECT_FALSE(resolver->Add(-1, ResolverData("A")));  // the first entry cannot be replaced
    EXPECT_FALSE(resolver->Add(-5, ResolverData("A")));  // nor preceded
    // Next and previous cannot be added directly; they enter a history by completing a pending
    // version through Update.
    EXPECT_FALSE(resolver->Add(3, SHARED_STATE_NEXT));
    EXPECT_FALSE(resolver->Add(3, SHARED_STATE_PREV));
    // Version 0 is accepted after version 3 was refused, which shows that a refused Add leaves no
    // entry behind.
    EXPECT_TRUE(resolver->Add(0, ResolverData("A")));
    EXPECT_TRUE(resolver->Add(5, ResolverData("B")));
    EXPECT_FALSE(resolver->Add(5, ResolverData("C")));
    EXPECT_FALSE(resolver->Add(4, ResolverData("C")));
    // The refused Add calls for 5 and 4 must not have overwritten the stored state.
    EXPECT_EQ(resolver->Get(5)->OptString("value", ""), "B");
}

TEST(RangedResolverTest, UpdateOnlyCompletesPendingVersionsOnce) {
    auto resolver = MakeResolver();
    ASSERT_TRUE(resolver->Add(5, ResolverData("A")));
    ASSERT_TRUE(resolver->Add(7, SHARED_STATE_PENDING));
    EXPECT_FALSE(resolver->Update(5, ResolverData("B")));               // real data
    EXPECT_FALSE(resolver->Update(6, ResolverData("B")));               // no such version
    EXPECT_FALSE(resolver->Update(7, SHARED_STATE_PENDING));    // to pending
    // Invalid counts as a completion, so the version is closed to the Update that follows.
    EXPECT_TRUE(resolver->Update(7, SHARED_STATE_INVALID));
    EXPECT_FALSE(resolver->Update(7, ResolverData("B")));               // completed already
    EXPECT_EQ(resolver->Get(7), SHARED_STATE_INVALID);
}

TEST(RangedResolverTest, ContainsValidStateForRealOrPendingEntriesOnly) {
    auto resolver = MakeResolver();
    EXPECT_FALSE(resolver->ContainsValidState());
    ASSERT_TRUE(resolver->Add(1, SHARED_STATE_INVALID));
    ASSERT_TRUE(resolver->Add(2, SHARED_STATE_PENDING));
    // A pending entry would count by itself, so it becomes previous before the check that expects
    // false.
    ASSERT_TRUE(resolver->Update(2, SHARED_STATE_PREV));
    EXPECT_FALSE(resolver->ContainsValidState());
    ASSERT_TRUE(resolver->Add(3, SHARED_STATE_PENDING));
    EXPECT_TRUE(resolver->ContainsValidState());
}

TEST(RangedResolverTest, EqualMarkersAreLogged) {
    // The capture has to exist before the resolver, because the warning is logged during
    // construction.
    Testing::ScopedLogCapture log;
    auto same = std::make_shared<EventData>();
    // The same object serves as both invalid and next, which is the clash to be reported.
    Resolver resolver(SHARED_STATE_PENDING, same, same, SHARED_STATE_PREV);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, "warning");
    EXPECT_EQ(lines[0].tag, "RangedResolver");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // and the text after it stays open.
    EXPECT_EQ(lines[0].message.rfind("Found equality between marker states! Pending(", 0), 0u) << lines[0].message;

    Testing::ScopedLogCapture quiet;
    MakeResolver();
    EXPECT_TRUE(quiet.Lines().empty());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

/*
 * Pins down how events are numbered, copied, frozen and printed. Each constructed event draws the
 * next response pair id from one counter shared by the whole process, so the tests compare ids
 * with each other; only the death test, which gets a process of its own, checks absolute ones.
 * Data handed to a builder stays writable until Build() and is read-only afterwards. The last test
 * builds events on several threads at once and looks for ids handed out twice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TimeUtils.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

std::shared_ptr<Event> BuildEvent(const std::string& name = "EventTest") {
    return EventBuilder(name, EventType::CUSTOM, EventSource::REQUEST_CONTENT).Build();
}

// std::stoi stops at the first non-digit, so "12x" would pass as 12; the numbering test therefore
// also turns the number back into text and compares that with the id.
int PairIdNumber(const std::shared_ptr<Event>& event) {
    return std::stoi(event->GetResponsePairID());
}

// The first response pair ids are only observable in a process in which no
// event was built yet, so the check runs in a freshly started copy of this
// test program ("threadsafe" death tests re-execute the binary).
TEST(EventPairIdDeathTest, FirstEventAfterLoadTakesPairIdThree) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A failed expectation in the child process would not be counted by the parent, so the child
    // folds its checks into one bool and reports it as exit code 0 or 1. With 1 and 2 taken by the
    // markers, 3 and 4 are next.
    EXPECT_EXIT(
        {
            const bool markers = Event::SHARED_STATE_OLDEST->GetResponsePairID() == "1" &&
                                 Event::SHARED_STATE_NEWEST->GetResponsePairID() == "2";
            auto first = EventBuilder("first", EventType::HUB, EventSource::BOOTED).Build();
            auto second = std::make_shared<Event>("second", EventType::HUB, EventSource::BOOTED);
            const bool ok =
                markers && first->GetResponsePairID() == "3" && second->GetResponsePairID() == "4";
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(EventTest, EveryConstructionTakesTheNextPairIdAndCopiesKeepTheirSourcesId) {
    auto first = BuildEvent();
    auto second = BuildEvent();
    EXPECT_EQ(PairIdNumber(first) + 1, PairIdNumber(second));

    auto copy = second->Copy();  // consumes one value, keeps the source's id
    EXPECT_EQ(second->GetResponsePairID(), copy->GetResponsePairID());
    auto marker_like = std::make_shared<Event>(5);
    // With second at 11, the copy uses up 12 while showing 11, so the next construction gets 13,
    // which is 11 + 2.
    EXPECT_EQ(PairIdNumber(second) + 2, PairIdNumber(marker_like));
    EXPECT_EQ(std::to_string(PairIdNumber(marker_like)), marker_like->GetResponsePairID());  // plain decimal
}

TEST(EventTest, MarkersAreSystemOsEventsAtBothEndsOfTheNumbering) {
    // 2147483647 is the largest int32_t, so the two markers enclose every non-negative event
    // number.
    const struct {
        const char* label;
        std::shared_ptr<Event> event;
        int32_t number;
    } cases[] = {
        {"oldest", Event::SHARED_STATE_OLDEST, 0},
        {"newest", Event::SHARED_STATE_NEWEST, 2147483647},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_NE(nullptr, c.event);
        EXPECT_EQ(c.number, c.event->GetEventNumber());
        EXPECT_EQ("", c.event->GetName());
        EXPECT_EQ(EventType::SYSTEM, c.event->GetEventType());
        EXPECT_EQ(EventSource::OS, c.event->GetEventSource());
        EXPECT_EQ("", c.event->GetPairID());
        ASSERT_NE(nullptr, c.event->GetData());
        EXPECT_TRUE(c.event->GetData()->IsEmpty());
    }
    EXPECT_NE(Event::SHARED_STATE_OLDEST->GetResponsePairID(),
              Event::SHARED_STATE_NEWEST->GetResponsePairID());
}

TEST(EventTest, NewEventHasEmptyDataNoPairIdNumberZeroAndTheCurrentTime) {
    // The clock is read on both sides of the build, so the event's own time must fall between the
    // two readings; equal values pass, as the reads may land on the same tick.
    const auto before = TimeUtils::GetUnixTime();
    auto event = BuildEvent("AnalyticsTrack");
    const auto after = TimeUtils::GetUnixTime();
    EXPECT_EQ("AnalyticsTrack", event->GetName());
    EXPECT_EQ(EventType::CUSTOM, event->GetEventType());
    EXPECT_EQ(EventSource::REQUEST_CONTENT, event->GetEventSource());
    EXPECT_EQ("", event->GetPairID());
    EXPECT_EQ(0, event->GetEventNumber());
    ASSERT_NE(nullptr, event->GetData());
    EXPECT_TRUE(event->GetData()->IsEmpty());
    EXPECT_LE(before, event->GetTimestamp().count());
    EXPECT_GE(after, event->GetTimestamp().count());
}

TEST(EventTest, CopyKeepsEveryFieldAndHoldsItsOwnData) {
    auto data = std::make_shared<EventData>();
    data->PutString("s", "text").PutVariantVector("v", {Variant::FromInteger(1), Variant::FromString("two")});
    // Each value differs from what a new event gets by default (number 0, current time, no pair
    // id), so a field that Copy() left out would show up.
    auto original = EventBuilder("Original", EventType::IDENTITY, EventSource::RESPONSE_IDENTITY)
                        .SetData(data)
                        .SetPairID("41")
                        .SetTimestamp(std::chrono::milliseconds(1234567))
                        .SetEventNumber(99)
                        .Build();

    auto copy = original->Copy();

    ASSERT_NE(original, copy);
    EXPECT_EQ("Original", copy->GetName());
    EXPECT_EQ(EventType::IDENTITY, copy->GetEventType());
    EXPECT_EQ(EventSource::RESPONSE_IDENTITY, copy->GetEventSource());
    EXPECT_EQ("41", copy->GetPairID());
    EXPECT_EQ(original->GetResponsePairID(), copy->GetResponsePairID());
    EXPECT_EQ(std::chrono::milliseconds(1234567), copy->GetTimestamp());
    EXPECT_EQ(99, copy->GetEventNumber());

    ASSERT_NE(original->GetData(), copy->GetData());
    EXPECT_EQ(2u, copy->GetData()->Size());
    std::shared_ptr<Variant> original_vector, copied_vector;
    ASSERT_TRUE(original->GetData()->GetVariant("v", original_vector));
    ASSERT_TRUE(copy->GetData()->GetVariant("v", copied_vector));
    EXPECT_NE(original_vector, copied_vector);  // a new top-level value
    EXPECT_TRUE(IsEqual(original_vector, copied_vector));
    EXPECT_EQ("text", copy->GetData()->OptString("s", ""));
    EXPECT_TRUE(copy->GetData()->IsFrozen());
}

TEST(EventTest, DataCannotBeChangedOnceTheEventIsBuilt) {
    auto data = std::make_shared<EventData>();
    EventBuilder builder("Shared", EventType::CUSTOM, EventSource::REQUEST_CONTENT);
    builder.SetData(data);
    data->PutString("before", "build");  // still being built: shows in the event
    auto event = builder.Build();

    // The event holds the very object the test still points to, not a copy, so only the freeze at
    // Build() keeps a later PutString from reaching the event.
    EXPECT_EQ(data, event->GetData());
    EXPECT_EQ("build", event->GetData()->OptString("before", ""));
    const SdkError error = Testing::ThrownSdkError([&] { data->PutString("after", "build"); });
    EXPECT_EQ("general.unsupported", error.GetCode());
    EXPECT_EQ("attempted to change EventData after it was published", error.GetMessage());
    EXPECT_FALSE(event->GetData()->ContainsKey("after"));
    EXPECT_EQ(1u, event->GetData()->Size());
}

TEST(EventTest, DebugTextListsEveryField) {
    auto event = EventBuilder("Track \"me\"", EventType::HUB, EventSource::SHARED_STATE)
                     .SetPairID("7")
                     .SetTimestamp(std::chrono::milliseconds(1500))
                     .SetEventNumber(12)
                     .Build();
    const ToStringOptions options;
    // The response pair id depends on how many events were built before, so it and the two super
    // parts are taken from the live objects. Quotes inside the name come out with a backslash in
    // front.
    const std::string expected =
        "{ class: \"Event\", name: \"Track \\\"me\\\"\", "
        "source: \"com.quorvane.eventSource.sharedState\", "
        "type: \"com.quorvane.eventType.hub\", pair_id: \"7\", response_pair_id: \"" +
        event->GetResponsePairID() +
        "\", event_number: 12, timestamp: \"1500 ms\", data: { class: \"EventData\", "
        "map: [], super: " +
        event->GetData()->Object::ToStringImpl(options) +
        "}, super: " + event->Object::ToStringImpl(options) + "}";
    EXPECT_EQ(expected, event->ToStringImpl(options));
}

TEST(EventThreadsTest, EventsBuiltOnManyThreadsNeverShareAPairId) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 500;
    std::vector<std::vector<std::string>> ids(kThreads);
    // Start gate: each thread counts itself in and spins until all 8 have arrived, which makes it
    // likely that the builds overlap.
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while earlier threads are running.
        // Each thread writes only to ids[t], and the outer vector has its full size already, so no
        // lock is needed.
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            for (int i = 0; i < kPerThread; ++i) {
                auto event = BuildEvent();
                auto copy = event->Copy();
                if (copy->GetResponsePairID() != event->GetResponsePairID()) {
                    // An extra entry makes this thread's list longer than 500, so the size check
                    // after the joins fails on the main thread.
                    ids[t].push_back("copy lost its pair id");
                }
                ids[t].push_back(event->GetResponsePairID());
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<std::string> unique;
    for (const auto& per_thread : ids) {
        ASSERT_EQ(static_cast<size_t>(kPerThread), per_thread.size());
        unique.insert(per_thread.begin(), per_thread.end());
    }
    // A set drops duplicates, so one id handed out twice would leave 3999 of the expected 8 * 500
    // = 4000.
    EXPECT_EQ(static_cast<size_t>(kThreads * kPerThread), unique.size());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

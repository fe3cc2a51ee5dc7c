/*
 * Checks that a builder fills one event, hands it out once and then refuses further use. Setters
 * change the event under construction and return the builder, and `Build` closes it, after which
 * each call throws and the finished event stays as it was. Data comes in either shared with the
 * caller or copied, and a null pointer is refused without closing the builder.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/util/SdkError.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

TEST(EventBuilderTest, SettersFillTheEventAndChain) {
    // The negative event number shows that the setter keeps the value as given and does not limit
    // its range.
    auto event = EventBuilder("Named", EventType::CONFIGURATION, EventSource::REQUEST_CONTENT)
                     .SetPairID("pair")
                     .SetResponsePairID("response")
                     .SetTimestamp(std::chrono::milliseconds(42))
                     .SetEventNumber(-3)
                     .Build();
    EXPECT_EQ("Named", event->GetName());
    EXPECT_EQ(EventType::CONFIGURATION, event->GetEventType());
    EXPECT_EQ(EventSource::REQUEST_CONTENT, event->GetEventSource());
    EXPECT_EQ("pair", event->GetPairID());
    EXPECT_EQ("response", event->GetResponsePairID());
    EXPECT_EQ(std::chrono::milliseconds(42), event->GetTimestamp());
    EXPECT_EQ(-3, event->GetEventNumber());
}

// Each case uses a fresh builder that has already built, so a late call that slipped through would
// show in that event alone. `Build` is in the table too: a second one must not hand out the event
// again.
TEST(EventBuilderTest, EveryCallAfterBuildIsRefusedAndLeavesTheEventAlone) {
    auto data = std::make_shared<EventData>();
    const struct {
        const char* label;
        std::function<void(EventBuilder&)> call;
    } cases[] = {
        {"Build", [](EventBuilder& b) { b.Build(); }},
        {"SetPairID", [](EventBuilder& b) { b.SetPairID("late"); }},
        {"SetResponsePairID", [](EventBuilder& b) { b.SetResponsePairID("late"); }},
        {"SetTimestamp", [](EventBuilder& b) { b.SetTimestamp(std::chrono::milliseconds(1)); }},
        {"SetEventNumber", [](EventBuilder& b) { b.SetEventNumber(77); }},
        {"SetData", [&](EventBuilder& b) { b.SetData(data); }},
        {"CopyData", [&](EventBuilder& b) { b.CopyData(data); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EventBuilder builder("Built", EventType::HUB, EventSource::BOOTED);
        auto event = builder.SetPairID("first").Build();
        // Kept as a pointer, so the comparison after the call finds a replaced data object even if
        // its content is equal.
        const auto before_data = event->GetData();
        const auto before_timestamp = event->GetTimestamp();

        SdkError error = Testing::ThrownSdkError([&] { c.call(builder); });
        EXPECT_EQ("general.unsupported", error.GetCode());
        EXPECT_EQ("attempted to call methods on EventBuilder after Build() was called", error.GetMessage());
        // The error carries the place where it was thrown; file and line are only checked for
        // being filled in, so moving code does not break the test.
        EXPECT_FALSE(error.GetDebugInfo().file.empty());
        EXPECT_GT(error.GetDebugInfo().line_number, 0);

        EXPECT_EQ("first", event->GetPairID());
        EXPECT_EQ(before_data, event->GetData());
        EXPECT_EQ(before_timestamp, event->GetTimestamp());
        // The number was never set, so it is still the default of 0; a late call that took effect
        // would have left 77.
        EXPECT_EQ(0, event->GetEventNumber());
    }
}

TEST(EventBuilderTest, SetDataSharesAndCopyDataCopies) {
    auto shared = std::make_shared<EventData>();
    shared->PutString("k", "v");
    auto with_shared = EventBuilder("a", EventType::CUSTOM, EventSource::NONE).SetData(shared).Build();
    // Compares pointers: the event holds the caller's own object, not an equal one.
    EXPECT_EQ(shared, with_shared->GetData());

    auto source = std::make_shared<EventData>();
    source->PutString("k", "v");
    auto with_copy = EventBuilder("b", EventType::CUSTOM, EventSource::NONE).CopyData(source).Build();
    EXPECT_NE(source, with_copy->GetData());
    EXPECT_EQ("v", with_copy->GetData()->OptString("k", ""));
    source->PutString("k", "changed");  // the caller's data stays its own
    EXPECT_EQ("v", with_copy->GetData()->OptString("k", ""));
    // The copy keeps the caller's object out of the event's life, so it can still be written after
    // the build.
    EXPECT_FALSE(source->IsFrozen());
}

TEST(EventBuilderTest, NullDataIsRefusedAndTheBuilderStaysOpen) {
    const struct {
        const char* label;
        std::function<void(EventBuilder&)> call;
    } cases[] = {
        {"SetData", [](EventBuilder& b) { b.SetData(nullptr); }},
        {"CopyData", [](EventBuilder& b) { b.CopyData(nullptr); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EventBuilder builder("n", EventType::CUSTOM, EventSource::NONE);
        SdkError error = Testing::ThrownSdkError([&] { c.call(builder); });
        EXPECT_EQ("general.invalid_argument", error.GetCode());
        EXPECT_EQ("EventBuilder cannot set null EventData", error.GetMessage());
        // The refused call must not count as a build, so this one succeeds. An event that was
        // given no data carries an empty object, so readers need no null check.
        auto event = builder.Build();
        ASSERT_NE(nullptr, event->GetData());
        EXPECT_TRUE(event->GetData()->IsEmpty());
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

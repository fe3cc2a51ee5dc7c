#include "analytics/AnalyticsDispatcherAnalyticsResponseContent.h"

#include <gtest/gtest.h>

#include <memory>

#include "analytics/AnalyticsHitTestFixture.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "support/FakeEventHub.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::AnalyticsStandInModule;
using Testing::FakeEventHub;

TEST(AnalyticsDispatcherAnalyticsResponseContentTest, DispatchesServerAnswersUnpairedAndQueueSizesPaired) {
    auto hub = FakeEventHub::Create();
    auto module = std::make_shared<AnalyticsStandInModule>();
    hub->RegisterModule(module);
    auto dispatcher = module->CreateDispatcher<AnalyticsDispatcherAnalyticsResponseContent>();

    dispatcher->DispatchAnalyticsHitResponse("answer");
    // The size is 1099511627776, which needs more than 32 bits: cut to its low 32 bits it would be
    // 0 and fail the check below.
    dispatcher->DispatchQueueSize(int64_t{1} << 40, "17");

    const auto events = hub->DispatchedEvents();
    // An ASSERT, not an EXPECT, because the lines below index both events and must not run when
    // one is absent.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->GetName(), "AnalyticsResponse");
    EXPECT_EQ(events[0]->GetEventType(), EventType::ANALYTICS);
    EXPECT_EQ(events[0]->GetEventSource(), EventSource::RESPONSE_CONTENT);
    EXPECT_EQ(events[0]->GetPairID(), "");
    EXPECT_EQ(events[0]->GetData()->OptString("analyticsserverresponse", ""), "answer");
    EXPECT_EQ(events[1]->GetName(), "QueueSizeValue");
    EXPECT_EQ(events[1]->GetEventType(), EventType::ANALYTICS);
    EXPECT_EQ(events[1]->GetEventSource(), EventSource::RESPONSE_CONTENT);
    EXPECT_EQ(events[1]->GetPairID(), "17");
    EXPECT_EQ(events[1]->GetData()->OptLong("queuesize", 0), int64_t{1} << 40);
    hub->Dispose();
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

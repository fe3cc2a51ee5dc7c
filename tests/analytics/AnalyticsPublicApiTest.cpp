// The core side of the analytics public interface on a working hub.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "analytics/AnalyticsModuleTestBed.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {
namespace {

// The size adds two places together: 3 hits already stored and 2 tracks held back while the
// identity is pending, so 3 + 2 = 5.
TEST(AnalyticsPublicApiTest, QueueSizeCountsStoredHitsAndWaitingTracks) {
    AnalyticsModuleTestBed bed;
    bed.Start();
    bed.SetIdentity();
    bed.Configure("optunknown");
    for (int i = 0; i < 3; ++i) {
        bed.TrackAction("Stored");
    }
    // Waits for all three to be stored before the identity goes pending, so the two later tracks
    // alone can raise the size above 3.
    ASSERT_TRUE(WaitFor([&] { return bed.QueueSize() == 3; }));
    bed.SetIdentityPending();
    bed.TrackAction("Waiting");
    bed.TrackAction("Waiting");
    EXPECT_EQ(bed.QueueSize(), 5);
}

TEST(AnalyticsPublicApiTest, IdentifierAfterOptOutIsEmpty) {
    AnalyticsModuleTestBed bed;
    bed.StoreAid();
    bed.Start();
    bed.SetIdentity();
    bed.Configure("optedin");
    EXPECT_EQ(bed.TrackingIdentifier(), AnalyticsModuleTestBed::kStoredAid);
    bed.Configure("optedout");
    EXPECT_EQ(bed.TrackingIdentifier(), "");
}

TEST(AnalyticsPublicApiTest, RegisteringTwiceMakesOneModule) {
    AnalyticsModuleTestBed bed;
    // The last argument keeps the bed from registering analytics itself, so the two calls below
    // are what puts the module on the hub.
    bed.Start(nullptr, true, /*register_analytics=*/false);
    EXPECT_FALSE(bed.Hub().IsRegisteredModule(Analytics::LOG_PREFIX));
    bed.Api()->RegisterExtension();
    bed.Api()->RegisterExtension();
    EXPECT_TRUE(bed.Hub().IsRegisteredModule(Analytics::LOG_PREFIX));
    bed.SetIdentity();
    bed.StoreAid();
    bed.Configure();
    // One module answers once.
    auto answer = bed.AskTrackingIdentifier();
    ASSERT_TRUE(answer->signal.WaitFor());
    EXPECT_EQ(answer->Get(), AnalyticsModuleTestBed::kStoredAid);
    // The count is read last, after one more request for the queue size, which gives a second
    // answer a chance to arrive and raise it above 1.
    EXPECT_EQ(bed.QueueSize(), 0);
    EXPECT_EQ(answer->signal.Count(), 1);
}

TEST(AnalyticsPublicApiTest, AnswersRunOnTheHubsMainThreadAndEmptyCallbacksSendNothing) {
    AnalyticsModuleTestBed bed;
    bed.Start();
    bed.SetIdentity();
    bed.Configure("optunknown");
    // Each callback holds its own shared pointer, so an answer that arrives after a failed
    // assertion has left the test still writes to a live object.
    auto threads = std::make_shared<AnalyticsModuleTestBed::Answer<std::thread::id>>();
    auto sizes = std::make_shared<AnalyticsModuleTestBed::Answer<std::thread::id>>();
    bed.Api()->GetTrackingIdentifier([threads](const std::string&) { threads->Set(std::this_thread::get_id()); });
    bed.Api()->GetQueueSize([sizes](int64_t) { sizes->Set(std::this_thread::get_id()); });
    ASSERT_TRUE(threads->signal.WaitFor());
    ASSERT_TRUE(sizes->signal.WaitFor());
    EXPECT_EQ(bed.ThreadName(threads->Get()), "EventHubMain");
    EXPECT_EQ(bed.ThreadName(sizes->Get()), "EventHubMain");

    const size_t heard = bed.Recorder().HeardEvents().size();
    bed.Api()->GetTrackingIdentifier(nullptr);
    bed.Api()->GetQueueSize(nullptr);
    bed.Api()->ClearQueue();
    // The clear request is sent after the two null calls and serves as a marker: once it is heard,
    // the size event is counted. That count stays 1, from the earlier call with a real callback.
    ASSERT_TRUE(WaitFor([&] { return !bed.Heard(AnalyticsPublicApi::CLEAR_QUEUE_EVENT_NAME).empty(); }));
    EXPECT_TRUE(bed.Heard(AnalyticsPublicApi::GET_QUEUE_SIZE_EVENT_NAME).size() == 1);
    EXPECT_GT(bed.Recorder().HeardEvents().size(), heard);
}

TEST(AnalyticsPublicApiTest, EveryCallSetsTheVersionText) {
    AnalyticsModuleTestBed bed;
    bed.Start();
    // A different text is set first, so the check can't pass on a value left over from the start.
    AnalyticsVersionProvider::SetVersion("other");
    bed.Api()->SendQueuedHits();
    EXPECT_EQ(AnalyticsVersionProvider::GetVersion(), "OIP-1.0.0-1.0.0");
}

}  // namespace
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

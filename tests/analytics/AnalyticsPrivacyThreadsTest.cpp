// Privacy changes while the hit queue's worker drains a backlog over a slow
// server: opting out or becoming unknown stops the sending at once.
#include <gtest/gtest.h>

#include <string>

#include "analytics/AnalyticsModuleTestBed.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {
namespace {

namespace PrivacyStoreKeys = AnalyticsConstants::DataStoreKeys;

// Five hits stored, the first held by the server.
void StartBacklog(AnalyticsModuleTestBed& bed) {
    bed.StoreAid();
    bed.Start();
    bed.SetIdentity();
    bed.HitGate().Close();
    bed.Configure("optedin");
    for (const char* action : {"One", "Two", "Three", "Four", "Five"}) {
        bed.TrackAction(action);
    }
    ASSERT_TRUE(WaitFor([&] { return bed.HitsArrived() == 1; }));
}

TEST(AnalyticsPrivacyThreadsTest, OptOutInASlowBacklogStopsSendingAndForgetsTheIdentifier) {
    AnalyticsModuleTestBed bed;
    StartBacklog(bed);

    bed.Configure("optedout");
    EXPECT_EQ(bed.QueueSize(), 0);
    EXPECT_FALSE(bed.Store()->Contains(PrivacyStoreKeys::AID_KEY));
    EXPECT_TRUE(bed.Store()->GetBoolean(PrivacyStoreKeys::AID_IGNORE_KEY, false));
    ASSERT_TRUE(WaitFor([&] {
        auto state = bed.PublishedState();
        return state && state->IsEmpty();
    }));
    EXPECT_EQ(bed.TrackingIdentifier(), "");

    bed.HitGate().Open();
    // Disposal waits for the worker: whatever it would still send has gone out.
    bed.Stop();
    EXPECT_EQ(bed.HitsArrived(), 1);
}

TEST(AnalyticsPrivacyThreadsTest, UnknownInABacklogHoldsTheRowsAndOptInSendsThem) {
    AnalyticsModuleTestBed bed;
    StartBacklog(bed);

    bed.Configure("optunknown");
    // Answered after the configuration task: the in-flight hit is still stored.
    EXPECT_EQ(bed.QueueSize(), 5);
    bed.HitGate().Open();
    ASSERT_TRUE(WaitFor([&] { return bed.QueueSize() == 4; }));
    bed.Api()->SendQueuedHits();
    EXPECT_EQ(bed.QueueSize(), 4);
    EXPECT_EQ(bed.HitsArrived(), 1);

    bed.Configure("optedin");
    ASSERT_TRUE(bed.WaitForBodies(5));
    const auto bodies = bed.PostedBodies();
    ASSERT_EQ(bodies.size(), 5u);
    const char* actions[] = {"One", "Two", "Three", "Four", "Five"};
    for (size_t i = 0; i < bodies.size(); ++i) {
        EXPECT_NE(bodies[i].find(std::string("action=") + actions[i]), std::string::npos) << bodies[i];
    }
    // The server holds the last body before the worker has its answer and
    // deletes the row: wait for that delete.
    EXPECT_TRUE(WaitFor([&] { return bed.QueueSize() == 0; }));
}

}  // namespace
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

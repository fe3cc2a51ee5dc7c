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

// The status becomes unknown while the worker sends an opted-in hit: a hit
// tracked under the new status before its response is heard waits for the
// opt-in. Both are stored before the server answers the first; once the
// first's row is gone the worker has decided about the second.
TEST(AnalyticsPrivacyThreadsTest, AHitMadeUnderUnknownWhileTheWorkerSendsWaitsForTheOptIn) {
    AnalyticsModuleTestBed bed;
    bed.StoreAid();
    bed.Start();
    bed.SetIdentity();
    bed.HitGate().Close();
    bed.Configure("optedin");
    bed.TrackAction("One");
    ASSERT_TRUE(WaitFor([&] { return bed.HitsArrived() == 1; }));
    bed.PublishConfiguration(bed.ConfigData("optunknown"));
    bed.TrackAction("Held");
    ASSERT_TRUE(WaitFor([&] { return bed.QueueSize() == 2; }));

    bed.HitGate().Open();
    ASSERT_TRUE(WaitFor([&] { return bed.QueueSize() <= 1; }));
    EXPECT_EQ(bed.HitsArrived(), 1);
    EXPECT_EQ(bed.QueueSize(), 1);

    bed.Configure("optunknown");
    bed.Configure("optedin");
    ASSERT_TRUE(WaitFor([&] { return bed.QueueSize() == 0; }));
    const auto bodies = bed.PostedBodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_NE(bodies[1].find("action=Held"), std::string::npos) << bodies[1];
}

// A hit made under unknown that waited for the identity state until after the
// opt-in was applied does not stop the worker that sends the stored hits for
// the user who has consented since.
TEST(AnalyticsPrivacyThreadsTest, AHitMadeUnderUnknownAndQueuedAfterTheOptInDoesNotStopTheSending) {
    AnalyticsModuleTestBed bed;
    bed.StoreAid();
    bed.Start();
    bed.SetIdentity();
    bed.Configure("optunknown");
    bed.TrackAction("One");
    bed.TrackAction("Two");
    ASSERT_TRUE(WaitFor([&] { return bed.QueueSize() == 2; }));
    const int32_t identity_version = bed.HoldIdentity();
    bed.TrackAction("Late");
    // Numbered before the opt-in is published: its configuration is the unknown one.
    ASSERT_TRUE(WaitFor([&] { return bed.Heard("AnalyticsTrack").size() == 3; }));
    bed.HitGate().Close();
    bed.Configure("optedin");
    ASSERT_TRUE(WaitFor([&] { return bed.HitsArrived() == 1; }));

    bed.ResolveIdentity(identity_version);
    // Answered after the waiting track: "Late" is stored by then.
    EXPECT_EQ(bed.TrackingIdentifier(), AnalyticsModuleTestBed::kStoredAid);
    bed.HitGate().Open();
    ASSERT_TRUE(bed.WaitForBodies(3));
    const auto bodies = bed.PostedBodies();
    EXPECT_NE(bodies[2].find("action=Late&privacy.&mode=unknown"), std::string::npos) << bodies[2];
    EXPECT_TRUE(WaitFor([&] { return bed.QueueSize() == 0; }));
}

}  // namespace
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

// What the analytics hit database does at points in real time: a hit 60 s
// old on the wall clock is still sent, one older is dropped, and an install
// hit holds the others until the referrer timer (a real Timer, its timeout in
// seconds) expires. In the release build only, where the times are those an
// application sees (label "timing").
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "analytics/AnalyticsHitTestFixture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using namespace Testing;
using std::chrono::milliseconds;

class AnalyticsHitDatabaseTimingTest : public AnalyticsHitTestFixture {};

TEST_F(AnalyticsHitDatabaseTimingTest, WithoutOfflineTrackingAHitOlderThanSixtySecondsIsDroppedUnsent) {
    auto database = MakeDatabase();
    database->Queue(State(), "ndh=1&age=61", Now() - 61, false);
    ASSERT_TRUE(WaitForEmptyQueue());
    EXPECT_EQ(Server().RequestCount(), 0u);

    // Exactly 60 s old is sent; a second that ticks meanwhile spoils the sample.
    size_t sent = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int64_t before = Now();
        database->Queue(State(), "ndh=1&age=60", before - 60, false);
        ASSERT_TRUE(WaitForEmptyQueue());
        const bool same_second = Now() == before;
        if (Server().RequestCount() > sent) {
            sent = Server().RequestCount();
            EXPECT_EQ(PostedBodies().back(), "ndh=1&age=60");
            break;
        }
        EXPECT_FALSE(same_second) << "a 60 s old hit was dropped within its second";
    }
    EXPECT_EQ(sent, 1u);
}

TEST_F(AnalyticsHitDatabaseTimingTest, AnInstallHitHoldsEveryHitUntilTheReferrerTimeoutExpires) {
    auto database = MakeDatabase();
    StateOptions waiting;
    waiting.referrer_timeout = 1;
    const auto start = std::chrono::steady_clock::now();
    database->Queue(State(waiting), "ndh=1&install=1", Now(), true);
    database->Queue(State(waiting), "ndh=1&later=1", Now(), false);
    database->ForceKick(State(waiting));
    EXPECT_EQ(Server().RequestCount(), 0u);
    ASSERT_TRUE(Server().WaitForRequests(2));
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(900));
    EXPECT_EQ(PostedBodies(), (std::vector<std::string>{"ndh=1&install=1", "ndh=1&later=1"}));
    EXPECT_TRUE(properties_->IsReferrerInfoProcessed());
    EXPECT_TRUE(log_.Has({"debug", "AnalyticsHitDatabase", "Referrer timeout has expired without referrer data"}));

    // The referrer data is processed for the process: a second install hit does not wait.
    StateOptions long_wait;
    long_wait.referrer_timeout = 600;
    database->Queue(State(long_wait), "ndh=1&install=2", Now(), true);
    ASSERT_TRUE(Server().WaitForRequests(3));
}

TEST_F(AnalyticsHitDatabaseTimingTest, AReferrerExpiryAfterASwitchToUnknownSendsNothing) {
    auto database = MakeDatabase();
    StateOptions waiting;
    waiting.referrer_timeout = 1;
    database->Queue(State(waiting), "ndh=1&install=1", Now(), true);
    database->ApplyPrivacyStatus(MobilePrivacyStatus::UNKNOWN);
    // The expiry kicks with the install hit's opted-in state.
    ASSERT_TRUE(WaitFor([this] {
        return log_.Has({"debug", "AnalyticsHitDatabase", "Hits stay stored: the privacy status is optunknown"});
    }));
    EXPECT_EQ(Server().RequestCount(), 0u);
    EXPECT_EQ(database->GetTrackingQueueSize(), 1);

    database->ApplyPrivacyStatus(MobilePrivacyStatus::OPT_IN);
    database->Kick(State(), false);
    ASSERT_TRUE(Server().WaitForRequests(1));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

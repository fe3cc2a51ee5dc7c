/*
 * Drives the analytics hit database from queueing to delivery: a hit is stored as a row, a
 * background worker drains the rows, and the local HTTPS server records what was posted. Each
 * state passed to a call decides whether the stored rows are sent then or stay, through its
 * privacy status, offline tracking, batch limit, host and referrer timeout. Since the worker runs
 * on its own thread, tests wait for a request count, an empty table or a log line before they
 * check results. The fixture's queue gives a direct view of the table, next to the database's own
 * counting. Replies are scripted per test, so slow, failing and absent answers can be produced at
 * will.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/AnalyticsHitTestFixture.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/util/ContextData.h"

namespace QuorvaneRarodezirMobile {
namespace {

using namespace Testing;
using std::chrono::milliseconds;

class AnalyticsHitDatabaseThreadsTest : public AnalyticsHitTestFixture {};

// The referrer timer's expiry and the age past which a hit is dropped are
// measured in real time: tests/timing/AnalyticsHitDatabaseTimingTest.cpp,
// outside the sanitized runs.

TEST_F(AnalyticsHitDatabaseThreadsTest, PostsTheStoredBodyToTheBaseUrlWithARandomNumber) {
    auto database = MakeDatabase();
    const std::string body = "ndh=1&c.&a.&action=Buy&.a&.c&aid=A&ce=UTF-8&pe=lnk_o";
    // Taken once and reused, so that the comparison with the last sent timestamp is exact even if
    // the clock's second turns during the test.
    const int64_t queued_at = Now();
    database->Queue(State(), body, queued_at, false);

    ASSERT_TRUE(Server().WaitForRequests(1));
    // The server counts a request before it answers it, so the first wait alone does not show that
    // the hit is finished. Only the empty table does, and the last sent timestamp is read after
    // that.
    ASSERT_TRUE(WaitForEmptyQueue());
    const auto request = Server().Requests().at(0);
    EXPECT_EQ(request.method, "POST");
    // Drops scheme, host and port, which leaves "/b/ss/suite1%2Csuite2/0/OIP-1.0.0-1.0.0/s". What
    // follows that prefix in the request target must be the random number and nothing else.
    const std::string base = BaseUrl().substr(BaseUrl().find("/b/ss/"));
    ASSERT_EQ(request.target.compare(0, base.size(), base), 0) << request.target;
    const std::string digits = request.target.substr(base.size());
    ASSERT_FALSE(digits.empty());
    // The largest allowed value, 100000000, has nine digits. The length is asserted before the
    // conversion, so a longer run of digits ends the test here instead of overflowing std::stoll.
    ASSERT_LE(digits.size(), 9u);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
    EXPECT_LE(std::stoll(digits), 100000000);
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request.Header("Accept-Language"), "en-US");
    EXPECT_EQ(request.body, body);
    EXPECT_EQ(database->GetLastSentTimestamp(), queued_at) << "the answered hit's own time";
}

TEST_F(AnalyticsHitDatabaseThreadsTest, ForwardingHitsDispatchTheServerAnswerOthersDoNot) {
    replies_->SetDefaultBody("{\"audience\":1}");
    auto database = MakeDatabase();
    // The braces fill offline, batch limit and forwarding in that order; the other options keep
    // their defaults. The server's reply has a body here too, so the missing event is due to the
    // forwarding flag and not to an empty answer.
    database->Queue(State(StateOptions{false, 0, false}), "ndh=1&pageName=plain", Now(), false);
    ASSERT_TRUE(Server().WaitForRequests(1));
    ASSERT_TRUE(WaitForEmptyQueue());
    EXPECT_TRUE(AnalyticsResponses().empty());

    database->Queue(State(StateOptions{false, 0, true}), "ndh=1&pageName=forwarded", Now(), false);
    ASSERT_TRUE(Server().WaitForRequests(2));
    ASSERT_TRUE(WaitFor([this] { return AnalyticsResponses().size() == 1; }));
    // With forwarding the path segment after the report suites is "10"; the plain hit's is "0".
    EXPECT_NE(Server().Requests().at(1).target.find("/suite1%2Csuite2/10/"), std::string::npos);
    const auto response = AnalyticsResponses().at(0);
    EXPECT_EQ(response->GetEventType(), EventType::ANALYTICS);
    EXPECT_EQ(response->GetEventSource(), EventSource::RESPONSE_CONTENT);
    EXPECT_EQ(response->GetPairID(), "");
    EXPECT_EQ(response->GetData()->OptString("analyticsserverresponse", ""), "{\"audience\":1}");

    // An empty answer is not forwarded.
    replies_->SetDefaultBody("");
    database->Queue(State(StateOptions{false, 0, true}), "ndh=1&pageName=empty", Now(), false);
    ASSERT_TRUE(Server().WaitForRequests(3));
    ASSERT_TRUE(WaitForEmptyQueue());
    // Still the one event of the forwarded hit before it; the list of dispatched events is not
    // reset between the steps.
    EXPECT_EQ(AnalyticsResponses().size(), 1u);
}

TEST_F(AnalyticsHitDatabaseThreadsTest, PrivacyUnknownStoresAndSendsNothingUntilAnOptedInKick) {
    auto database = MakeDatabase();
    StateOptions unknown;
    // Only the privacy status differs from the default state, which would send at once. Queueing
    // stores the row and then kicks, and it is that kick which the unknown status stops.
    unknown.privacy = MobilePrivacyStatus::UNKNOWN;
    database->Queue(State(unknown), "ndh=1&pageName=first", Now(), false);
    database->Queue(State(unknown), "ndh=1&pageName=second", Now(), false);
    // The kicks returned before bringing the queue online: no worker ever ran.
    EXPECT_EQ(database->GetTrackingQueueSize(), 2);
    EXPECT_EQ(Server().RequestCount(), 0u);

    // The rows keep no memory of the status they were queued under: one kick with an opted-in
    // state sends both, oldest first.
    database->Kick(State(), false);
    ASSERT_TRUE(Server().WaitForRequests(2));
    EXPECT_EQ(PostedBodies(), (std::vector<std::string>{"ndh=1&pageName=first", "ndh=1&pageName=second"}));
}

TEST_F(AnalyticsHitDatabaseThreadsTest, OfflineTrackingWaitsForMoreHitsThanTheBatchLimitOrAForcedKick) {
    auto database = MakeDatabase();
    StateOptions offline;
    offline.offline = true;
    // The limit is exclusive. With 2, the first and second hits stay stored; the third makes 3 >
    // 2, and all three go out, not just the one above the limit.
    offline.batch_limit = 2;
    database->Queue(State(offline), "ndh=1&n=1", Now(), false);
    database->Queue(State(offline), "ndh=1&n=2", Now(), false);
    EXPECT_EQ(Server().RequestCount(), 0u);
    database->Queue(State(offline), "ndh=1&n=3", Now(), false);
    ASSERT_TRUE(Server().WaitForRequests(3));
    EXPECT_EQ(PostedBodies(), (std::vector<std::string>{"ndh=1&n=1", "ndh=1&n=2", "ndh=1&n=3"}));
    // The table must be empty before the next hit is queued. A row left over would count towards
    // the limit, and a worker still draining could take the new hit along, so that it would not
    // wait for the forced kick.
    ASSERT_TRUE(WaitForEmptyQueue());

    database->Queue(State(offline), "ndh=1&n=4", Now(), false);
    EXPECT_EQ(Server().RequestCount(), 3u);
    database->ForceKick(State(offline));
    ASSERT_TRUE(Server().WaitForRequests(4));
    EXPECT_EQ(PostedBodies().back(), "ndh=1&n=4");
}

// A forced send sends every hit stored before it, also when a hit stored
// while it runs suspends the queue and kicks within the batch limit: the
// collector holds its first answer until that hit is stored. The later hit
// may go too, or wait for the batch limit or the next forced send.
TEST_F(AnalyticsHitDatabaseThreadsTest, AForcedSendSendsWhatWasStoredBeforeItWhateverIsStoredMeanwhile) {
    auto database = MakeDatabase();
    StateOptions offline;
    offline.offline = true;
    offline.batch_limit = 50;
    constexpr size_t kStored = 20;
    std::vector<std::string> stored;
    for (size_t n = 1; n <= kStored; ++n) {
        stored.push_back("ndh=1&n=" + std::to_string(n));
        database->Queue(State(offline), stored.back(), Now(), false);
    }
    // The handler stays with the server after the test body has ended, so it shares ownership of
    // the signal instead of referring to a local variable.
    auto later_stored = std::make_shared<Signal>();
    // Replaces the scripted replies for every hit path. Each request waits on the same signal, so
    // the single notification further down has to let the held request and all later ones through.
    Server().SetHandler(std::string(kHitPathPrefix) + "*", [later_stored](const TestHttpsServer::Request&) {
        EXPECT_TRUE(later_stored->WaitFor());
        return TestHttpsServer::Reply{200, {}, ""};
    });
    EXPECT_EQ(Server().RequestCount(), 0u);

    database->ForceKick(State(offline));
    ASSERT_TRUE(Server().WaitForRequests(1));
    // The first of the 20 hits is in flight here, its answer held back. This hit's own kick sees
    // at most 21 rows, which is within the limit of 50, so it asks for no sending while the forced
    // send is still under way.
    database->Queue(State(offline), "ndh=1&n=later", Now(), false);
    later_stored->Notify();
    ASSERT_TRUE(Server().WaitForRequests(kStored));
    // May hold 20 or 21 bodies, depending on whether the later hit went along. Only the first 20
    // are compared, in the order they were stored.
    const std::vector<std::string> posted = PostedBodies();
    EXPECT_EQ(std::vector<std::string>(posted.begin(), posted.begin() + kStored), stored);

    // Sends the later hit if it is still stored and has nothing to do if it went already. Either
    // way 21 bodies have been posted in the end, the later one last and none twice.
    database->ForceKick(State(offline));
    ASSERT_TRUE(WaitForEmptyQueue());
    EXPECT_EQ(PostedBodies().size(), kStored + 1);
    EXPECT_EQ(PostedBodies().back(), "ndh=1&n=later");
}

// Hits queued within a batch are held and stored together, in their order,
// with one kick when it ends; a batch stores what it holds every
// MAX_BATCH_HITS hits, and a count stores the held hits first.
TEST_F(AnalyticsHitDatabaseThreadsTest, ABatchStoresItsHitsInOrderAndKicksOnceWhenItEnds) {
    auto database = MakeDatabase();
    StateOptions offline;
    offline.offline = true;
    offline.batch_limit = 2;
    database->BeginBatch();
    for (int n = 1; n <= 3; ++n) {
        database->Queue(State(offline), "ndh=1&n=" + std::to_string(n), Now(), false);
    }
    // Asks the queue directly, which sees only the table. The database's own count would store the
    // held hits first and so hide that they were being held.
    EXPECT_EQ(0, queue_->GetSize());
    // Three rows exceed the limit of 2, so the one kick at the end of the batch sends them all.
    database->EndBatch();
    ASSERT_TRUE(Server().WaitForRequests(3));
    EXPECT_EQ(PostedBodies(), (std::vector<std::string>{"ndh=1&n=1", "ndh=1&n=2", "ndh=1&n=3"}));
    ASSERT_TRUE(WaitForEmptyQueue());

    // A database made afresh on the same file, after the old one's worker
    // ended, sends nothing while offline.
    database = MakeDatabase();
    // With the network down no row leaves the table, so the sizes below depend on storing alone.
    system_info_->SetConnected(false);
    // Five more than one full store. The table gets MAX_BATCH_HITS rows while the batch is open
    // and five hits stay held; counting through the database stores those five, so that ending the
    // batch finds nothing left to add.
    constexpr int32_t kHits = static_cast<int32_t>(AnalyticsHitDatabase::MAX_BATCH_HITS) + 5;
    database->BeginBatch();
    for (int n = 0; n < kHits; ++n) {
        database->Queue(State(offline), "ndh=1&held=" + std::to_string(n), Now(), false);
    }
    EXPECT_EQ(static_cast<int32_t>(AnalyticsHitDatabase::MAX_BATCH_HITS), queue_->GetSize());
    EXPECT_EQ(kHits, database->GetTrackingQueueSize());
    database->EndBatch();
    EXPECT_EQ(kHits, queue_->GetSize());
    EXPECT_EQ("ndh=1&held=0", queue_->SelectOldestHit()->url);
}

TEST_F(AnalyticsHitDatabaseThreadsTest, WithoutOfflineTrackingTheBatchLimitIsIgnored) {
    auto database = MakeDatabase();
    StateOptions online;
    // The same limit would hold back both hits if offline tracking were on. Here each goes out by
    // itself, the first before the second is even queued.
    online.batch_limit = 50;
    database->Queue(State(online), "ndh=1&n=1", Now(), false);
    ASSERT_TRUE(Server().WaitForRequests(1));
    database->Queue(State(online), "ndh=1&n=2", Now(), false);
    ASSERT_TRUE(Server().WaitForRequests(2));
}

TEST_F(AnalyticsHitDatabaseThreadsTest, AKickWithoutBaseUrlChangesNoRow) {
    auto database = MakeDatabase();
    StateOptions unknown;
    unknown.privacy = MobilePrivacyStatus::UNKNOWN;
    // The unknown status is only a means to get a stored row that is not sent. The kick below uses
    // an opted-in state, so the empty host alone is what holds the row back.
    database->Queue(State(unknown), "ndh=1&n=1", Now(), false);
    StateOptions no_host;
    no_host.empty_host = true;
    database->Kick(State(no_host), true);
    const auto stored = queue_->SelectOldestHit();
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->server, BaseUrl());
    EXPECT_EQ(Server().RequestCount(), 0u);
}

TEST_F(AnalyticsHitDatabaseThreadsTest, AKickPointsOldRowsAtTheCurrentBaseUrl) {
    auto database = MakeDatabase();
    StateOptions unknown_forwarding;
    unknown_forwarding.privacy = MobilePrivacyStatus::UNKNOWN;
    unknown_forwarding.forwarding = true;
    database->Queue(State(unknown_forwarding), "ndh=1&n=1", Now(), false);
    EXPECT_EQ(queue_->SelectOldestHit()->server, BaseUrl(true));

    // The row was stored with the forwarding URL, ".../10/...". The kick rewrites the server of
    // the stored row from its own state, so the request arrives at ".../0/...".
    database->Kick(State(), false);
    ASSERT_TRUE(Server().WaitForRequests(1));
    EXPECT_NE(Server().Requests().at(0).target.find("/suite1%2Csuite2/0/"), std::string::npos);
}

TEST_F(AnalyticsHitDatabaseThreadsTest, AnsweredHitsAreDoneWhateverTheStatusExceptTheRecoverableOnes) {
    struct Case {
        int status;
        bool kept;
    };
    const std::vector<Case> cases = {
        // The server took the hit, or will never take it.
        {200, false}, {404, false}, {500, false},
        // The server did not take it: kept until a later answer.
        {408, true}, {503, true}, {504, true},
    };
    replies_->SetDefaultBody("answer");
    auto database = MakeDatabase();
    size_t requests = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Scripts one reply only. A kept hit uses it up on the first attempt and gets the default,
        // 200 with "answer", on the retry, so the dispatched text tells which of the two answers
        // completed the hit.
        QueueReply({c.status, {}, "status " + std::to_string(c.status)});
        const size_t responses_before = AnalyticsResponses().size();
        database->Queue(State(StateOptions{false, 0, true}), "ndh=1&status=" + std::to_string(c.status), Now(),
                        false);
        // Runs on over all cases: 1, 2 and 3 after the hits that are done at once, then 5, 7 and 9
        // after the kept ones, each of which is posted twice.
        requests += c.kept ? 2 : 1;
        ASSERT_TRUE(Server().WaitForRequests(requests));
        ASSERT_TRUE(WaitForEmptyQueue());
        const auto bodies = PostedBodies();
        EXPECT_EQ(bodies.size(), requests);
        EXPECT_EQ(bodies.back(), "ndh=1&status=" + std::to_string(c.status));
        // A kept hit dispatches nothing; the answer that completes it does.
        ASSERT_TRUE(WaitFor([&] { return AnalyticsResponses().size() == responses_before + 1; }));
        const std::string expected = c.kept ? "answer" : "status " + std::to_string(c.status);
        EXPECT_EQ(AnalyticsResponses().back()->GetData()->OptString("analyticsserverresponse", ""), expected);
    }
}

TEST_F(AnalyticsHitDatabaseThreadsTest, AHitWithoutAnswerIsKeptUntilOneComes) {
    // The first two attempts get no connection and never reach the server; the third is passed on.
    // That is why the server counts one request although the hit was tried three times.
    services_->SetNetworkService(std::make_shared<MissingAnswersNetworkService>(network_, 2));
    auto database = MakeDatabase();
    database->Queue(State(), "ndh=1&n=1", Now(), false);
    ASSERT_TRUE(Server().WaitForRequests(1));
    ASSERT_TRUE(WaitForEmptyQueue());
    EXPECT_TRUE(log_.Has({"debug", "com.quorvane.module.analytics", "Failed to process hit (connection was null)"}));
    EXPECT_EQ(Server().RequestCount(), 1u);
}

TEST_F(AnalyticsHitDatabaseThreadsTest, OfflineHitsOutOfOrderArePostedJustAfterTheLastSentOne) {
    auto database = MakeDatabase();
    StateOptions offline;
    offline.offline = true;
    // A limit of 1 holds A until B is stored, so both leave in one drain: A with 100, then B,
    // which is older than the hit just sent.
    offline.batch_limit = 1;
    database->Queue(State(offline), "ndh=1&ts=100&pageName=A", 100, false);
    // The timestamp occurs twice, inside the context data and at the top level. Only the top-level
    // one is moved, from 90 to 100 + 1 = 101; the "ts" between "c." and ".c" is the app's own
    // value and stays 90.
    database->Queue(State(offline), "ndh=1&c.&ts=90&.c&ts=90&pageName=B", 90, false);
    ASSERT_TRUE(Server().WaitForRequests(2));
    EXPECT_EQ(PostedBodies(), (std::vector<std::string>{"ndh=1&ts=100&pageName=A",
                                                        "ndh=1&c.&ts=90&.c&ts=101&pageName=B"}));
    ASSERT_TRUE(WaitForEmptyQueue());
    EXPECT_EQ(database->GetLastSentTimestamp(), 101);
    EXPECT_TRUE(log_.Has({"debug", "AnalyticsHitDatabase", "Adjusting out of order hit timestamp (90->101)"}));
}

TEST_F(AnalyticsHitDatabaseThreadsTest, AStoredRequestUrlPostsWhatFollowsItsQuestionMark) {
    auto database = MakeDatabase();
    // Pairs of stored text and expected body. A full request URL loses everything up to and
    // including its question mark, while a plain body is posted whole, even with a question mark
    // in one of its values.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://collect.invalid/b/ss/x/0/v/s?ndh=1&pageName=Home", "ndh=1&pageName=Home"},
        {"ndh=1&q=a?b", "ndh=1&q=a?b"},
        {"pageName=NoQuestionMark", "pageName=NoQuestionMark"},
    };
    for (const auto& c : cases) {
        database->Queue(State(), c.first, Now(), false);
    }
    ASSERT_TRUE(Server().WaitForRequests(cases.size()));
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].first);
        EXPECT_EQ(PostedBodies().at(i), cases[i].second);
    }
}

TEST_F(AnalyticsHitDatabaseThreadsTest, ReferrerDataMergesIntoTheInstallHitAndReleasesIt) {
    auto database = MakeDatabase();
    StateOptions waiting;
    // Ten minutes, far longer than the test runs, so that only the referrer data can release the
    // hit and not the timer.
    waiting.referrer_timeout = 600;
    // The context keys "c.x" and "a.c.b" open inner levels named "c".
    const std::string install_body =
        "ndh=1&c.&a.&InstallEvent=InstallEvent&c.&b=inner&.c&referrer.&campaign.&source=old&.campaign&.referrer&.a"
        "&c.&x=1&.c&.c&pageName=Home&ce=UTF-8";
    database->Queue(State(waiting), install_body, Now(), true);
    EXPECT_EQ(Server().RequestCount(), 0u);

    // "source" exists and is replaced, "name" is new and added beside it. The rebuilt context data
    // moves behind the other parameters, so "pageName" and "ce" now precede "c.". The inner levels
    // named "c" must survive: taking the first ".c" for the end of the whole section would cut off
    // all that follows "b=inner".
    database->KickWithReferrerData(State(waiting), {{"a.referrer.campaign.source", "new"},
                                                    {"a.referrer.campaign.name", "spring"}});
    ASSERT_TRUE(Server().WaitForRequests(1));
    EXPECT_EQ(PostedBodies().at(0),
              "ndh=1&pageName=Home&ce=UTF-8&c.&a.&InstallEvent=InstallEvent&c.&b=inner&.c&referrer.&campaign.&name="
              "spring&source=new&.campaign&.referrer&.a&c.&x=1&.c&.c");
    EXPECT_TRUE(properties_->IsReferrerInfoProcessed());
}

TEST_F(AnalyticsHitDatabaseThreadsTest, AnInstallHitQueuedWhileAWorkerDrainsWaitsForItsReferrerData) {
    // The backlog drains slowly, so the worker is still running when the
    // install hit is stored behind it.
    for (int i = 0; i < 3; ++i) {
        QueueReply({200, {}, "", milliseconds(150)});
    }
    auto database = MakeDatabase();
    for (int i = 0; i < 3; ++i) {
        database->Queue(State(), "ndh=1&n=" + std::to_string(i), Now(), false);
    }
    StateOptions waiting;
    waiting.referrer_timeout = 600;
    database->Queue(State(waiting), "ndh=1&install=1", Now(), true);
    // An ordinary hit behind the install hit waits too, since rows leave in the order they were
    // stored.
    database->Queue(State(waiting), "ndh=1&after=1", Now(), false);
    // The worker stops after the hit in flight; the install hit stays.
    ASSERT_TRUE(WaitFor([this] { return queue_.use_count() == 2; }));
    for (const std::string& body : PostedBodies()) {
        EXPECT_EQ(body.find("install"), std::string::npos) << body;
    }

    // The install body has no context data section, and it is expected to be posted unchanged
    // although referrer data came with this call.
    database->KickWithReferrerData(State(waiting), {{"a.referrer.campaign.name", "spring"}});
    ASSERT_TRUE(Server().WaitForRequests(5));
    const auto bodies = PostedBodies();
    EXPECT_EQ(bodies.at(3), "ndh=1&install=1");
    EXPECT_EQ(bodies.at(4), "ndh=1&after=1");
}

TEST_F(AnalyticsHitDatabaseThreadsTest, AnEnormousReferrerTimeoutWaitsInsteadOfWrappingRound) {
    auto database = MakeDatabase();
    StateOptions waiting;
    // The largest 64-bit count of seconds. Adding it to the current time or converting it to a
    // finer unit would overflow, and a deadline wrapped into the past would release the hit at
    // once.
    waiting.referrer_timeout = std::numeric_limits<int64_t>::max();
    database->Queue(State(waiting), "ndh=1&install=1", Now(), true);
    EXPECT_TRUE(log_.Has({"debug", "AnalyticsHitDatabase",
                          "Referrer timer scheduled having timeout 9223372036854775807 seconds"}));
    EXPECT_TRUE(database->IsWaitingForReferrerData());
    EXPECT_FALSE(properties_->IsReferrerInfoProcessed());
    // An empty map also ends the wait: the hit goes out as it was queued.
    database->KickWithReferrerData(State(waiting), {});
    ASSERT_TRUE(Server().WaitForRequests(1));
    EXPECT_EQ(PostedBodies().at(0), "ndh=1&install=1");
}

TEST_F(AnalyticsHitDatabaseThreadsTest, WithoutNetworkServiceTheHitStaysStored) {
    services_->SetNetworkService(nullptr);
    auto database = MakeDatabase();
    database->Queue(State(), "ndh=1&secret=personal", Now(), false);
    // No request will arrive to wait for, so the log line is the sign that the worker has tried
    // the hit and given up on it.
    ASSERT_TRUE(WaitFor([this] {
        return log_.Has({"error", "AnalyticsHitDatabase", "Failed to send hit (network service is not available)"});
    }));
    EXPECT_EQ(database->GetTrackingQueueSize(), 1);
    // The body of a hit may hold personal data, so its text may appear in debug lines only.
    for (const auto& line : log_.Lines()) {
        if (line.level != "debug") {
            EXPECT_EQ(line.message.find("secret"), std::string::npos) << line.message;
        }
    }
}

TEST_F(AnalyticsHitDatabaseThreadsTest, AProcessorWithoutHitDatabaseFinishesTheHit) {
    // Calls the processor directly, without giving it a database. Both a hit without a database
    // and a null hit come back as done, and each leaves its own trace.
    auto processor = std::make_shared<AnalyticsHitProcessor>();
    auto hit = std::make_shared<AnalyticsHit>();
    hit->server = BaseUrl();
    EXPECT_EQ(processor->Process(hit), HitProcessorBase::HIT_DONE);
    EXPECT_EQ(processor->Process(nullptr), HitProcessorBase::HIT_DONE);
    EXPECT_TRUE(log_.Has({"debug", "com.quorvane.module.analytics", "Failed to process hit (hit database was null)"}));
    EXPECT_TRUE(log_.Has({"debug", "com.quorvane.module.analytics", "Failed to process hit (hit was null)"}));
}

TEST_F(AnalyticsHitDatabaseThreadsTest, AppliedPrivacyOtherThanOptedInStopsADrainingWorker) {
    // Each answer comes late, so the backlog drains slowly.
    for (int i = 0; i < 20; ++i) {
        QueueReply({200, {}, "", milliseconds(100)});
    }
    auto database = MakeDatabase();
    // Keeps the worker from sending while the backlog is built, so all 20 hits are stored when the
    // network returns and the kick starts the drain.
    system_info_->SetConnected(false);
    for (int i = 0; i < 20; ++i) {
        database->Queue(State(), "ndh=1&n=" + std::to_string(i), Now(), false);
    }
    system_info_->SetConnected(true);
    database->Kick(State(), false);
    ASSERT_TRUE(Server().WaitForRequests(1));
    database->ApplyPrivacyStatus(MobilePrivacyStatus::UNKNOWN);
    // Read after the status was applied. One more hit may still be under way, hence the margin of
    // one below: with 1 seen, at most 2 requests arrive and at least 18 rows remain. The cast to a
    // signed type keeps that subtraction from wrapping round.
    const size_t seen = Server().RequestCount();
    // The worker ends after the hit in flight: only the fixture and the
    // database hold the queue then.
    ASSERT_TRUE(WaitFor([this] { return queue_.use_count() == 2; }));
    // A kick with an opted-in state of an older event brings nothing online.
    database->Kick(State(), false);
    EXPECT_TRUE(log_.Has({"debug", "AnalyticsHitDatabase", "Hits stay stored: the privacy status is optunknown"}));
    EXPECT_LE(Server().RequestCount(), seen + 1);
    EXPECT_GE(database->GetTrackingQueueSize(), 20 - static_cast<int64_t>(seen) - 1);
}

TEST_F(AnalyticsHitDatabaseThreadsTest, RowsRefusedForHttpGoOutAfterAnSslKick) {
    auto database = MakeDatabase();
    StateOptions plain;
    // Makes the stored server URL plain http, which the worker refuses to send. The rows stay in
    // the table instead of being dropped.
    plain.ssl = false;
    database->Queue(State(plain), "ndh=1&n=1", Now(), false);
    database->Queue(State(plain), "ndh=1&n=2", Now(), false);
    ASSERT_TRUE(WaitFor([this] {
        return log_.Has({"warning", "com.quorvane.module.analytics",
                         "Analytics hit kept: its URL is not https (\"global.ssl\" is false)"});
    }));
    EXPECT_EQ(database->GetTrackingQueueSize(), 2);
    EXPECT_EQ(Server().RequestCount(), 0u);

    // The default state has SSL on, so this kick points both rows at the https URL, and they go
    // out in their original order.
    database->Kick(State(), false);
    ASSERT_TRUE(Server().WaitForRequests(2));
    EXPECT_EQ(PostedBodies(), (std::vector<std::string>{"ndh=1&n=1", "ndh=1&n=2"}));
}

TEST_F(AnalyticsHitDatabaseThreadsTest, AnInstallRowReadsBackAsInstallOnlyForTheValueOne) {
    auto database = MakeDatabase();
    StateOptions unknown;
    unknown.privacy = MobilePrivacyStatus::UNKNOWN;
    properties_->SetReferrerInfoProcessed();
    database->Queue(State(unknown), "ndh=1&install=2", 1234, true);
    // Opens the same file a second time to write a value which queueing does not produce. The
    // empty condition makes the update reach every row; there is just one.
    auto file = services_->GetDatabaseService()->OpenDatabase(AnalyticsDatabaseHitSchema::ANALYTICS_DB_NAME);
    ASSERT_TRUE(file->Update(AnalyticsDatabaseHitSchema::ANALYTICS_TABLE_NAME, {{"INSTALL", Variant::FromInteger(2)}},
                             "", {}));

    const auto hit = queue_->SelectOldestHit();
    ASSERT_NE(hit, nullptr);
    EXPECT_FALSE(hit->is_install);
    EXPECT_EQ(hit->timestamp, 1234);
    EXPECT_EQ(hit->url, "ndh=1&install=2");
    EXPECT_FALSE(hit->offline_tracking);
    EXPECT_FALSE(hit->forwarding);
    // The query for install hits must agree with the reading of the column: a 2 is not an install
    // hit for either of them.
    EXPECT_EQ(queue_->QueryHit(schema_->GetInstallHitQuery()), nullptr);
}

TEST_F(AnalyticsHitDatabaseThreadsTest, WithoutHitQueueEveryOperationTracesAndDoesNothing) {
    // Built by hand with a null queue instead of through MakeDatabase, so the fixture's tear-down
    // does not know it and the test disposes it itself.
    AnalyticsHitDatabase database(nullptr, services_, properties_, dispatcher_);
    database.Queue(State(), "ndh=1", Now(), false);
    database.Kick(State(), true);
    database.KickWithReferrerData(State(), {{"k", "v"}});
    database.ClearTrackingQueue();
    EXPECT_EQ(database.GetTrackingQueueSize(), 0);
    EXPECT_TRUE(database.Dispose(milliseconds(10)));
    // The constructor reports the null queue once as an error; the calls made afterwards leave
    // only debug lines, checked below.
    for (const char* line : {"Failed to initialize hit database (hit queue was null)"}) {
        EXPECT_TRUE(log_.Has({"error", "AnalyticsHitDatabase", line}));
    }
    for (const char* line :
         {"Failed to queue hit (hit queue was null)", "Failed to kick database hits (hit queue was null)",
          "Failed to kick database hits with referrer data (hit queue was null)",
          "Failed to clear tracking queue (hit queue was null)", "Failed to get tracking queue size (hit queue was null)"}) {
        EXPECT_TRUE(log_.Has({"debug", "AnalyticsHitDatabase", line})) << line;
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

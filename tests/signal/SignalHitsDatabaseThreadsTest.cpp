// The signal request database against the local HTTPS server, over a real
// SQLite file: what each request looks like on the wire, what each answer does
// to the stored row, and how the privacy status holds, sends or deletes rows,
// also across a restart.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/util/NetworkConnectionUtil.h"
#include "mobilecore/util/StringUtils.h"
#include "platform/services/network/NativeNetworkService.h"
#include "signal/SignalHitProcessor.h"
#include "support/FakeNetworkService.h"
#include "support/ScopedLogCapture.h"
#include "signal/SignalTestBed.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {
namespace {

// A fixed value, so that the restart test can compare the timestamp of the stored row with it.
constexpr int64_t kTimestamp = 1700000000;

// GoogleTest builds a new fixture for each test, so every test starts with a bed of its own.
class SignalHitsDatabaseThreadsTest : public ::testing::Test {
protected:
    SignalTestBed bed_;
};

// The hit names neither body nor content type. Without a body it goes out as a GET, and the form
// content type is filled in all the same.
TEST_F(SignalHitsDatabaseThreadsTest, GetCarriesTheDefaultHeaders) {
    auto database = bed_.OpenDatabase();
    database->Queue(bed_.Hit("/pb/get?x=1"), kTimestamp, MobilePrivacyStatus::OPT_IN);

    ASSERT_TRUE(bed_.Server().WaitForRequests(1));
    // The server sees a request before its answer has been handled, and the row goes only after
    // that. This second wait covers the rest of the way.
    ASSERT_TRUE(bed_.WaitForEmptyQueue());
    const auto request = bed_.Server().Requests().at(0);
    EXPECT_EQ("GET", request.method);
    EXPECT_EQ("/pb/get?x=1", request.target);
    EXPECT_EQ("application/x-www-form-urlencoded", request.Header("Content-Type"));
    EXPECT_EQ(NetworkConnectionUtil::GetLocaleString(std::locale::classic()), request.Header("Accept-Language"));
    // The line above compares with a computed value. This check keeps two empty strings from
    // passing as a match.
    EXPECT_FALSE(request.Header("Accept-Language").empty());
}

// A body turns the hit into a POST. The first hit gives no type and gets the form type, the second
// keeps its own. Rows go out in the order they were queued, so index 0 is the form.
TEST_F(SignalHitsDatabaseThreadsTest, PostSendsTheExactBodyWithItsType) {
    auto database = bed_.OpenDatabase();
    database->Queue(bed_.Hit("/pb/form", "a=1"), kTimestamp, MobilePrivacyStatus::OPT_IN);
    database->Queue(bed_.Hit("/pb/json", "a=1", "application/json"), kTimestamp, MobilePrivacyStatus::OPT_IN);

    ASSERT_TRUE(bed_.Server().WaitForRequests(2));
    const auto requests = bed_.Server().Requests();
    EXPECT_EQ("POST", requests[0].method);
    EXPECT_EQ("/pb/form", requests[0].path);
    EXPECT_EQ("a=1", requests[0].body);
    EXPECT_EQ("application/x-www-form-urlencoded", requests[0].Header("Content-Type"));
    EXPECT_EQ("POST", requests[1].method);
    EXPECT_EQ("a=1", requests[1].body);
    EXPECT_EQ("application/json", requests[1].Header("Content-Type"));
    EXPECT_TRUE(bed_.WaitForEmptyQueue());
}

TEST_F(SignalHitsDatabaseThreadsTest, AnswersDecideWhetherTheRowStays) {
    // 500 deletes, 503 keeps and retries (then 200), 200 deletes.
    bed_.QueueReply({500, {}, ""});
    // Replies are used up in order, one for each request and not for each row. The 503 and the 200
    // after it both answer /pb/second, so three rows need four replies.
    bed_.QueueReply({503, {}, ""});
    bed_.QueueReply({200, {}, ""});
    bed_.QueueReply({200, {}, ""});
    auto database = bed_.OpenDatabase();
    // Queued under UNKNOWN, the rows are held. All three are stored before the opt-in below lets
    // the first one go, which fixes the order the replies meet them in.
    database->Queue(bed_.Hit("/pb/first"), kTimestamp, MobilePrivacyStatus::UNKNOWN);
    database->Queue(bed_.Hit("/pb/second"), kTimestamp, MobilePrivacyStatus::UNKNOWN);
    database->Queue(bed_.Hit("/pb/third"), kTimestamp, MobilePrivacyStatus::UNKNOWN);
    database->UpdatePrivacyStatus(MobilePrivacyStatus::OPT_IN);

    ASSERT_TRUE(bed_.Server().WaitForRequests(4));
    ASSERT_TRUE(bed_.WaitForEmptyQueue());
    std::vector<std::string> paths;
    for (const auto& request : bed_.Server().Requests()) {
        paths.push_back(request.path);
    }
    // /pb/second appears twice in a row before /pb/third: a row that is being retried holds back
    // the rows behind it.
    EXPECT_EQ((std::vector<std::string>{"/pb/first", "/pb/second", "/pb/second", "/pb/third"}), paths);
}

TEST_F(SignalHitsDatabaseThreadsTest, NoAnswerWithinTheTimeoutDeletesTheRow) {
    ScopedLogCapture log(LoggingMode::WARNING_LOG);
    // The answer is held for 3000 ms while the hit below allows 1 second, so the client gives up
    // first.
    bed_.QueueReply({200, {}, "", std::chrono::milliseconds(3000)});
    auto database = bed_.OpenDatabase();
    database->Queue(bed_.Hit("/pb/slow", "", "", 1), kTimestamp, MobilePrivacyStatus::OPT_IN);
    database->Queue(bed_.Hit("/pb/next"), kTimestamp, MobilePrivacyStatus::OPT_IN);

    ASSERT_TRUE(bed_.Server().WaitForRequests(2));
    ASSERT_TRUE(bed_.WaitForEmptyQueue());
    // The slow request did reach the server and is number 0. If its row had been kept for a retry,
    // number 1 would be /pb/slow again.
    EXPECT_EQ("/pb/next", bed_.Server().Requests().at(1).path);
    EXPECT_TRUE(log.Has({"warning", "Signal Hit Processor",
                         "Could not send a request, no response came (connection, certificate or time-out "
                         "failure). Discarding request"}));
    // The network service's own line shows none of the postback's URL.
    EXPECT_TRUE(log.Has(
        {"warning", "NetworkService", "Request to a URL made from event data failed: Timeout was reached"}));
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(std::string::npos, line.message.find("/pb/slow")) << line.message;
    }
}

// A postback the network refuses is deleted unsent. Its URL was expanded from
// event data, any part of it: the warning shows none of it, only the reason,
// and comes a few times a minute however many URLs are refused, whatever the
// reasons (the rest are debug lines).
TEST_F(SignalHitsDatabaseThreadsTest, RefusedUrlsAreDeletedUnsentAndNamedAFewTimesAMinute) {
    // Capturing from warning level up leaves the debug lines out, which lets the end of the test
    // compare the whole log with an exact list.
    ScopedLogCapture log(LoggingMode::WARNING_LOG);
    auto database = bed_.OpenDatabase();
    const std::string plain_host = "http://127.0.0.1:" + std::to_string(bed_.Server().Port());
    std::vector<std::string> urls = {plain_host + "/pb/plain?secret=1", "myapp://p?secret=1",
                                     plain_host + "/pb/plain?secret=2"};
    // Event data in the host: upper-case letters are refused.
    for (int i = 0; i < 3; ++i) {
        urls.push_back("https://Secret-" + std::to_string(i) + ".example/pb");
    }
    for (const std::string& url : urls) {
        // Hit() makes a URL of the local server. It is replaced whole, so /pb/refused itself is
        // not asked for.
        auto hit = bed_.Hit("/pb/refused");
        hit->url = url;
        database->Queue(hit, kTimestamp, MobilePrivacyStatus::OPT_IN);
    }
    // This row marks the end. Rows are handled oldest first, so once it has arrived and the queue
    // is empty, the refused ones have all been dealt with, and a request count of 1 shows that
    // none of them reached the server.
    database->Queue(bed_.Hit("/pb/after"), kTimestamp, MobilePrivacyStatus::OPT_IN);

    ASSERT_TRUE(bed_.Server().WaitForRequests(1));
    ASSERT_TRUE(bed_.WaitForEmptyQueue());
    ASSERT_EQ(1u, bed_.Server().RequestCount());
    EXPECT_EQ("/pb/after", bed_.Server().Requests().at(0).path);
    for (const auto& line : log.Lines()) {
        // Lower-cased first, because the marker is "secret" in the queries but "Secret-" in the
        // host names.
        EXPECT_EQ(std::string::npos, StringUtils::ToLower(line.message).find("secret")) << line.message;
        EXPECT_EQ(std::string::npos, line.message.find("127.0.0.1")) << line.message;
    }
    const std::string discarded = "; the request is discarded";
    // Six URLs are refused, but only the first three get a warning: plain http, the custom scheme,
    // plain http again. The three upper-case hosts come after them and are missing here, so the
    // limit is shared by all reasons and not counted for each one.
    EXPECT_EQ((std::vector<Testing::FakeLoggingService::Line>{
                  {"warning", "Signal Hit Processor",
                   "The postback URL is refused: the kit sends only https URLs" + discarded},
                  {"warning", "Signal Hit Processor",
                   "The postback URL is refused: it does not start with \"http://\", \"https://\" or \"ftp://\" in "
                   "lower case" +
                       discarded},
                  {"warning", "Signal Hit Processor",
                   "The postback URL is refused: the kit sends only https URLs" + discarded}}),
              log.Lines());
}

// A postback's URL is made from event data: it goes through the network
// service's entry point for such URLs, whose lines show none of it.
TEST_F(SignalHitsDatabaseThreadsTest, PostbacksGoOutAsUrlsMadeFromEventData) {
    // The recorder wraps a real network service: the request still reaches the server while the
    // entry point used for it is noted.
    const auto network = std::make_shared<FakeNetworkService>(
        CreateNativeNetworkService(bed_.Services().GetFakeSystemInfoService()));
    bed_.Services().SetNetworkService(network);
    auto database = bed_.OpenDatabase();
    database->Queue(bed_.Hit("/pb/entry"), kTimestamp, MobilePrivacyStatus::OPT_IN);
    ASSERT_TRUE(bed_.Server().WaitForRequests(1));
    ASSERT_TRUE(bed_.WaitForEmptyQueue());
    // The list must hold exactly one entry, so a second call or a call through another entry point
    // fails the test as well.
    EXPECT_EQ(std::vector<FakeNetworkService::EntryPoint>{FakeNetworkService::EntryPoint::CONNECT_EVENT_DATA_URL},
              network->EntryPoints());
}

TEST_F(SignalHitsDatabaseThreadsTest, WithoutANetworkServiceRowsAreDeleted) {
    ScopedLogCapture log(LoggingMode::WARNING_LOG);
    // With no network service there is nothing to retry with. The row is dropped with a log line
    // at warning level or above, and does not block the queue.
    bed_.Services().SetNetworkService(nullptr);
    auto database = bed_.OpenDatabase();
    database->Queue(bed_.Hit("/pb/x"), kTimestamp, MobilePrivacyStatus::OPT_IN);
    ASSERT_TRUE(bed_.WaitForEmptyQueue());
    EXPECT_EQ(0u, bed_.Server().RequestCount());
    EXPECT_FALSE(log.Lines().empty());

    // The processor alone, with both of its dependencies null. HIT_DONE tells the queue that the
    // row is finished, and even a null hit gets that answer.
    SignalHitProcessor processor(nullptr, nullptr);
    EXPECT_EQ(HitProcessorBase::HIT_DONE, processor.Process(bed_.Hit("/pb/y")));
    EXPECT_EQ(HitProcessorBase::HIT_DONE, processor.Process(nullptr));
}

// The result lies between 1 and 60 seconds. The large inputs also check that the bounds are
// applied to the 64-bit value: 2^40 cut to 32 bits would be 0 and give 1, not 60.
TEST_F(SignalHitsDatabaseThreadsTest, NetworkTimeoutIsHeldToItsBounds) {
    EXPECT_EQ(1, SignalHitProcessor::NetworkTimeoutSeconds(0));
    EXPECT_EQ(1, SignalHitProcessor::NetworkTimeoutSeconds(std::numeric_limits<int64_t>::min()));
    EXPECT_EQ(30, SignalHitProcessor::NetworkTimeoutSeconds(30));
    EXPECT_EQ(60, SignalHitProcessor::NetworkTimeoutSeconds(int64_t{1} << 40));
    EXPECT_EQ(60, SignalHitProcessor::NetworkTimeoutSeconds(std::numeric_limits<int64_t>::max()));
}

TEST_F(SignalHitsDatabaseThreadsTest, PrivacyHoldsSendsAndDeletes) {
    auto database = bed_.OpenDatabase();
    // Unknown holds.
    database->Queue(bed_.Hit("/pb/held"), kTimestamp, MobilePrivacyStatus::UNKNOWN);
    // Setting the same status once more must not release the row.
    database->UpdatePrivacyStatus(MobilePrivacyStatus::UNKNOWN);
    EXPECT_EQ(1, bed_.StoredRows());
    // Opted out deletes; a later opt-in sends nothing old.
    database->UpdatePrivacyStatus(MobilePrivacyStatus::OPT_OUT);
    // The count is read straight after the opt-out with no wait between them, so the deletion must
    // not be left for later.
    EXPECT_EQ(0, bed_.StoredRows());
    // Here the opt-in follows the opt-out at once. The held row has to be gone before sending
    // starts, otherwise /pb/held-again would reach the server ahead of /pb/new and the count below
    // would be 2.
    database->Queue(bed_.Hit("/pb/held-again"), kTimestamp, MobilePrivacyStatus::UNKNOWN);
    database->UpdatePrivacyStatus(MobilePrivacyStatus::OPT_OUT);
    database->UpdatePrivacyStatus(MobilePrivacyStatus::OPT_IN);
    database->Queue(bed_.Hit("/pb/new"), kTimestamp, MobilePrivacyStatus::OPT_IN);
    ASSERT_TRUE(bed_.Server().WaitForRequests(1));
    ASSERT_TRUE(bed_.WaitForEmptyQueue());
    ASSERT_EQ(1u, bed_.Server().RequestCount());
    EXPECT_EQ("/pb/new", bed_.Server().Requests().at(0).path);
}

TEST_F(SignalHitsDatabaseThreadsTest, RowsSurviveARestartAndGoOutWhenTheNextRunIsOptedIn) {
    {
        auto database = bed_.OpenDatabase();
        // UNKNOWN keeps the row from being sent in the first run, so there is something left to
        // find in the second.
        database->Queue(bed_.Hit("/pb/kept", "b=2", "text/plain", 7), kTimestamp, MobilePrivacyStatus::UNKNOWN);
        EXPECT_EQ(1, bed_.StoredRows());
        // Closing the database and leaving the block ends the first run, so what the second run
        // sees has to come from the stored file.
        bed_.CloseDatabase();
    }
    auto database = bed_.OpenDatabase();
    EXPECT_EQ(1, bed_.StoredRows());
    // Selecting the oldest hit does not remove it: the same row is sent after the opt-in below.
    auto stored = database->GetHitQueue()->SelectOldestHit();
    ASSERT_TRUE(stored);
    EXPECT_EQ(kTimestamp, stored->timestamp);
    EXPECT_EQ(7, stored->timeout);
    EXPECT_EQ("b=2", stored->body);
    EXPECT_EQ("text/plain", stored->contentType);
    // The test gives the hit no identifier to compare with, so it only checks that the row has
    // one.
    EXPECT_FALSE(stored->identifier.empty());
    // Opening a database that holds rows sends nothing by itself. That takes the opt-in.
    EXPECT_EQ(0u, bed_.Server().RequestCount());

    database->UpdatePrivacyStatus(MobilePrivacyStatus::OPT_IN);
    ASSERT_TRUE(bed_.Server().WaitForRequests(1));
    ASSERT_TRUE(bed_.WaitForEmptyQueue());
    EXPECT_EQ("b=2", bed_.Server().Requests().at(0).body);
    EXPECT_EQ("text/plain", bed_.Server().Requests().at(0).Header("Content-Type"));
}

// Null platform services leave an object without a hit queue whose methods can still be called:
// queueing and the privacy change do nothing but log, and Dispose succeeds even with a time limit
// of 0.
TEST_F(SignalHitsDatabaseThreadsTest, WithoutPlatformServicesNothingIsStored) {
    ScopedLogCapture log;
    SignalHitsDatabase database(nullptr);
    EXPECT_FALSE(database.GetHitQueue());
    database.Queue(bed_.Hit("/pb/x"), kTimestamp, MobilePrivacyStatus::OPT_IN);
    database.UpdatePrivacyStatus(MobilePrivacyStatus::OPT_IN);
    EXPECT_TRUE(database.Dispose(std::chrono::milliseconds(0)));
    EXPECT_TRUE(log.Has({"error", "SignalHitDatabase", "Failed to initialize hit database (platform services was null)"}));
    EXPECT_TRUE(log.Has({"debug", "SignalHitDatabase", "Failed to queue hit (hit queue was null)"}));
    EXPECT_TRUE(log.Has({"debug", "SignalHitDatabase", "Hit queue is null"}));
}

}  // namespace
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

/*
 * Runs the native network service against local HTTPS test servers and checks both ends of each
 * exchange: the connection object or error the caller gets, and the requests the server recorded.
 * The base fixture supplies server_, service_ and the Get and Post helpers. Blocking calls finish
 * one after the other, so the order of the calls in a test gives the indexes into Requests(). The
 * asynchronous tests collect their answers in a CallbackRecord, which also keeps the calling
 * threads. The later tests release the service while requests are pending, where the order of
 * waiting, releasing and counting decides what is proved.
 */
#include "platform/services/network/NativeNetworkService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/services/network/NetworkTestFixture.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::CallbackRecord;
using Testing::TestHttpsServer;
using Testing::ThrownSdkError;

class NativeNetworkServiceTest : public Testing::NetworkTestFixture {};

// Both forms must refuse in the call itself, by throwing. A request that got past the check would
// show up in the server's count at the end.
TEST_F(NativeNetworkServiceTest, RefusedRequestsRaiseInvalidUrlAndSendNothing) {
    const std::string port = std::to_string(server_.Port());
    struct Case {
        const char* name;
        std::string url;
        // The raw number is cast to HttpCommandType in the loop, so the table can hold values such
        // as 2 and -1, which are refused.
        int32_t command;
        std::map<std::string, std::string> properties;
    };
    // Each row has one flaw. The second http row carries "https" in its path, so a search anywhere
    // in the URL would wrongly accept it. In the last row the length 3 keeps the bytes a, NUL, b;
    // without it the string would end after the a.
    const Case cases[] = {
        {"empty url", "", 0, {}},
        {"ftp", "ftp://127.0.0.1:" + port + "/file", 0, {}},
        {"http with https in its path", "http://127.0.0.1:" + port + "/https", 0, {}},
        {"upper-case scheme", "HTTPS://127.0.0.1:" + port + "/", 0, {}},
        {"command 2", server_.Url("/"), 2, {}},
        {"command -1", server_.Url("/"), -1, {}},
        {"CR LF in a value", server_.Url("/"), 0, {{"X-A", "a\r\nX-Injected: b"}}},
        {"LF in a name", server_.Url("/"), 1, {{"X-A\nX-B", "b"}}},
        {"NUL in a value", server_.Url("/"), 0, {{"X-A", std::string("a\0b", 3)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto command = static_cast<HttpCommandType>(c.command);
        const SdkError sync = ThrownSdkError([&] { service_->ConnectUrl(c.url, command, "x", c.properties, 5, 5); });
        EXPECT_EQ(sync.GetCode(), "std.logic_error.invalid_argument");
        EXPECT_EQ(sync.GetMessage(), "Invalid url");
        CallbackRecord record;
        // The asynchronous form reports the refusal by the same throw, and its callback must stay
        // uncalled: a caller that handled both would otherwise handle one failure twice.
        const SdkError async = ThrownSdkError(
            [&] { service_->ConnectUrlAsync(c.url, command, "x", c.properties, 5, 5, record.Callback()); });
        EXPECT_EQ(async.GetMessage(), "Invalid url");
        EXPECT_EQ(record.Count(), 0);
    }
    // A request that is accepted shows that the server was reachable all along.
    ASSERT_NE(Get("/"), nullptr);
    // The one request is the Get above, so the 18 refused calls (9 rows, two forms each) left
    // nothing on the server.
    ASSERT_EQ(server_.RequestCount(), 1u);
    EXPECT_FALSE(server_.Requests()[0].HasHeader("X-Injected"));
}

TEST_F(NativeNetworkServiceTest, BodiesGoOnlyWithPostAndExactly) {
    const std::string big(1536 * 1024, 'b');  // curl would ask "Expect: 100-continue" for this
    // The GET is given a body on purpose. The checks on requests[0] show that neither the body nor
    // a Content-Length for it was sent.
    ASSERT_NE(service_->ConnectUrl(server_.Url("/get"), HttpCommandType::GET, "ignored", {}, 5, 5), nullptr);
    ASSERT_NE(Post("/empty", ""), nullptr);
    ASSERT_NE(Post("/abc", "abc"), nullptr);
    // (The test server refuses form bodies above 8 KiB, curl's default type.)
    ASSERT_NE(Post("/big", big, {{"Content-Type", "application/octet-stream"}}), nullptr);

    // Each call above returned before the next began, so the indexes 0 to 3 stand for /get,
    // /empty, /abc and /big.
    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_FALSE(requests[0].HasHeader("Content-Length"));
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "");
    // An empty POST still declares its length as 0, while the GET has no such header at all.
    EXPECT_EQ(requests[1].Header("Content-Length"), "0");
    EXPECT_EQ(requests[2].body, "abc");
    EXPECT_EQ(requests[2].Header("Content-Length"), "3");
    EXPECT_EQ(requests[3].body.size(), big.size());
    for (const auto& request : requests) {
        EXPECT_FALSE(request.HasHeader("Expect")) << request.path;
    }
}

TEST_F(NativeNetworkServiceTest, PropertiesReplaceTheDefaultsAndEmptyValuesAreNotSent) {
    ASSERT_NE(Get("/default"), nullptr);
    // The lower-case "user-agent" must replace the default User-Agent, so names are matched
    // without regard to case.
    ASSERT_NE(Get("/override", {{"Accept-Language", "de-DE"}, {"user-agent", "Custom/1.0"}}), nullptr);
    // An empty value takes a default header away (User-Agent) and also keeps a header of the
    // caller's own (X-Empty) from being sent.
    ASSERT_NE(Get("/removed", {{"User-Agent", ""}, {"X-Empty", ""}, {"X-Kept", "k"}}), nullptr);

    const auto requests = server_.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].Header("User-Agent"), "TestAgent");
    EXPECT_EQ(requests[1].Header("User-Agent"), "Custom/1.0");
    EXPECT_EQ(requests[1].Header("Accept-Language"), "de-DE");
    EXPECT_FALSE(requests[2].HasHeader("User-Agent"));
    EXPECT_FALSE(requests[2].HasHeader("X-Empty"));
    EXPECT_EQ(requests[2].Header("X-Kept"), "k");
}

TEST_F(NativeNetworkServiceTest, ResponsesGiveStatusTextBytesAndHeaders) {
    server_.SetReply("/missing", {404, {}, "no such thing"});
    // The explicit length 5 keeps the NUL byte and the two letters after it; a plain literal would
    // end at the NUL.
    server_.SetReply("/binary", {200, {{"Content-Type", "application/octet-stream"}}, std::string("\xff\xfe\x00zz", 5)});
    server_.SetReply("/ten", {200, {{"ETag", "\"v7\""}, {"X-Twice", "a"}, {"X-Twice", "b"}}, "0123456789"});
    server_.SetReply("/none", {204, {}, ""});

    const auto missing = Get("/missing");
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetResponseCode(), 404);
    EXPECT_EQ(missing->GetResponse(), "no such thing");
    EXPECT_EQ(missing->GetResponseMessage(), "not found");

    const auto binary = Get("/binary");
    ASSERT_NE(binary, nullptr);
    // The byte 0xFF cannot occur in UTF-8, so the text form is empty, while the raw data still
    // holds all 5 bytes.
    EXPECT_EQ(binary->GetResponse(), "");
    EXPECT_EQ(binary->GetResponseRawData()->GetSize(), 5u);

    const auto ten = Get("/ten");
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(ten->GetResponsePropertyValue("etag"), "\"v7\"");
    EXPECT_EQ(ten->GetResponsePropertyValue("ETag"), "\"v7\"");
    // A header received twice gives one value, joined with a comma and a space in the order
    // received.
    EXPECT_EQ(ten->GetResponsePropertyValue("x-twice"), "a, b");
    EXPECT_EQ(ten->GetResponsePropertyValue(""), "");
    EXPECT_EQ(ten->GetResponsePropertyValue("X-Absent"), "");
    const auto data = ten->GetResponseRawData();
    uint8_t buffer[100] = {};
    EXPECT_EQ(data->GetData(4, buffer), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "0123");
    // Clearing the buffer makes the second read prove itself; the bytes of the first read would
    // otherwise satisfy the check.
    std::memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(data->GetData(4, buffer), 4u);  // no read position
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "0123");
    // Asking for more than there is copies what exists and returns that count: 100 asked, 10
    // given.
    EXPECT_EQ(data->GetData(100, buffer), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "0123456789");

    const auto none = Get("/none");
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetResponseCode(), 204);
    // An empty body still gives a data object, of size 0, so callers need no null check of their
    // own for a 204.
    EXPECT_EQ(none->GetResponseRawData()->GetSize(), 0u);
    EXPECT_EQ(none->GetResponseRawData()->GetData(4, buffer), 0u);
}

TEST_F(NativeNetworkServiceTest, RedirectsFollowOnlyHttps) {
    TestHttpsServer::Reply hop = TestHttpsServer::Redirect(server_.Url("/final"));
    hop.headers.emplace_back("X-Hop", "1");
    server_.SetReply("/hop", hop);
    server_.SetReply("/final", {200, {{"X-Final", "yes"}}, "arrived"});
    // The target uses the HTTPS server's own port, so only its scheme differs from a redirect that
    // would be followed.
    server_.SetReply("/to-http", TestHttpsServer::Redirect("http://127.0.0.1:" + std::to_string(server_.Port()) + "/final"));
    server_.SetReply("/loop", TestHttpsServer::Redirect(server_.Url("/loop")));

    const auto followed = Get("/hop");
    ASSERT_NE(followed, nullptr);
    EXPECT_EQ(followed->GetResponseCode(), 200);
    EXPECT_EQ(followed->GetResponse(), "arrived");
    EXPECT_EQ(followed->GetResponsePropertyValue("X-Final"), "yes");
    EXPECT_EQ(followed->GetResponsePropertyValue("X-Hop"), "");  // only the final response's headers
    EXPECT_EQ(followed->GetResponsePropertyValue("Location"), "");

    const size_t before = server_.RequestCount();
    EXPECT_EQ(Get("/to-http"), nullptr);
    EXPECT_EQ(server_.RequestCount(), before + 1);  // the plain-http target was never asked
    // A page that redirects to itself must end in a null connection once following stops, not in
    // an endless request or a 302 handed to the caller.
    EXPECT_EQ(Get("/loop"), nullptr);
}

// Every accepted asynchronous request calls back exactly once and never on
// the caller's thread, whatever the outcome; the blocking form agrees.
TEST_F(NativeNetworkServiceTest, EachOutcomeCallsBackExactlyOnce) {
    TestHttpsServer::Options untrusted_options;
    untrusted_options.untrusted_certificate = true;
    TestHttpsServer untrusted(untrusted_options);
    untrusted.Start();
    TestHttpsServer::Options wrong_name_options;
    wrong_name_options.certificate_without_loopback = true;
    TestHttpsServer wrong_name(wrong_name_options);
    wrong_name.Start();
    // Each case trusts the CA of the server it asks: the untrusted server's
    // certificate comes from another CA, the wrong-name one names another host.
    std::string refused_url;
    {
        // This server is gone at the closing brace, which leaves refused_url naming a port where
        // nothing listens any more.
        TestHttpsServer gone;
        gone.Start();
        refused_url = gone.Url("/");
    }
    TestHttpsServer::Reply slow;
    slow.delay = std::chrono::milliseconds(30000);
    server_.SetReply("/slow", slow);

    struct Case {
        const char* name;
        std::string url;
        std::string ca_file;
        // Passed as the first time-out, which covers more than connecting: the /slow row connects
        // at once, then waits for an answer due after 30 s, and ends under a value of 1. A value
        // of 0 fails the request, although 0 means no limit to curl itself.
        int32_t connect_timeout;
        bool answered;
    };
    const Case cases[] = {
        {"200", server_.Url("/"), server_.CaFile(), 5, true},
        {"refused port", refused_url, server_.CaFile(), 5, false},
        {"untrusted certificate", untrusted.Url("/"), untrusted.CaFile(), 5, false},
        {"wrong name", wrong_name.Url("/"), wrong_name.CaFile(), 5, false},
        {"time-out", server_.Url("/slow"), server_.CaFile(), 1, false},
        {"time-out of 0", server_.Url("/"), server_.CaFile(), 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The CA is set before the service is made, so no connection or setting of an earlier row
        // can decide this one.
        PlatformSettings::SetExtraCaFile(c.ca_file);
        auto service = MakeService();
        CallbackRecord record;
        service->ConnectUrlAsync(c.url, HttpCommandType::GET, "", {}, c.connect_timeout, 5, record.Callback());
        ASSERT_TRUE(record.WaitFor(1));
        EXPECT_EQ(record.Connection(0) != nullptr, c.answered);
        // The blocking form repeats the request without touching the record, so the count of 1
        // below belongs to the asynchronous call alone.
        EXPECT_EQ(service->ConnectUrl(c.url, HttpCommandType::GET, "", {}, c.connect_timeout, 5) != nullptr,
                  c.answered);
        service.reset();  // no callback can come after this
        EXPECT_EQ(record.Count(), 1);
        EXPECT_NE(record.Threads().at(0), std::this_thread::get_id());
    }
    // Each of the two servers was asked twice. The certificate check fails during the TLS
    // handshake, before any HTTP request is sent, so neither recorded one.
    EXPECT_EQ(untrusted.RequestCount(), 0u);
    EXPECT_EQ(wrong_name.RequestCount(), 0u);
}

TEST_F(NativeNetworkServiceTest, WithoutTheExtraCaSettingTheServerIsRefused) {
    PlatformSettings::SetExtraCaFile("");
    auto service = MakeService();
    EXPECT_EQ(service->ConnectUrl(server_.Url("/"), HttpCommandType::GET, "", {}, 5, 5), nullptr);
    EXPECT_EQ(server_.RequestCount(), 0u);
    // A file that cannot be read trusts the system store alone.
    PlatformSettings::SetExtraCaFile(server_.CaFile() + ".missing");
    // The same service is used after the setting has changed; an unreadable CA file must fail the
    // request with null and not throw.
    EXPECT_EQ(service->ConnectUrl(server_.Url("/"), HttpCommandType::GET, "", {}, 5, 5), nullptr);
    EXPECT_EQ(server_.RequestCount(), 0u);
}

TEST_F(NativeNetworkServiceTest, ReleasingTheServiceAnswersRequestsInFlightWithNull) {
    TestHttpsServer::Reply slow;
    slow.delay = std::chrono::milliseconds(60000);
    server_.SetReply("/slow", slow);
    CallbackRecord record;
    service_->ConnectUrlAsync(server_.Url("/slow"), HttpCommandType::GET, "", {}, 60, 60, record.Callback());
    // Waiting for the server to have the request makes sure that it is in flight; without this the
    // release might meet a request that was never sent.
    ASSERT_TRUE(server_.WaitForRequests(1));
    service_.reset();
    // The callback came during the release, long before the server's answer.
    EXPECT_EQ(record.Count(), 1);
    EXPECT_EQ(record.Connection(0), nullptr);
}

TEST_F(NativeNetworkServiceTest, ACallbackMayReleaseTheService) {
    TestHttpsServer::Reply slow;
    slow.delay = std::chrono::milliseconds(60000);
    server_.SetReply("/slow", slow);
    // Moving service_ out leaves the holder with the only reference, so that the reset inside the
    // callback really destroys the service.
    auto holder = std::make_shared<std::shared_ptr<NetworkServiceInterface>>(std::move(service_));
    CallbackRecord slow_record;
    (*holder)->ConnectUrlAsync(server_.Url("/slow"), HttpCommandType::GET, "", {}, 60, 60, slow_record.Callback());
    ASSERT_TRUE(server_.WaitForRequests(1));

    Testing::Signal released;
    (*holder)->ConnectUrlAsync(server_.Url("/fast"), HttpCommandType::GET, "", {}, 5, 5,
                               [holder, &released](std::shared_ptr<HttpConnectionInterface>) {
                                   // This runs on the service's own thread, so a release that
                                   // waited for that thread to end would wait for itself. The
                                   // reset also breaks the cycle in which the service keeps the
                                   // callback, the callback the holder, and the holder the
                                   // service.
                                   holder->reset();  // the last reference: the service goes here
                                   released.Notify();
                               });
    ASSERT_TRUE(released.WaitFor());
    // The slow request's callback is waited for here, not just counted, since the release began on
    // another thread than this one.
    ASSERT_TRUE(slow_record.WaitFor(1));
    EXPECT_EQ(slow_record.Connection(0), nullptr);
}

TEST(NativeNetworkServiceCreateTest, NeedsASystemInfoService) {
    // The error's message names the service that is missing, so a caller can tell which one to
    // supply.
    const SdkError error = ThrownSdkError([] { CreateNativeNetworkService(nullptr); });
    EXPECT_EQ(error.GetCode(), "platform_services.missing_service");
    EXPECT_EQ(error.GetMessage(), "SystemInfo Service");
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

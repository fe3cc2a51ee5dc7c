// The promises of the network service interface, checked over the native
// service and over the fake that tests use in its place, so the fake stays
// honest: the same refusals, raised on the caller's thread; exactly one
// callback for every accepted request, never on the caller's thread, even when
// the service is released with requests in flight; and responses whose header
// look-up ignores case.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/PlatformSettings.h"
#include "platform/services/network/NativeNetworkService.h"
#include "support/ContractKindNames.h"
#include "support/FakeNetworkService.h"
#include "support/FakeSystemInfoService.h"
#include "support/ScopedPlatformSettings.h"
#include "support/TestHttpsServer.h"
#include "support/ThrownSdkError.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::TestHttpsServer;

// Nothing listens on port 10 (unassigned) of the loopback address: a request
// there gets no response, at once.
const char* const kUnansweredUrl = "https://127.0.0.1:10/hit";

struct NativeNetworkKind {
    // "...ThreadsTest" puts the cases under the threads label.
    static constexpr const char* kName = "NativeThreadsTest";
    static std::shared_ptr<NetworkServiceInterface> MakeService() {
        return CreateNativeNetworkService(std::make_shared<Testing::FakeSystemInfoService>());
    }
    // A response with `status`, `headers` and `body`, as the service hands it out.
    static std::shared_ptr<HttpConnectionInterface> Respond(TestHttpsServer& server, int status,
                                                            const std::map<std::string, std::string>& headers,
                                                            const std::string& body) {
        TestHttpsServer::Headers reply_headers(headers.begin(), headers.end());
        server.SetReply("/contract", {status, reply_headers, body});
        return MakeService()->ConnectUrl(server.Url("/contract"), HttpCommandType::GET, "", {}, 5, 5);
    }
};

struct FakeNetworkKind {
    static constexpr const char* kName = "FakeThreadsTest";
    static std::shared_ptr<NetworkServiceInterface> MakeService() {
        return std::make_shared<Testing::FakeNetworkService>();
    }
    static std::shared_ptr<HttpConnectionInterface> Respond(TestHttpsServer&, int status,
                                                            const std::map<std::string, std::string>& headers,
                                                            const std::string& body) {
        return std::make_shared<Testing::FakeHttpConnection>(status, body, "", headers);
    }
};

template <class Kind>
class NetworkServiceContract : public ::testing::Test {
protected:
    void SetUp() override {
        server_.Start();
        PlatformSettings::SetExtraCaFile(server_.CaFile());
    }

    Testing::ScopedPlatformSettings settings_;
    TestHttpsServer server_{TestHttpsServer::Options::ClosingAfterEachAnswer()};
};

using NetworkKinds = ::testing::Types<NativeNetworkKind, FakeNetworkKind>;
TYPED_TEST_SUITE(NetworkServiceContract, NetworkKinds, Testing::ContractKindNames);

TYPED_TEST(NetworkServiceContract, RefusesOnTheCallersThreadAndCallsNothingBack) {
    struct Case {
        const char* name;
        std::string url;
        int command;
        std::map<std::string, std::string> headers;
    };
    const std::vector<Case> cases = {
        // URLs that are not https URLs.
        {"not a url", "not a url", 0, {}},
        {"empty", "", 0, {}},
        {"plain http", "http://127.0.0.1/hit", 0, {}},
        {"NUL inside", std::string("https://127.0.0.1/h") + '\0' + "it", 0, {}},
        // Commands other than GET and POST.
        {"command 7", "https://127.0.0.1/hit", 7, {}},
        // Header names and values that would split the request.
        {"CR LF in a value", "https://127.0.0.1/hit", 1, {{"X-A", "a\r\nHost: elsewhere"}}},
        {"LF in a name", "https://127.0.0.1/hit", 0, {{"X\nA", "a"}}},
    };
    auto service = TypeParam::MakeService();
    Testing::Signal callbacks;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto command = static_cast<HttpCommandType>(c.command);
        const SdkError sync =
            Testing::ThrownSdkError([&] { service->ConnectUrl(c.url, command, "", c.headers, 5, 5); });
        EXPECT_EQ(sync.GetCode(), "std.logic_error.invalid_argument");
        EXPECT_EQ(sync.GetMessage(), "Invalid url");
        const SdkError async = Testing::ThrownSdkError([&] {
            service->ConnectUrlAsync(c.url, command, "", c.headers, 5, 5,
                                     [&](std::shared_ptr<HttpConnectionInterface>) { callbacks.Notify(); });
        });
        EXPECT_EQ(async.GetCode(), "std.logic_error.invalid_argument");
        EXPECT_EQ(async.GetMessage(), "Invalid url");
    }
    // Released, the service has ended every thread that could still call back.
    service.reset();
    EXPECT_EQ(callbacks.Count(), 0);
}

TYPED_TEST(NetworkServiceContract, AnUnansweredRequestIsNullAndCalledBackOnceOffTheCallersThread) {
    auto service = TypeParam::MakeService();
    EXPECT_EQ(service->ConnectUrl(kUnansweredUrl, HttpCommandType::GET, "", {}, 5, 5), nullptr);

    Testing::Signal callbacks;
    std::mutex mutex;
    std::vector<std::thread::id> threads;
    std::vector<bool> nulls;
    service->ConnectUrlAsync(kUnansweredUrl, HttpCommandType::POST, "a=1", {{"Content-Type", "text/plain"}},
                             5, 5, [&](std::shared_ptr<HttpConnectionInterface> connection) {
                                 {
                                     std::lock_guard<std::mutex> lock(mutex);
                                     threads.push_back(std::this_thread::get_id());
                                     nulls.push_back(connection == nullptr);
                                 }
                                 callbacks.Notify();
                             });
    ASSERT_TRUE(callbacks.WaitFor(1));
    service.reset();
    EXPECT_EQ(callbacks.Count(), 1);
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(threads.size(), 1u);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_TRUE(nulls[0]);
}

TYPED_TEST(NetworkServiceContract, ReleasedWithRequestsInFlightEachIsCalledBackExactlyOnce) {
    constexpr int kRequests = 16;
    auto service = TypeParam::MakeService();
    Testing::Signal callbacks;
    for (int i = 0; i < kRequests; ++i) {
        service->ConnectUrlAsync(kUnansweredUrl, HttpCommandType::GET, "", {}, 5, 5,
                                 [&](std::shared_ptr<HttpConnectionInterface>) { callbacks.Notify(); });
    }
    // An empty callback is allowed and simply not called.
    service->ConnectUrlAsync(kUnansweredUrl, HttpCommandType::GET, "", {}, 5, 5, nullptr);
    service.reset();
    EXPECT_EQ(callbacks.Count(), kRequests);
}

TYPED_TEST(NetworkServiceContract, ResponseHeadersAreLookedUpWithoutCase) {
    const auto connection = TypeParam::Respond(this->server_, 503, {{"Retry-After", "5"}}, "busy");
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->GetResponseCode(), 503);
    EXPECT_EQ(connection->GetResponse(), "busy");
    EXPECT_EQ(connection->GetResponseRawData()->GetSize(), 4u);
    struct Case {
        const char* name;
        const char* expected;
    };
    for (const Case& c : {Case{"Retry-After", "5"}, Case{"retry-after", "5"}, Case{"RETRY-AFTER", "5"},
                          Case{"Retry-Afte", ""}, Case{"X-Missing", ""}, Case{"", ""}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(connection->GetResponsePropertyValue(c.name), c.expected);
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

// Replies from a server are outside input: their bodies are capped, and a
// failed transfer says why in one warning line without the URL's query, or
// without any of the URL when it was made from event data.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/PlatformSettings.h"
#include "platform/services/network/NativeNetworkService.h"
#include "platform/services/network/NetworkTestFixture.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::CallbackRecord;
using Testing::ScopedLogCapture;
using Testing::TestHttpsServer;

// The warnings of the network service among the captured lines.
std::vector<std::string> NetworkWarnings(const ScopedLogCapture& log) {
    std::vector<std::string> warnings;
    for (const auto& line : log.Lines()) {
        if (line.level == "warning" && line.tag == CurlTransferPool::LOG_TAG) {
            warnings.push_back(line.message);
        }
    }
    return warnings;
}

TestHttpsServer::Reply Generated(uint64_t bytes, bool chunked) {
    TestHttpsServer::Reply reply;
    reply.generated_body_bytes = bytes;
    reply.generated_body_chunked = chunked;
    return reply;
}

class NativeNetworkServiceBodyCapTest : public Testing::NetworkTestFixture {};

TEST_F(NativeNetworkServiceBodyCapTest, ABodyPastTheCapEndsTheRequestWithOneWarning) {
    constexpr uint64_t kMiB = uint64_t{1} << 20;
    struct Case {
        const char* name;
        uint64_t cap;  // 0: the default setting
        uint64_t body;
        bool chunked;
        bool answered;
    };
    const Case cases[] = {
        // The default cap of 1 MiB, with and without a declared length.
        {"exactly 1 MiB", 0, kMiB, false, true},
        {"exactly 1 MiB, chunked", 0, kMiB, true, true},
        {"1 MiB and a byte", 0, kMiB + 1, false, false},
        {"1 MiB and a byte, chunked", 0, kMiB + 1, true, false},
        // A body of 2 GB stops at the cap, not at its end.
        {"2 GB declared", 0, uint64_t{2} << 30, false, false},
        {"2 GB chunked", 0, uint64_t{2} << 30, true, false},
        // The setting moves the cap.
        {"1000 under a cap of 1000", 1000, 1000, true, true},
        {"1001 under a cap of 1000", 1000, 1001, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformSettings::SetMaxReplyBodyBytes(c.cap == 0 ? PlatformSettings::Defaults().max_reply_body_bytes : c.cap);
        const uint64_t cap = PlatformSettings::GetMaxReplyBodyBytes();
        server_.SetReply("/body", Generated(c.body, c.chunked));
        ScopedLogCapture log;
        const auto connection = service_->ConnectUrl(server_.Url("/body?id=secret"), HttpCommandType::GET, "", {},
                                                     60, 60);
        const std::vector<std::string> warnings = NetworkWarnings(log);
        if (c.answered) {
            ASSERT_NE(connection, nullptr);
            EXPECT_EQ(connection->GetResponseRawData()->GetSize(), c.body);
            EXPECT_TRUE(warnings.empty());
            continue;
        }
        EXPECT_EQ(connection, nullptr);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0], "Reply from " + server_.Url("/body") + " ended: its body is larger than the cap of " +
                                   std::to_string(cap) + " bytes");
    }
}

TEST_F(NativeNetworkServiceBodyCapTest, AnAsynchronousRequestPastTheCapCallsBackWithNull) {
    server_.SetReply("/big", Generated(uint64_t{64} << 20, true));
    CallbackRecord record;
    service_->ConnectUrlAsync(server_.Url("/big"), HttpCommandType::POST, "hit", {}, 60, 60, record.Callback());
    ASSERT_TRUE(record.WaitFor(1));
    EXPECT_EQ(record.Connection(0), nullptr);
}

TEST_F(NativeNetworkServiceBodyCapTest, TheWholeRequestTimeOutHoldsWhileTheBodyArrives) {
    // A byte every 20 ms never lets the idle time-out fire; only the total
    // time-out (1 s) can end the request, long before the body ends.
    TestHttpsServer::Reply trickle = Generated(uint64_t{1} << 20, true);
    trickle.generated_piece_bytes = 1;
    trickle.generated_piece_pause = std::chrono::milliseconds(20);
    server_.SetReply("/trickle", trickle);
    PlatformSettings::SetMaxReplyBodyBytes(uint64_t{2} << 20);
    ScopedLogCapture log;
    EXPECT_EQ(service_->ConnectUrl(server_.Url("/trickle?q=1"), HttpCommandType::GET, "", {}, 1, 30), nullptr);
    const std::vector<std::string> warnings = NetworkWarnings(log);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind("Request to " + server_.Url("/trickle") + " failed: Operation timed out", 0), 0u)
        << warnings[0];
}

TEST(NativeNetworkServiceFailureLogTest, AFailedTransferLogsCurlsReasonWithoutTheQuery) {
    Testing::ScopedPlatformSettings settings;
    TestHttpsServer::Options options;
    options.untrusted_certificate = true;
    TestHttpsServer server(options);
    server.Start();
    PlatformSettings::SetExtraCaFile(server.CaFile());
    const auto service = CreateNativeNetworkService(std::make_shared<Testing::FakeSystemInfoService>());
    ScopedLogCapture log;
    EXPECT_EQ(service->ConnectUrl(server.Url("/hit?mid=12345#frag"), HttpCommandType::GET, "", {}, 5, 5), nullptr);
    const std::vector<std::string> warnings = NetworkWarnings(log);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Request to " + server.Url("/hit") +
                               " failed: SSL certificate problem: unable to get local issuer certificate");
}

// A postback's URL is made from event data, host and path included: the
// failure's warning names none of it, nor curl's own message (which names the
// host of a refused connection); the URL and that message are a debug line.
TEST_F(NativeNetworkServiceBodyCapTest, AFailedTransferOfAUrlMadeFromEventDataNamesNoneOfIt) {
    PlatformSettings::SetMaxReplyBodyBytes(1000);
    server_.SetReply("/pb/*", Generated(1001, true));
    TestHttpsServer closed;
    closed.Start();
    const std::string refused_url = closed.Url("/pb/SECRET-2?email=x");
    closed.Stop();
    const struct {
        const char* name;
        std::string url;
        std::string warning;
    } cases[] = {
        {"past the cap", server_.Url("/pb/SECRET-1?email=x"),
         "Reply from a URL made from event data ended: its body is larger than the cap of 1000 bytes"},
        {"connection refused", refused_url,
         "Request to a URL made from event data failed: Couldn't connect to server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedLogCapture log;
        EXPECT_EQ(service_->ConnectEventDataUrl(c.url, HttpCommandType::GET, "", {}, 5, 5), nullptr);
        EXPECT_EQ(std::vector<std::string>{c.warning}, NetworkWarnings(log));
        for (const auto& line : log.Lines()) {
            if (line.level != "debug") {
                EXPECT_EQ(std::string::npos, line.message.find("SECRET")) << line.message;
                EXPECT_EQ(std::string::npos, line.message.find("127.0.0.1")) << line.message;
            }
        }
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

/*
 * Checks TestHttpsServer from the client side. Each test sets up a server, starts it, sends real
 * requests through Fetch and compares what libcurl received with what was configured. Fetch builds
 * a fresh curl handle for every request and returns its outcome by value, so requests share no
 * client state. Where a test reads what the server recorded, it first waits for the expected
 * count, because the server keeps its records independently of the client.
 */
#include "support/TestHttpsServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace QuorvaneRarodezirMobile {
namespace Testing {
namespace {

// One request with plain libcurl, trusting only `ca_file`.
struct CurlResult {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
};

// libcurl may deliver a body in several pieces, so each one is appended. Returning a count other
// than the one received would make libcurl abort the transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

CurlResult Fetch(const std::string& url, const std::string& ca_file, const char* post_body = nullptr) {
    CurlResult result;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
    // Clears the default CA directory; otherwise a certificate from the system store could also be
    // accepted.
    curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    // The "*" turns off proxying for every host, including proxies set in the environment.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_slist* headers = curl_slist_append(nullptr, "X-Test: one");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (post_body != nullptr) {
        // Also turns the request into a POST. libcurl keeps only the pointer, so the text must
        // live until the transfer ends.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post_body);
    }
    result.code = curl_easy_perform(curl);
    // The status stays 0 when no response arrived, for example after a failed handshake.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

TEST(TestHttpsServerTest, AnswersOverVerifiedTlsAndRecordsRequests) {
    TestHttpsServer server;
    // The explicit length 3 keeps the NUL inside the body; a plain literal would end at "x".
    server.SetReply("/a", {201, {{"ETag", "\"v1\""}}, std::string("x\0y", 3)});
    server.Start();
    EXPECT_EQ(server.Url("/a"), "https://127.0.0.1:" + std::to_string(server.Port()) + "/a");

    const CurlResult answered = Fetch(server.Url("/a?q=1"), server.CaFile(), "payload");
    EXPECT_EQ(answered.code, CURLE_OK) << curl_easy_strerror(answered.code);
    EXPECT_EQ(answered.status, 201);
    EXPECT_EQ(answered.body, std::string("x\0y", 3));
    const CurlResult missing = Fetch(server.Url("/missing"), server.CaFile());
    EXPECT_EQ(missing.status, 404);

    // Asserted rather than expected, because the code below indexes requests 0 and 1.
    ASSERT_TRUE(server.WaitForRequests(2));
    const auto requests = server.Requests();
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/a");
    EXPECT_EQ(requests[0].target, "/a?q=1");
    EXPECT_EQ(requests[0].body, "payload");
    EXPECT_EQ(requests[0].Header("x-test"), "one");
    EXPECT_FALSE(requests[0].HasHeader("REMOTE_ADDR"));
    EXPECT_EQ(requests[1].method, "GET");
}

TEST(TestHttpsServerTest, PrefixRoutesAnswerLongerPathsAfterExactOnes) {
    TestHttpsServer server;
    server.SetReply("/b/*", {200, {}, "short"});
    server.SetReply("/b/ss/*", {201, {}, "long"});
    server.SetReply("/b/ss/exact", {202, {}, "exact"});
    server.Start();

    // This path matches both prefixes, and the longer one must win even though the shorter was
    // registered first.
    EXPECT_EQ(Fetch(server.Url("/b/ss/s123"), server.CaFile()).body, "long");
    EXPECT_EQ(Fetch(server.Url("/b/ss/exact"), server.CaFile()).body, "exact");
    EXPECT_EQ(Fetch(server.Url("/b/x"), server.CaFile()).body, "short");
    EXPECT_EQ(Fetch(server.Url("/c"), server.CaFile()).status, 404);
}

TEST(TestHttpsServerTest, BadCertificatesAreRefusedByAVerifyingClient) {
    struct Case {
        const char* name;
        TestHttpsServer::Options options;
    };
    TestHttpsServer::Options untrusted;
    untrusted.untrusted_certificate = true;
    TestHttpsServer::Options wrong_name;
    wrong_name.certificate_without_loopback = true;
    for (const Case& c : {Case{"untrusted", untrusted}, Case{"wrong name", wrong_name}}) {
        SCOPED_TRACE(c.name);
        TestHttpsServer server(c.options);
        server.Start();
        const CurlResult result = Fetch(server.Url("/"), server.CaFile());
        // Some libcurl releases report an unknown issuer and a wrong host name with different
        // codes, others use one value for both, so either is accepted.
        EXPECT_TRUE(result.code == CURLE_PEER_FAILED_VERIFICATION || result.code == CURLE_SSL_CACERT)
            << curl_easy_strerror(result.code);
    }
}

TEST(TestHttpsServerTest, PlainHttpAndClosingConnections) {
    TestHttpsServer::Options options;
    options.plain_http = true;
    options.close_after_each_answer = true;
    TestHttpsServer server(options);
    server.SetReply("/", {200, {}, "plain"});
    server.Start();
    ASSERT_EQ(server.Url("/").rfind("http://", 0), 0u);
    const CurlResult result = Fetch(server.Url("/"), server.CaFile());
    EXPECT_EQ(result.body, "plain");
    // The close may be noticed after the client already has its answer, so the count is read only
    // after this wait.
    EXPECT_TRUE(server.WaitForClosedConnections(1));
    EXPECT_EQ(server.ClosedConnections(), 1u);
}

TEST(TestHttpsServerTest, StopCutsADelayShort) {
    TestHttpsServer server;
    TestHttpsServer::Reply slow;
    // A Stop that sat out these 60 seconds would break the 30-second limit below. The client alone
    // cannot, since Fetch gives up after 10.
    slow.delay = std::chrono::milliseconds(60000);
    server.SetReply("/slow", slow);
    server.Start();
    std::thread client([&] { Fetch(server.Url("/slow"), server.CaFile()); });
    ASSERT_TRUE(server.WaitForRequests(1));
    const auto start = std::chrono::steady_clock::now();
    server.Stop();
    client.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

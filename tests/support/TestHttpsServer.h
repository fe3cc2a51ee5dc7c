// TestHttpsServer: a real HTTPS server on 127.0.0.1 for tests and benchmarks
// (cpp-httplib underneath). It listens on a free port, answers each path with
// the reply a test set for it (status, headers, body bytes, an optional delay,
// redirects through a Location header) and records every request it receives
// (method, path, headers, body).
//
// Its certificate and key are made with OpenSSL when the server is made
// (LoopbackCertificate, shared with the demo's collector): a
// fresh CA signs a certificate for 127.0.0.1 (and localhost). The CA's PEM file
// lies in the server's own temporary folder; clients learn to trust it only
// through the extra-CA platform setting, never by turning verification off.
//
//     Testing::ScopedPlatformSettings settings;
//     Testing::TestHttpsServer server;
//     server.SetReply("/hello", {200, {{"ETag", "\"v1\""}}, "hi"});
//     server.Start();
//     PlatformSettings::SetExtraCaFile(server.CaFile());
//     ... request server.Url("/hello") ...
//     EXPECT_EQ(server.Requests().at(0).method, "GET");
//
// A path ending in "*" (set with SetReply or SetHandler) answers every path
// that begins with what precedes the "*" and has no exact route; of several,
// the longest wins. Paths without a reply answer 404 with the body "not
// found". Stop (also run by the destructor) cuts every delay short and returns
// once the server's threads are done. Release clients before stopping: an idle kept-alive connection
// holds a server thread for up to 5 s.
//
// Set replies and handlers before Start or while no request for that path is
// in flight; everything else (Requests, WaitForRequests, Stop) may be called
// from any thread at any time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace httplib {
class Server;
}

namespace QuorvaneRarodezirMobile {
namespace Testing {

class TestHttpsServer {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    struct Options {
        // The certificate is signed by another CA than the one in CaFile().
        bool untrusted_certificate = false;
        // The certificate names only "wrong-name.invalid", not 127.0.0.1.
        bool certificate_without_loopback = false;
        // Every answer carries "Connection: close" and ends its connection.
        bool close_after_each_answer = false;
        // Plain HTTP, no TLS; Url() then starts with "http://".
        bool plain_http = false;
        // Requests served at once; each kept-alive connection holds one.
        size_t threads = 32;
        // Whether Requests() keeps each request (a benchmark's millions need not).
        bool record_requests = true;

        // Connections end after each answer, so stopping the server never
        // waits for an idle kept-alive connection.
        static Options ClosingAfterEachAnswer() {
            Options options;
            options.close_after_each_answer = true;
            return options;
        }
    };

    struct Reply {
        int status = 200;
        Headers headers;
        std::string body;
        // Waited before answering; Stop cuts it short.
        std::chrono::milliseconds delay{0};
    };

    // A redirect to `location` (302 unless told otherwise).
    static Reply Redirect(const std::string& location, int status = 302);

    struct Request {
        std::string method;
        std::string path;   // without the query
        std::string target; // path and query as sent
        Headers headers;
        std::string body;
        // The first header of that name, compared without case; empty when absent.
        std::string Header(const std::string& name) const;
        bool HasHeader(const std::string& name) const;
    };

    // Computes the reply to one request on a server thread; may block (it is
    // not cut short by Stop, so it must wait with a deadline).
    using Handler = std::function<Reply(const Request&)>;

    explicit TestHttpsServer(const Options& options);
    TestHttpsServer();
    ~TestHttpsServer();
    TestHttpsServer(const TestHttpsServer&) = delete;
    TestHttpsServer& operator=(const TestHttpsServer&) = delete;

    void SetReply(const std::string& path, const Reply& reply);
    void SetHandler(const std::string& path, Handler handler);

    // Binds a free port on 127.0.0.1 and returns once the server accepts
    // connections. Fails the test (and throws) when it cannot.
    void Start();
    void Stop();

    int Port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by `path`.
    std::string Url(const std::string& path) const;
    // The CA's PEM file, to hand to the extra-CA setting.
    const std::string& CaFile() const { return ca_file_; }

    std::vector<Request> Requests() const;
    size_t RequestCount() const;
    // Waits until at least `count` requests have arrived.
    bool WaitForRequests(size_t count, std::chrono::milliseconds deadline = std::chrono::milliseconds(10000)) const;

private:
    struct Route {
        Reply reply;
        Handler handler;
    };

    void Answer(const Request& request, int& status, Headers& headers, std::string& body);
    std::map<std::string, Route>::iterator FindPrefixRouteLocked(const std::string& path);

    const Options options_;
    TempDir dir_;
    std::string ca_file_;
    std::string certificate_pem_;
    std::string key_pem_;
    std::unique_ptr<httplib::Server> server_;
    std::thread listener_;
    int port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, Route> routes_;  // guarded by mutex_
    std::vector<Request> requests_;        // guarded by mutex_
    bool stopping_ = false;                // guarded by mutex_
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

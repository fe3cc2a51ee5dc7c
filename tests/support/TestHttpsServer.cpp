/*
 * Serves fixed or computed replies on a loopback port, over TLS or plain HTTP, and records what
 * arrives. Start gives cpp-httplib one handler that copies each incoming request, passes it to
 * Answer to be recorded and matched to a route, and writes the reply back whole or in paced
 * pieces. One mutex guards the routes, the recorded requests, the stopping flag and the count of
 * closed connections, which server threads change and test threads read or wait on. Stop raises
 * the flag before it stops the listener, so that delays and paced bodies end early.
 */
#include "support/TestHttpsServer.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include "support/LoopbackCertificate.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

namespace {

// The server's queue of accepted connections: cpp-httplib serves each
// connection as one task, from its first request until it is closed, so the
// end of a task is the close of its connection.
class ConnectionCountingQueue : public httplib::TaskQueue {
public:
    ConnectionCountingQueue(size_t threads, std::function<void()> on_closed)
        : pool_(threads), on_closed_(std::move(on_closed)) {}

    void enqueue(std::function<void()> serve_connection) override {
        // The task carries its own copy of the callback and runs it after the connection has been
        // served, so a close is counted only once it has happened.
        pool_.enqueue([serve_connection = std::move(serve_connection), on_closed = on_closed_] {
            serve_connection();
            on_closed();
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_;
    const std::function<void()> on_closed_;
};

}  // namespace

TestHttpsServer::Reply TestHttpsServer::Redirect(const std::string& location, int status) {
    Reply reply;
    reply.status = status;
    reply.headers.emplace_back("Location", location);
    return reply;
}

TestHttpsServer::Reply TestHttpsServer::NeverAnswered() {
    Reply reply;
    // Stop wakes the wait in Answer, so the hour does not hold up a test's end.
    reply.delay = std::chrono::hours(1);
    return reply;
}

TestHttpsServer::Reply TestHttpsServer::OneByteASecond(uint64_t bytes) {
    Reply reply;
    // The pause comes before each piece, the first included: 5 bytes take about 5 seconds.
    reply.generated_body_bytes = bytes;
    reply.generated_piece_bytes = 1;
    reply.generated_piece_pause = std::chrono::milliseconds(1000);
    return reply;
}

std::string TestHttpsServer::Request::Header(const std::string& name) const {
    for (const auto& header : headers) {
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0) {
            return header.second;
        }
    }
    // A header sent with an empty value gives the same result; HasHeader tells the two apart.
    return std::string();
}

bool TestHttpsServer::Request::HasHeader(const std::string& name) const {
    for (const auto& header : headers) {
        if (strcasecmp(header.first.c_str(), name.c_str()) == 0) {
            return true;
        }
    }
    return false;
}

TestHttpsServer::TestHttpsServer() : TestHttpsServer(Options()) {}

TestHttpsServer::TestHttpsServer(const Options& options) : options_(options) {
    Loopback::CertificateOptions certificate;
    certificate.signed_by_other_ca = options_.untrusted_certificate;
    if (options_.certificate_without_loopback) {
        certificate.alt_names = "DNS:wrong-name.invalid";
    }
    Loopback::CertificateSet set = Loopback::MakeCertificateSet(certificate);
    ca_file_ = dir_.File("ca.pem");
    // The temporary stream closes at the end of this statement, so the file is written out before
    // a client is given its path.
    std::ofstream(ca_file_) << set.ca_pem;
    certificate_pem_ = std::move(set.certificate_pem);
    key_pem_ = std::move(set.key_pem);
}

// The listener must be joined before the members go: destroying a joinable std::thread ends the
// program.
TestHttpsServer::~TestHttpsServer() {
    Stop();
}

void TestHttpsServer::SetReply(const std::string& path, const Reply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces the whole route, including a handler set earlier; the null handler makes Answer use
    // the fixed reply.
    routes_[path] = Route{reply, nullptr};
}

void TestHttpsServer::SetHandler(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = Route{Reply(), std::move(handler)};
}

std::map<std::string, TestHttpsServer::Route>::iterator TestHttpsServer::FindPrefixRouteLocked(
    const std::string& path) {
    auto best = routes_.end();
    for (auto it = routes_.begin(); it != routes_.end(); ++it) {
        const std::string& key = it->first;
        if (key.empty() || key.back() != '*') {
            continue;
        }
        const size_t length = key.size() - 1;
        if (path.compare(0, length, key, 0, length) == 0 &&
            (best == routes_.end() || length > best->first.size() - 1)) {
            best = it;
        }
    }
    return best;
}

TestHttpsServer::Reply TestHttpsServer::Answer(const Request& request) {
    Route route;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (options_.record_requests) {
            requests_.push_back(request);
            // Waiters are woken only when the smallest awaited count is reached. With waiters for
            // 3 and 10, the third request wakes both, and the one for 10 then puts its count back.
            // SIZE_MAX keeps later requests from notifying when nobody waits.
            if (requests_.size() >= wake_at_count_) {
                wake_at_count_ = SIZE_MAX;
                changed_.notify_all();
            }
        }
        auto found = routes_.find(request.path);
        if (found == routes_.end()) {
            found = FindPrefixRouteLocked(request.path);
        }
        if (found == routes_.end()) {
            route.reply.status = 404;
            route.reply.body = "not found";
        } else {
            // A copy, because the lock is released during the delay and before the reply is used,
            // when SetReply could replace the route.
            route = found->second;
        }
        if (!route.handler && route.reply.delay.count() > 0) {
            // The wait releases the mutex, so other requests go on meanwhile. The predicate keeps
            // a wake-up meant for WaitForRequests from ending the delay.
            changed_.wait_for(lock, route.reply.delay, [this] { return stopping_; });
        }
    }
    // The handler runs without the mutex, so it may block or call Requests() itself. The delay of
    // a reply it returns is not waited for.
    return route.handler ? route.handler(request) : route.reply;
}

bool TestHttpsServer::StoppingAfter(std::chrono::milliseconds pause) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (pause.count() > 0) {
        changed_.wait_for(lock, pause, [this] { return stopping_; });
    }
    return stopping_;
}

void TestHttpsServer::Start() {
    if (options_.plain_http) {
        server_ = std::make_unique<httplib::Server>();
    } else {
        const std::string cert = certificate_pem_;
        const std::string key = key_pem_;
        server_ = std::make_unique<httplib::SSLServer>(
            [cert, key](SSL_CTX& context) { return Loopback::UseCertificate(context, cert, key); });
    }
    // A certificate or key that UseCertificate refuses shows up here, before a port is bound.
    if (!server_->is_valid()) {
        ADD_FAILURE() << "test server: TLS set-up failed";
        throw std::runtime_error("test server: TLS set-up failed");
    }
    const size_t threads = options_.threads;
    // cpp-httplib calls this when it starts listening and owns the queue it gets.
    server_->new_task_queue = [this, threads] {
        return new ConnectionCountingQueue(threads, [this] {
            std::lock_guard<std::mutex> lock(mutex_);
            ++closed_connections_;
            connection_closed_.notify_all();
        });
    };
    // Without TCP_NODELAY each answer on a kept-alive connection waits for the
    // client's delayed acknowledgement (about 21 requests/s).
    server_->set_tcp_nodelay(true);
    server_->set_payload_max_length(size_t{64} << 20);
    server_->set_keep_alive_max_count(options_.close_after_each_answer ? 1 : 100000);
    // Counts below 1 are raised to 1.
    server_->set_keep_alive_timeout(static_cast<time_t>(std::max<int64_t>(options_.keep_alive_timeout.count(), 1)));

    auto handler = [this](const httplib::Request& in, httplib::Response& out) {
        Request request;
        request.method = in.method;
        request.path = in.path;
        request.target = in.target;
        request.body = in.body;
        for (const auto& header : in.headers) {
            // cpp-httplib adds these to what arrived; they were not sent.
            if (header.first == "REMOTE_ADDR" || header.first == "REMOTE_PORT" || header.first == "LOCAL_ADDR" ||
                header.first == "LOCAL_PORT") {
                continue;
            }
            request.headers.emplace_back(header.first, header.second);
        }
        // Blocks this worker for the reply's delay, so each delayed reply takes up one of
        // options_.threads.
        const Reply reply = Answer(request);
        out.status = reply.status;
        // The content setters below write this header themselves, so it is kept out of
        // out.headers.
        std::string content_type = "text/plain";
        for (const auto& header : reply.headers) {
            if (strcasecmp(header.first.c_str(), "Content-Type") == 0) {
                content_type = header.second;
            } else {
                out.headers.emplace(header.first, header.second);
            }
        }
        if (reply.generated_body_bytes == 0) {
            out.set_content(reply.body, content_type.c_str());
            return;
        }
        // The generated body: a repeating printable pattern, one piece per call.
        const uint64_t total = reply.generated_body_bytes;
        const size_t piece = std::max<size_t>(reply.generated_piece_bytes, 1);
        const std::chrono::milliseconds pause = reply.generated_piece_pause;
        // The 26 spare letters let a piece start at any offset % 26 without reading past the end:
        // offset 30 starts at index 4, 'e'. It is shared because the provider runs after this
        // handler has returned.
        auto pattern = std::make_shared<std::string>(piece + 26, 'a');
        for (size_t i = 0; i < pattern->size(); ++i) {
            (*pattern)[i] = static_cast<char>('a' + i % 26);
        }
        const uint64_t cut_at = reply.generated_body_cut_at;
        auto send_piece = [this, total, piece, pause, pattern, cut_at](size_t offset, httplib::DataSink& sink) {
            if (offset >= total) {
                sink.done();
                return true;
            }
            // Returning false breaks off the body. The cut is checked only between pieces: with
            // pieces of 10 and a cut at 15, offsets 0 and 10 are sent and offset 20 stops, after
            // 20 bytes.
            if ((cut_at != 0 && offset >= cut_at) || StoppingAfter(pause)) {
                return false;
            }
            // The last piece may be shorter: a total of 25 in pieces of 10 goes out as 10, 10 and
            // 5.
            const size_t length = static_cast<size_t>(std::min<uint64_t>(piece, total - offset));
            return sink.write(pattern->data() + offset % 26, length);
        };
        if (reply.generated_body_chunked) {
            out.set_chunked_content_provider(content_type, send_piece);
        } else {
            out.set_content_provider(static_cast<size_t>(total), content_type,
                                     [send_piece](size_t offset, size_t, httplib::DataSink& sink) {
                                         return send_piece(offset, sink);
                                     });
        }
    };
    const std::string any_path = ".*";
    // Methods not registered here, such as PATCH, do not reach Answer and are not recorded.
    server_->Get(any_path, handler);
    server_->Post(any_path, handler);
    server_->Put(any_path, handler);
    server_->Delete(any_path, handler);

    // Binding before the thread starts makes the port known to Url and lets a failure throw on the
    // caller's thread.
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        ADD_FAILURE() << "test server: no free port on 127.0.0.1";
        throw std::runtime_error("test server: no free port");
    }
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop() that comes before the listener runs would be lost and leave it
    // running, so Start returns only once it is.
    if (!WaitFor([this] { return server_->is_running(); })) {
        // Does not throw; the thread stays in listener_ for Stop to join.
        ADD_FAILURE() << "test server: the listener did not start";
    }
}

void TestHttpsServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so a thread about to wait cannot miss the wake-up. It is never
        // cleared, so delays after a Stop end at once.
        stopping_ = true;
        changed_.notify_all();
    }
    if (server_) {
        server_->stop();
    }
    // Listening ends by shutting the task queue down, so this join also waits for the workers and
    // any handler still running. A second Stop finds nothing to join.
    if (listener_.joinable()) {
        listener_.join();
    }
}

std::string TestHttpsServer::Url(const std::string& path) const {
    // The port is 0 until Start has bound one.
    return std::string(options_.plain_http ? "http" : "https") + "://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<TestHttpsServer::Request> TestHttpsServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t TestHttpsServer::RequestCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

bool TestHttpsServer::WaitForRequests(size_t count, std::chrono::milliseconds deadline) const {
    // One fixed end time, so repeated wake-ups do not lengthen the wait.
    const auto until = std::chrono::steady_clock::now() + deadline;
    std::unique_lock<std::mutex> lock(mutex_);
    while (requests_.size() < count) {
        // Woken waiters with more to wait for set their own count again.
        wake_at_count_ = std::min(wake_at_count_, count);
        if (changed_.wait_until(lock, until) == std::cv_status::timeout) {
            // Checked again because the last request may arrive just as the time runs out. Without
            // record_requests the list stays empty, and a count above 0 always times out.
            return requests_.size() >= count;
        }
    }
    return true;
}

size_t TestHttpsServer::ClosedConnections() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_connections_;
}

bool TestHttpsServer::WaitForClosedConnections(size_t count, std::chrono::milliseconds deadline) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // Counts closes since the server was made, not since this call, so it returns at once if
    // enough have already happened.
    return connection_closed_.wait_for(lock, deadline, [&] { return closed_connections_ >= count; });
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

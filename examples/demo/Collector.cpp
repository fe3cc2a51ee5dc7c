/*
 * Runs an HTTPS server on the loopback address that logs and answers GET and POST requests. The
 * constructor makes the certificate set, Start binds a port and runs the listener on its own
 * thread, and the server's pool threads pass each request to Answer, which logs it, wakes waiters
 * and picks a route. One mutex guards the log, the routes and the observer, while handlers and the
 * observer run outside it.
 */
#include "Collector.h"

#include <errno.h>
#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "support/LoopbackCertificate.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace Demo {

bool WritePrivateFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    // A file an earlier run left with a wider mode is narrowed too.
    bool ok = ::fchmod(fd, 0600) == 0;
    // write may take only part of the text, so the loop continues from the bytes already written.
    // An interrupted call is retried; any other error, or a write of zero bytes, ends the loop as
    // a failure.
    size_t written = 0;
    while (ok && written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        ok = n > 0;
        written += ok ? static_cast<size_t>(n) : 0;
    }
    // close comes first in the condition so that the descriptor is released even after a failed
    // write.
    return ::close(fd) == 0 && ok;
}

Collector::Collector(std::string ca_file) : ca_file_(std::move(ca_file)) {
    Loopback::CertificateSet set = Loopback::MakeCertificateSet();
    if (!WritePrivateFile(ca_file_, set.ca_pem)) {
        std::cerr << "collector: could not write " << ca_file_ << "\n";
    }
    certificate_pem_ = std::move(set.certificate_pem);
    key_pem_ = std::move(set.key_pem);
}

Collector::~Collector() {
    // Destroying a std::thread that is still joinable would terminate the program.
    Stop();
}

void Collector::SetReply(const std::string& path, Reply reply) {
    // The reply is captured by value, so every request to this path gets the same one.
    SetHandler(path, [reply](const Request&) { return reply; });
}

void Collector::SetHandler(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(handler);
}

void Collector::SetObserver(std::function<void(const Request&)> observer) {
    std::lock_guard<std::mutex> lock(mutex_);
    observer_ = std::move(observer);
}

Collector::Reply Collector::Answer(const Request& request) {
    Handler handler;
    std::function<void(const Request&)> observer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Logged before a route is sought, so requests answered with 404 count too, and a waiter
        // may wake before the reply has gone out.
        requests_.push_back(request);
        changed_.notify_all();
        // The observer and the handler are copied under the lock and called after its release, so
        // either may call SetReply or Requests without deadlocking on mutex_.
        observer = observer_;
        auto found = routes_.find(request.path);
        if (found == routes_.end()) {
            size_t best_length = 0;
            for (auto it = routes_.begin(); it != routes_.end(); ++it) {
                const std::string& key = it->first;
                if (key.empty() || key.back() != '*') {
                    continue;
                }
                const size_t length = key.size() - 1;
                if (request.path.compare(0, length, key, 0, length) == 0 &&
                    (found == routes_.end() || length > best_length)) {
                    found = it;
                    best_length = length;
                }
            }
        }
        if (found != routes_.end()) {
            handler = found->second;
        }
    }
    if (observer) {
        observer(request);
    }
    if (!handler) {
        return Reply{404, "text/plain", "not found"};
    }
    return handler(request);
}

bool Collector::Start(int port) {
    const std::string cert = certificate_pem_;
    const std::string key = key_pem_;
    server_ = std::make_unique<httplib::SSLServer>(
        [cert, key](SSL_CTX& context) { return Loopback::UseCertificate(context, cert, key); });
    if (!server_->is_valid()) {
        std::cerr << "collector: TLS set-up failed\n";
        return false;
    }
    server_->new_task_queue = [] { return new httplib::ThreadPool(8); };
    server_->set_tcp_nodelay(true);
    // Idle kept-alive connections end soon, so Stop never waits long for one.
    server_->set_keep_alive_timeout(1);
    auto handler = [this](const httplib::Request& in, httplib::Response& out) {
        Request request{in.method, in.path, in.target, {}, in.body};
        for (const auto& header : in.headers) {
            // cpp-httplib adds these to what arrived; they were not sent.
            if (header.first == "REMOTE_ADDR" || header.first == "REMOTE_PORT" || header.first == "LOCAL_ADDR" ||
                header.first == "LOCAL_PORT") {
                continue;
            }
            request.headers.emplace_back(header.first, header.second);
        }
        const Reply reply = Answer(request);
        out.status = reply.status;
        out.set_content(reply.body, reply.content_type.c_str());
    };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    const bool asked_port_bound = port > 0 && server_->bind_to_port("127.0.0.1", port);
    // A port of 0, or one that is taken, falls through to a port the system picks, so callers must
    // read the result from Port or Host.
    port_ = asked_port_bound ? port : server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        std::cerr << "collector: no free port on 127.0.0.1\n";
        return false;
    }
    // listen_after_bind blocks until the server is stopped, hence the separate thread.
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop that came before the listener runs would be lost.
    if (!Testing::WaitFor([this] { return server_->is_running(); }, std::chrono::seconds(10))) {
        std::cerr << "collector: the listener did not start\n";
        return false;
    }
    return true;
}

// stop must precede join, because the listener thread ends only once the server stops. Calling
// this again, or without Start, does nothing.
void Collector::Stop() {
    if (server_) {
        server_->stop();
    }
    if (listener_.joinable()) {
        listener_.join();
    }
}

std::string Collector::Host() const {
    return "127.0.0.1:" + std::to_string(port_);
}

std::string Collector::Url(const std::string& path) const {
    return "https://" + Host() + path;
}

std::vector<Collector::Request> Collector::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool Collector::WaitUntil(const std::function<bool(const std::vector<Request>&)>& done,
                          std::chrono::milliseconds deadline) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // `done` is checked before the first wait and runs with mutex_ held, so it must use the vector
    // it is given and not call Requests.
    return changed_.wait_for(lock, deadline, [&] { return done(requests_); });
}

}  // namespace Demo
}  // namespace QuorvaneRarodezirMobile

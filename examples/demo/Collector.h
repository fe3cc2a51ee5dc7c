// Collector: the demo's own collection server, HTTPS on 127.0.0.1 (cpp-httplib)
// at a port the system chooses. Its certificate and key are made at start with
// OpenSSL for IP 127.0.0.1; the authority's PEM file is written into the
// working folder (mode 0600), for the kit's extra-CA setting (verification
// stays on).
//
// It answers each path with the reply set for it (an exact path, or a prefix
// ending in "*"; the longest prefix wins), 404 otherwise, and records every
// request (method, path and query, headers, body). The demo waits on those
// records with a deadline; an observer, when set, hears each request as it
// arrives.
//
// Owned by the demo's main. Set replies and the observer before the kit can
// call; Requests and WaitUntil may be called from any thread; Stop returns
// once the server's threads are done.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace QuorvaneRarodezirMobile {
namespace Demo {

// Writes `text` to `path` as a file only its owner may read and write (0600),
// as the kit keeps its own files; false when it cannot.
bool WritePrivateFile(const std::string& path, const std::string& text);

class Collector {
public:
    struct Request {
        std::string method;
        std::string path;    // without the query
        std::string target;  // path and query as sent
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };

    struct Reply {
        int status = 200;
        std::string content_type = "text/plain";
        std::string body;
    };

    using Handler = std::function<Reply(const Request&)>;

    // Makes the certificate and writes the authority's file to `ca_file`.
    explicit Collector(std::string ca_file);
    ~Collector();
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    void SetReply(const std::string& path, Reply reply);
    void SetHandler(const std::string& path, Handler handler);
    // Called with each request as it arrives, on the server's thread that
    // took it, before it is answered; several may run at once.
    void SetObserver(std::function<void(const Request&)> observer);

    // Binds `port` on 127.0.0.1 when it is not 0 and free, else a free port the
    // system chooses; false (with a line on stderr) when it cannot bind at all.
    bool Start(int port = 0);
    void Stop();

    int Port() const { return port_; }
    // "127.0.0.1:<port>".
    std::string Host() const;
    // "https://127.0.0.1:<port>" followed by `path`.
    std::string Url(const std::string& path) const;
    const std::string& CaFile() const { return ca_file_; }

    std::vector<Request> Requests() const;
    // Waits until `done` holds for the requests received; false at the deadline.
    bool WaitUntil(const std::function<bool(const std::vector<Request>&)>& done,
                   std::chrono::milliseconds deadline) const;

private:
    Reply Answer(const Request& request);

    const std::string ca_file_;
    std::string certificate_pem_;
    std::string key_pem_;
    std::unique_ptr<httplib::Server> server_;
    std::thread listener_;
    int port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, Handler> routes_;  // guarded by mutex_
    std::function<void(const Request&)> observer_;  // guarded by mutex_
    std::vector<Request> requests_;          // guarded by mutex_
};

}  // namespace Demo
}  // namespace QuorvaneRarodezirMobile

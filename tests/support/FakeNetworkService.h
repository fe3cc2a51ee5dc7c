// Test doubles of the network service. FakeNetworkService keeps the promises
// of the interface that the native service keeps: it refuses what the native
// service refuses (a URL that is not an https URL, a command other than GET or
// POST, CR, LF or NUL in a header), raising "std.logic_error.invalid_argument"
// "Invalid url" on the caller's thread, and ConnectUrlAsync calls back exactly
// once, on the fake's own thread, never the caller's. It forwards every
// accepted request to a target service when it has one, through the same
// entry point; without one it answers as a network on which no request gets a
// response (null). It records which entry point each request came through, so
// a test can tell a postback sent as a URL made from event data
// (ConnectEventDataUrl) from one sent as any other (ConnectUrl). A test
// derives from it and overrides only what it needs. FakeHttpConnection is a canned response
// for such overrides to return; its header look-up ignores case, as HTTP's
// does. All are safe to call from any thread.
#pragma once

#include <strings.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/platformShim/NetworkServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class FakeHttpConnectionData : public Object, public virtual HttpConnectionDataInterface {
public:
    explicit FakeHttpConnectionData(std::string body) : body_(std::move(body)) {}

    uint64_t GetData(uint64_t size, uint8_t* buffer) const override {
        const uint64_t count = std::min<uint64_t>(size, body_.size());
        if (count > 0) {
            std::memcpy(buffer, body_.data(), count);
        }
        return count;
    }
    uint64_t GetSize() const override { return body_.size(); }

private:
    const std::string body_;
};

// A finished response with a fixed status, body, status text and headers.
class FakeHttpConnection : public Object, public virtual HttpConnectionInterface {
public:
    explicit FakeHttpConnection(int32_t code, std::string body = std::string(), std::string message = std::string(),
                                std::map<std::string, std::string> headers = {})
        : code_(code), body_(std::move(body)), message_(std::move(message)), headers_(std::move(headers)) {}

    std::string GetResponse() const override { return body_; }
    std::shared_ptr<HttpConnectionDataInterface> GetResponseRawData() const override {
        return std::make_shared<FakeHttpConnectionData>(body_);
    }
    int32_t GetResponseCode() const override { return code_; }
    std::string GetResponseMessage() const override { return message_; }
    std::string GetResponsePropertyValue(const std::string& name) const override {
        for (const auto& header : headers_) {
            if (!name.empty() && strcasecmp(header.first.c_str(), name.c_str()) == 0) {
                return header.second;
            }
        }
        return std::string();
    }
    void Close() const override {}

private:
    const int32_t code_;
    const std::string body_;
    const std::string message_;
    const std::map<std::string, std::string> headers_;
};

class FakeNetworkService : public Object, public virtual NetworkServiceInterface {
public:
    enum class EntryPoint { CONNECT_URL, CONNECT_EVENT_DATA_URL, CONNECT_URL_ASYNC };

    explicit FakeNetworkService(std::shared_ptr<NetworkServiceInterface> target = nullptr);
    // Answers the callbacks still queued, then ends the fake's thread (joined,
    // unless the last reference goes inside one of its callbacks).
    ~FakeNetworkService() override;

    // Raises for what the native service refuses; then the target's answer, or
    // null without a target.
    std::shared_ptr<HttpConnectionInterface> ConnectUrl(
        const std::string& url, HttpCommandType command, const std::string& payload,
        const std::map<std::string, std::string>& requestProperties, int32_t connectTimeoutSeconds,
        int32_t readTimeoutSeconds) override;

    // The same for a URL made from event data: the target's own
    // ConnectEventDataUrl, or null.
    std::shared_ptr<HttpConnectionInterface> ConnectEventDataUrl(
        const std::string& url, HttpCommandType command, const std::string& payload,
        const std::map<std::string, std::string>& requestProperties, int32_t connectTimeoutSeconds,
        int32_t readTimeoutSeconds) override;

    // Raises for what the native service refuses, calling nothing back; then
    // forwards to the target, or calls back with null on the fake's thread.
    void ConnectUrlAsync(const std::string& url, HttpCommandType command, const std::string& payload,
                         const std::map<std::string, std::string>& requestProperties,
                         int32_t connectTimeoutSeconds, int32_t readTimeoutSeconds,
                         const ConnectCallback& callback) override;

    // The entry point of each request the fake was asked for, refused ones
    // too, in the order of the calls.
    std::vector<EntryPoint> EntryPoints() const;

    // Raises "std.logic_error.invalid_argument" "Invalid url" for a request
    // the native service refuses.
    static void RefuseAsTheNativeServiceDoes(const std::string& url, HttpCommandType command,
                                             const std::map<std::string, std::string>& requestProperties);

protected:
    // Runs `callback` (when not empty) with `connection` on the fake's thread,
    // after the callbacks queued before it: for doubles that answer
    // asynchronously themselves.
    void CallBackLater(const ConnectCallback& callback, std::shared_ptr<HttpConnectionInterface> connection);

    const std::shared_ptr<NetworkServiceInterface> target_;

private:
    // The fake's callback thread and its queue; shared with the thread so that
    // a fake released by one of its own callbacks leaves the thread what it
    // still reads.
    struct CallbackThread {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> calls;  // guarded by mutex
        bool stopping = false;                    // guarded by mutex
        std::thread thread;                       // started by the first call; guarded by mutex
    };

    static void RunCallbacks(const std::shared_ptr<CallbackThread>& state);
    void Record(EntryPoint entry_point);

    const std::shared_ptr<CallbackThread> callbacks_ = std::make_shared<CallbackThread>();
    mutable std::mutex entry_points_mutex_;
    std::vector<EntryPoint> entry_points_;  // guarded by entry_points_mutex_
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

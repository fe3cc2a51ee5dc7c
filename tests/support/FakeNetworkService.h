// Test doubles of the network service. FakeNetworkService forwards every call
// to a target service when it has one and otherwise answers as a network that
// never replies (no connection, no callback); a test derives from it and
// overrides only what it needs. FakeHttpConnection is a canned response for such
// overrides to return. All are safe to call from any thread.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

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
        const auto it = headers_.find(name);
        return it == headers_.end() ? std::string() : it->second;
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
    explicit FakeNetworkService(std::shared_ptr<NetworkServiceInterface> target = nullptr)
        : target_(std::move(target)) {}

    std::shared_ptr<HttpConnectionInterface> ConnectUrl(const std::string& url, HttpCommandType command,
                                                        const std::string& payload,
                                                        const std::map<std::string, std::string>& requestProperties,
                                                        int32_t connectTimeoutSeconds,
                                                        int32_t readTimeoutSeconds) override {
        return target_ ? target_->ConnectUrl(url, command, payload, requestProperties, connectTimeoutSeconds,
                                             readTimeoutSeconds)
                       : nullptr;
    }

    void ConnectUrlAsync(const std::string& url, HttpCommandType command, const std::string& payload,
                         const std::map<std::string, std::string>& requestProperties, int32_t connectTimeoutSeconds,
                         int32_t readTimeoutSeconds, const ConnectCallback& callback) override {
        if (target_) {
            target_->ConnectUrlAsync(url, command, payload, requestProperties, connectTimeoutSeconds,
                                     readTimeoutSeconds, callback);
        }
    }

protected:
    const std::shared_ptr<NetworkServiceInterface> target_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

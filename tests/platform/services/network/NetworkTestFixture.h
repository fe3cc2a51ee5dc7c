// The shared set-up of the network service tests: a local HTTPS server
// trusted through the extra-CA setting (restored afterwards) and a real
// NativeNetworkService whose default user agent is "TestAgent". Members go in
// reverse order: the service first (closing its connections), then the
// server, then the settings.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/PlatformSettings.h"
#include "platform/services/network/NativeNetworkService.h"
#include "support/FakeSystemInfoService.h"
#include "support/ScopedPlatformSettings.h"
#include "support/TestHttpsServer.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

// What the callbacks of asynchronous requests saw.
class CallbackRecord {
public:
    NetworkServiceInterface::ConnectCallback Callback() {
        return [this](std::shared_ptr<HttpConnectionInterface> connection) {
            std::lock_guard<std::mutex> lock(mutex_);
            connections_.push_back(connection);
            threads_.push_back(std::this_thread::get_id());
            signal_.Notify();
        };
    }
    bool WaitFor(int count) { return signal_.WaitFor(count); }
    int Count() const { return signal_.Count(); }
    std::shared_ptr<HttpConnectionInterface> Connection(size_t index) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return index < connections_.size() ? connections_[index] : nullptr;
    }
    std::vector<std::thread::id> Threads() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<HttpConnectionInterface>> connections_;  // guarded by mutex_
    std::vector<std::thread::id> threads_;                               // guarded by mutex_
    Signal signal_;
};

class NetworkTestFixture : public ::testing::Test {
protected:
    void SetUp() override {
        server_.Start();
        PlatformSettings::SetExtraCaFile(server_.CaFile());
    }

    static std::shared_ptr<NetworkServiceInterface> MakeService() {
        return CreateNativeNetworkService(std::make_shared<FakeSystemInfoService>());
    }

    std::shared_ptr<HttpConnectionInterface> Get(const std::string& path,
                                                 const std::map<std::string, std::string>& properties = {}) {
        return service_->ConnectUrl(server_.Url(path), HttpCommandType::GET, "", properties, 5, 5);
    }

    std::shared_ptr<HttpConnectionInterface> Post(const std::string& path, const std::string& payload,
                                                  const std::map<std::string, std::string>& properties = {}) {
        return service_->ConnectUrl(server_.Url(path), HttpCommandType::POST, payload, properties, 5, 5);
    }

    ScopedPlatformSettings settings_;
    TestHttpsServer server_;
    std::shared_ptr<NetworkServiceInterface> service_ = MakeService();
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

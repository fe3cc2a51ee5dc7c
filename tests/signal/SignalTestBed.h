// Shared set-up of the signal tests: a real SQLite file in a temporary cache
// folder, the real network and URL services, the local HTTPS server (trusted
// through the extra-CA setting) answering every path under "/pb" with scripted
// replies, a recording user-interface service, and a shortened retry pause. A
// restart is a new request database (or module) over the same folder.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/PlatformSettings.h"
#include "platform/services/database/NativeDatabaseService.h"
#include "platform/services/network/NativeNetworkService.h"
#include "platform/services/url/NativeUrlService.h"
#include "signal/SignalHit.h"
#include "signal/SignalHitQueue.h"
#include "signal/SignalHitsDatabase.h"
#include "support/FakePlatformServices.h"
#include "support/FakeUIService.h"
#include "support/ScopedPlatformSettings.h"
#include "support/TempDir.h"
#include "support/TestHttpsServer.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

// Records every URL it is asked to open, and opens them.
class RecordingUIService : public FakeUIService {
public:
    bool ShowUrl(const std::string& url) override {
        std::lock_guard<std::mutex> lock(mutex_);
        urls_.push_back(url);
        return true;
    }
    std::vector<std::string> Urls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return urls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> urls_;  // guarded by mutex_
};

class SignalTestBed {
public:
    static constexpr const char* kPath = "/pb";

    SignalTestBed() : services_(std::make_shared<FakePlatformServices>()) {
        server_.SetHandler(std::string(kPath) + "*", [this](const TestHttpsServer::Request&) {
            std::unique_lock<std::mutex> lock(replies_mutex_);
            if (replies_.empty()) {
                return TestHttpsServer::Reply{200, {}, "ok"};
            }
            TestHttpsServer::Reply reply = replies_.front();
            replies_.pop_front();
            // A slow server answers late; the bed's end cuts the wait short.
            replies_changed_.wait_for(lock, reply.delay, [this] { return stopping_; });
            return reply;
        });
        server_.Start();
        PlatformSettings::SetExtraCaFile(server_.CaFile());
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
        services_->SetHitQueueRetryPause(std::chrono::milliseconds(50));
        PlatformSettings::SetCacheDirectory(dir_.Path());

        auto system_info = services_->GetFakeSystemInfoService();
        system_info->SetCacheDir(dir_.Path());
        services_->SetDatabaseService(CreateNativeDatabaseService(system_info));
        services_->SetNetworkService(CreateNativeNetworkService(system_info));
        services_->SetURLService(CreateNativeUrlService());
        services_->SetUIService(ui_);
    }

    ~SignalTestBed() {
        {
            std::lock_guard<std::mutex> lock(replies_mutex_);
            stopping_ = true;
        }
        replies_changed_.notify_all();
        CloseDatabase();
    }

    // A request database over the folder's file, as the module makes it.
    std::shared_ptr<SignalHitsDatabase> OpenDatabase() {
        CloseDatabase();
        database_ = std::make_shared<SignalHitsDatabase>(services_);
        return database_;
    }

    void CloseDatabase() {
        if (database_) {
            EXPECT_TRUE(database_->Dispose(std::chrono::milliseconds(5000)));
            database_.reset();
        }
    }

    // A new hit for the server path `path_and_query`.
    std::shared_ptr<SignalHit> Hit(const std::string& path_and_query, const std::string& body = "",
                                   const std::string& content_type = "", int64_t timeout = 2) const {
        auto hit = std::make_shared<SignalHit>();
        hit->url = server_.Url(path_and_query);
        hit->body = body;
        hit->contentType = content_type;
        hit->timeout = timeout;
        return hit;
    }

    void QueueReply(const TestHttpsServer::Reply& reply) {
        std::lock_guard<std::mutex> lock(replies_mutex_);
        replies_.push_back(reply);
    }

    int32_t StoredRows() { return database_ ? database_->GetHitQueue()->GetSize() : -1; }

    bool WaitForEmptyQueue() {
        return WaitFor([this] { return StoredRows() == 0; });
    }

    std::string DatabaseFile() const { return dir_.File(SignalHitsDatabase::SIGNAL_FILENAME); }

    FakePlatformServices& Services() { return *services_; }
    std::shared_ptr<FakePlatformServices> SharedServices() { return services_; }
    TestHttpsServer& Server() { return server_; }
    RecordingUIService& Ui() { return *ui_; }
    const TempDir& Dir() const { return dir_; }

private:
    ScopedPlatformSettings settings_;
    TempDir dir_;
    TestHttpsServer server_;
    std::shared_ptr<FakePlatformServices> services_;
    std::shared_ptr<RecordingUIService> ui_ = std::make_shared<RecordingUIService>();
    std::mutex replies_mutex_;
    std::condition_variable replies_changed_;
    std::deque<TestHttpsServer::Reply> replies_;  // guarded by replies_mutex_
    bool stopping_ = false;                       // guarded by replies_mutex_
    std::shared_ptr<SignalHitsDatabase> database_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

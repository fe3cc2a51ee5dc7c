// Shared set-up of the signal tests: a real SQLite file in a temporary cache
// folder, the real network and URL services, the local HTTPS server (trusted
// through the extra-CA setting) answering every path under "/pb" with scripted
// replies, a recording user-interface service, and a shortened retry pause. A
// restart is a new request database (or module) over the same folder. The
// folder, the server and the settings are its ServedFolder's: the database is
// closed, then the server stopped, then the folder removed.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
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
#include "support/ReplyScript.h"
#include "support/ServedFolder.h"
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

class SignalTestBed : public ServedFolder {
public:
    static constexpr const char* kPath = "/pb";

    SignalTestBed() : services_(std::make_shared<FakePlatformServices>()) {
        Server().SetHandler(std::string(kPath) + "*", ReplyScript::Handler(replies_));
        Server().Start();
        PlatformSettings::SetExtraCaFile(Server().CaFile());
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
        services_->SetHitQueueRetryPause(std::chrono::milliseconds(50));
        PlatformSettings::SetCacheDirectory(Dir().Path());

        auto system_info = services_->GetFakeSystemInfoService();
        system_info->SetCacheDir(Dir().Path());
        services_->SetDatabaseService(CreateNativeDatabaseService(system_info));
        services_->SetNetworkService(CreateNativeNetworkService(system_info));
        services_->SetURLService(CreateNativeUrlService());
        services_->SetUIService(ui_);
    }

    ~SignalTestBed() {
        // A slow reply's wait ends at once.
        replies_->Stop();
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
        hit->url = Server().Url(path_and_query);
        hit->body = body;
        hit->contentType = content_type;
        hit->timeout = timeout;
        return hit;
    }

    void QueueReply(const TestHttpsServer::Reply& reply) { replies_->Queue(reply); }

    int32_t StoredRows() { return database_ ? database_->GetHitQueue()->GetSize() : -1; }

    bool WaitForEmptyQueue() {
        return WaitFor([this] { return StoredRows() == 0; });
    }

    std::string DatabaseFile() const { return Dir().File(SignalHitsDatabase::SIGNAL_FILENAME); }

    FakePlatformServices& Services() { return *services_; }
    std::shared_ptr<FakePlatformServices> SharedServices() { return services_; }
    RecordingUIService& Ui() { return *ui_; }

private:
    const std::shared_ptr<ReplyScript> replies_ =
        std::make_shared<ReplyScript>(TestHttpsServer::Reply{200, {}, "ok"});
    std::shared_ptr<FakePlatformServices> services_;
    std::shared_ptr<RecordingUIService> ui_ = std::make_shared<RecordingUIService>();
    std::shared_ptr<SignalHitsDatabase> database_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

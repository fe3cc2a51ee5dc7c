// The shared set-up of the analytics hit database tests: a real SQLite file in
// a temporary cache folder, a real network service, the local HTTPS server
// answering every hit path ("/b/ss/...") with scripted replies, a fake hub
// that records what the content-response dispatcher sends, and the hit
// database wired as the module wires it (schema, processor, queue, database,
// then the database into the processor). The retry pause is shortened through
// the platform setting; the device reports a network that a test may take
// down. The databases and the hub are disposed, then the server stopped, then
// the folder removed (ServedFolder).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analytics/AnalyticsDatabaseHitSchema.h"
#include "analytics/AnalyticsDispatcherAnalyticsResponseContent.h"
#include "analytics/AnalyticsHitDatabase.h"
#include "analytics/AnalyticsHitProcessor.h"
#include "analytics/AnalyticsHitQueue.h"
#include "analytics/AnalyticsProperties.h"
#include "analytics/AnalyticsState.h"
#include "analytics/AnalyticsVersionProvider.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/InternalModule.h"
#include "mobilecore/util/TimeUtils.h"
#include "platform/os/PlatformSettings.h"
#include "platform/services/database/NativeDatabaseService.h"
#include "platform/services/network/NativeNetworkService.h"
#include "support/FakeEventHub.h"
#include "support/FakePlatformServices.h"
#include "support/FakeSystemInfoService.h"
#include "support/ReplyScript.h"
#include "support/ScopedLogCapture.h"
#include "support/ServedFolder.h"
#include "support/TestHttpsServer.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

// Reports the network up or down as a test says.
class SwitchableSystemInfoService : public FakeSystemInfoService {
public:
    NetworkConnectionStatus GetNetworkConnectionStatus() const override {
        return connected_.load() ? NetworkConnectionStatus::CONNECTED : NetworkConnectionStatus::DISCONNECTED;
    }
    void SetConnected(bool connected) { connected_.store(connected); }

private:
    std::atomic<bool> connected_{true};
};

// Forwards to the real service, except that the first `misses` requests get no answer.
class MissingAnswersNetworkService : public FakeNetworkService {
public:
    MissingAnswersNetworkService(std::shared_ptr<NetworkServiceInterface> target, int misses)
        : FakeNetworkService(std::move(target)), misses_(misses) {}

    std::shared_ptr<HttpConnectionInterface> ConnectUrl(const std::string& url, HttpCommandType command,
                                                        const std::string& payload,
                                                        const std::map<std::string, std::string>& properties,
                                                        int32_t connect_timeout, int32_t read_timeout) override {
        if (misses_.fetch_sub(1) > 0) {
            return nullptr;
        }
        return FakeNetworkService::ConnectUrl(url, command, payload, properties, connect_timeout, read_timeout);
    }

private:
    std::atomic<int> misses_;
};

// Stands in for the analytics module: the dispatcher needs a registered module.
class AnalyticsStandInModule : public InternalModule {
public:
    AnalyticsStandInModule() : InternalModule(Analytics::LOG_PREFIX) {}
    std::string GetSharedStateName() override { return Analytics::LOG_PREFIX; }
};

class AnalyticsHitTestFixture : public ::testing::Test, public ServedFolder {
protected:
    static constexpr const char* kVersion = "OIP-1.0.0-1.0.0";
    static constexpr const char* kHitPathPrefix = "/b/ss/";

    void SetUp() override {
        Server().SetHandler(std::string(kHitPathPrefix) + "*", ReplyScript::Handler(replies_));
        Server().Start();
        PlatformSettings::SetExtraCaFile(Server().CaFile());
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
        services_->SetHitQueueRetryPause(std::chrono::milliseconds(50));
        AnalyticsVersionProvider::SetVersion(kVersion);

        system_info_->SetCacheDir(Dir().Path());
        services_->SetSystemInfoService(system_info_);
        services_->SetDatabaseService(CreateNativeDatabaseService(system_info_));
        network_ = CreateNativeNetworkService(system_info_);
        services_->SetNetworkService(network_);

        hub_ = FakeEventHub::Create(services_);
        module_ = std::make_shared<AnalyticsStandInModule>();
        hub_->RegisterModule(module_);
        dispatcher_ = module_->CreateDispatcher<AnalyticsDispatcherAnalyticsResponseContent>();

        properties_ = std::make_shared<AnalyticsProperties>();
        properties_->SetLocale("en-US");
    }

    void TearDown() override {
        // A slow reply's wait ends at once.
        replies_->Stop();
        if (database_) {
            EXPECT_TRUE(database_->Dispose(std::chrono::milliseconds(5000)));
        }
        hub_->Dispose();
        // The version is process-wide; "unknown" stands for none set.
        AnalyticsVersionProvider::SetVersion(saved_version_ == "unknown" ? "" : saved_version_);
    }

    // Wires a hit database over the cache folder's file, as the module does.
    std::shared_ptr<AnalyticsHitDatabase> MakeDatabase() {
        if (database_) {
            EXPECT_TRUE(database_->Dispose(std::chrono::milliseconds(5000)));
        }
        schema_ = std::make_shared<AnalyticsDatabaseHitSchema>();
        processor_ = std::make_shared<AnalyticsHitProcessor>();
        queue_ = std::make_shared<AnalyticsHitQueue>(services_, schema_, processor_);
        database_ = std::make_shared<AnalyticsHitDatabase>(queue_, services_, properties_, dispatcher_);
        processor_->SetHitDatabase(database_);
        return database_;
    }

    struct StateOptions {
        bool offline = false;
        int32_t batch_limit = 0;
        bool forwarding = false;
        bool ssl = true;
        MobilePrivacyStatus privacy = MobilePrivacyStatus::OPT_IN;
        int64_t referrer_timeout = 0;
        bool empty_host = false;
    };

    std::shared_ptr<AnalyticsState> State(const StateOptions& options) const {
        auto state = std::make_shared<AnalyticsState>(std::map<std::string, std::shared_ptr<EventData>>{});
        state->SetHost(options.empty_host ? "" : "127.0.0.1:" + std::to_string(Server().Port()));
        state->SetRsids("suite1,suite2");
        state->SetOfflineEnabled(options.offline);
        state->SetBatchLimit(options.batch_limit);
        state->SetAnalyticsForwardingEnabled(options.forwarding);
        state->SetSsl(options.ssl);
        state->SetPrivacyStatus(options.privacy);
        state->SetReferrerTimeout(options.referrer_timeout);
        return state;
    }
    std::shared_ptr<AnalyticsState> State() const { return State(StateOptions()); }

    // The base URL of hits sent with the default state.
    std::string BaseUrl(bool forwarding = false) const {
        return Server().Url(std::string(kHitPathPrefix) + "suite1%2Csuite2/" + (forwarding ? "10" : "0") +
                            "/" + kVersion + "/s");
    }

    static int64_t Now() { return TimeUtils::GetUnixTimeInSeconds(); }

    void QueueReply(const TestHttpsServer::Reply& reply) { replies_->Queue(reply); }

    std::vector<std::string> PostedBodies() const {
        std::vector<std::string> bodies;
        for (const auto& request : Server().Requests()) {
            bodies.push_back(request.body);
        }
        return bodies;
    }

    // Waits until the worker has emptied the table.
    bool WaitForEmptyQueue() {
        return WaitFor([this] { return database_->GetTrackingQueueSize() == 0; });
    }

    std::vector<std::shared_ptr<Event>> AnalyticsResponses() const {
        std::vector<std::shared_ptr<Event>> responses;
        for (const auto& event : hub_->DispatchedEvents()) {
            if (event->GetName() == AnalyticsDispatcherAnalyticsResponseContent::ANALYTICS_RESPONSE_EVENT_NAME) {
                responses.push_back(event);
            }
        }
        return responses;
    }

    const std::string saved_version_ = AnalyticsVersionProvider::GetVersion();
    ScopedLogCapture log_{LoggingMode::VERBOSE_LOG};
    // Answers every hit; once none is queued, 200 with an empty body.
    const std::shared_ptr<ReplyScript> replies_ =
        std::make_shared<ReplyScript>(TestHttpsServer::Reply{200, {}, ""});
    std::shared_ptr<SwitchableSystemInfoService> system_info_ = std::make_shared<SwitchableSystemInfoService>();
    std::shared_ptr<FakePlatformServices> services_ = std::make_shared<FakePlatformServices>();
    std::shared_ptr<NetworkServiceInterface> network_;
    std::shared_ptr<FakeEventHub> hub_;
    std::shared_ptr<InternalModule> module_;
    std::shared_ptr<AnalyticsDispatcherAnalyticsResponseContent> dispatcher_;
    std::shared_ptr<AnalyticsProperties> properties_;
    std::shared_ptr<AnalyticsDatabaseHitSchema> schema_;
    std::shared_ptr<AnalyticsHitProcessor> processor_;
    std::shared_ptr<AnalyticsHitQueue> queue_;
    std::shared_ptr<AnalyticsHitDatabase> database_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

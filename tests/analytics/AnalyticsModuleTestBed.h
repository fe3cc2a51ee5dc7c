// Test bed of the analytics module on a working hub: real hub threads, the
// real SQLite file and "AnalyticsDataStorage" file in a temporary folder, the
// real network service posting to the local HTTPS server (hits under
// "/b/ss/", the identifier at "/id"), and small stand-in modules that publish
// the configuration, identity and lifecycle states as those modules would.
// A recorder module hears every unpaired event the hub dispatches. The folder,
// the server and the settings are its ServedFolder's: the hub is disposed,
// then the server stopped, then the folder removed.
//
// The process's time zone is UTC while a bed lives, so hit bodies are exact.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analytics/Analytics.h"
#include "analytics/AnalyticsConstants.h"
#include "analytics/AnalyticsProperties.h"
#include "analytics/AnalyticsPublicApi.h"
#include "analytics/AnalyticsState.h"
#include "analytics/AnalyticsVersionProvider.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/SharedStateMarkers.h"
#include "mobilecore/platformShim/DataStoreInterface.h"
#include "platform/os/PlatformSettings.h"
#include "platform/services/crypto/NativeCryptoService.h"
#include "platform/services/database/NativeDatabaseService.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "platform/services/localstorage/NativeLocalStorageService.h"
#include "platform/services/network/NativeNetworkService.h"
#include "support/FakePlatformServices.h"
#include "support/FakeSystemInfoService.h"
#include "support/RecordingModule.h"
#include "support/ScopedLogCapture.h"
#include "support/ServedFolder.h"
#include "support/TestHttpsServer.h"
#include "support/ThreadNamingSystemInfoService.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

namespace ModuleBedKeys = AnalyticsConstants::EventDataKeys;

// Sets TZ for the bed's life and restores it.
class ScopedUtcTimeZone {
public:
    ScopedUtcTimeZone() {
        const char* saved = std::getenv("TZ");
        had_ = saved != nullptr;
        saved_ = saved ? saved : "";
        setenv("TZ", "UTC", 1);
        tzset();
    }
    ~ScopedUtcTimeZone() {
        if (had_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool had_ = false;
    std::string saved_;
};

// A gate a server handler waits at (with a deadline) until the test opens it.
class ServerGate {
public:
    void Close() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = false;
    }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void Pass() {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = true;  // guarded by mutex_
};

// The module with a hook before each track and a way to run code as one of
// its tasks.
class ProbeAnalytics : public Analytics {
public:
    // Runs before each track; may throw. Set before registration.
    std::function<void(const std::shared_ptr<const EventData>&)> before_track;

    void Track(const std::shared_ptr<AnalyticsState>& state, const std::shared_ptr<const EventData>& data,
               int64_t timestamp) override {
        if (before_track) {
            before_track(data);
        }
        Analytics::Track(state, data, timestamp);
    }

    // Runs `body` as one of the module's tasks and waits for it.
    void RunTask(const std::function<void()>& body) {
        auto done = std::make_shared<Signal>();
        AddTaskToQueue("test task", [body, done] {
            body();
            done->Notify();
        });
        ASSERT_TRUE(done->WaitFor());
    }

    std::shared_ptr<AnalyticsProperties> Properties() { return properties_; }
};

class AnalyticsModuleTestBed : public ServedFolder {
public:
    static constexpr const char* kVersion = "OIP-1.0.0-1.0.0";
    static constexpr const char* kStoredAid = "0123456789ABCDEF-0123456789ABCDEF";

    AnalyticsModuleTestBed() {
        Server().SetHandler("/b/ss/*", [answers = answers_](const TestHttpsServer::Request&) {
            ++answers->hits_arrived;
            answers->hit_gate.Pass();
            return TestHttpsServer::Reply{200, {}, ""};
        });
        Server().SetHandler("/id", [answers = answers_](const TestHttpsServer::Request&) {
            std::lock_guard<std::mutex> lock(answers->mutex);
            return answers->id_reply;
        });
        Server().Start();
        PlatformSettings::SetExtraCaFile(Server().CaFile());
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
        services_->SetHitQueueRetryPause(std::chrono::milliseconds(50));
        PlatformSettings::SetPreferencesDirectory(Dir().File("preferences"));
        AnalyticsVersionProvider::SetVersion(kVersion);

        system_info_->SetCacheDir(Dir().Path());
        services_->SetSystemInfoService(system_info_);
        services_->SetDatabaseService(CreateNativeDatabaseService(system_info_));
        services_->SetNetworkService(CreateNativeNetworkService(system_info_));
        services_->SetLocalStorageService(CreateNativeLocalStorageService());
        services_->SetCryptoService(CreateNativeCryptoService());
        services_->SetJsonUtilityService(CreateNativeJsonUtilityService());
    }

    // The server stops and the folder goes after this (ServedFolder).
    ~AnalyticsModuleTestBed() {
        Stop();
        AnalyticsVersionProvider::SetVersion(saved_version_ == "unknown" ? "" : saved_version_);
    }

    FakePlatformServices& Services() { return *services_; }
    ServerGate& HitGate() { return answers_->hit_gate; }
    int HitsArrived() const { return answers_->hits_arrived.load(); }
    std::string Host() const { return "127.0.0.1:" + std::to_string(Server().Port()); }

    void SetIdReply(const TestHttpsServer::Reply& reply) {
        std::lock_guard<std::mutex> lock(answers_->mutex);
        answers_->id_reply = reply;
    }

    // The analytics data store, as the module sees it.
    std::shared_ptr<DataStoreInterface> Store() {
        return CreateNativeLocalStorageService()->GetDataStore(AnalyticsConstants::ANALYTICS_DATA_STORAGE);
    }

    void StoreAid(const std::string& aid = kStoredAid) {
        Store()->SetString(AnalyticsConstants::DataStoreKeys::AID_KEY, aid);
    }

    // Starts a hub with the stand-ins (identity only when `with_identity`) and
    // `module` (none when `register_analytics` is false), and boots it.
    void Start(std::shared_ptr<Analytics> module = nullptr, bool with_identity = true,
               bool register_analytics = true) {
        hub_ = EventHub::Create("AnalyticsTestHub", services_);
        configuration_ = std::make_shared<RecordingModule>(ModuleBedKeys::Configuration::SHARED_STATE_NAME);
        lifecycle_ = std::make_shared<RecordingModule>(ModuleBedKeys::Lifecycle::SHARED_STATE_NAME);
        recorder_ = std::make_shared<RecordingModule>("com.test.analytics.recorder");
        hub_->RegisterModule(configuration_);
        hub_->RegisterModule(lifecycle_);
        hub_->RegisterModule(recorder_);
        if (with_identity) {
            RegisterIdentity();
        }
        if (register_analytics) {
            module_ = module ? module : std::make_shared<Analytics>();
            hub_->RegisterModule(module_);
        }
        Signal booted;
        hub_->FinishModulesRegistration([&] { booted.Notify(); });
        ASSERT_TRUE(booted.WaitFor());
    }

    void RegisterIdentity() {
        identity_ = std::make_shared<RecordingModule>(ModuleBedKeys::Identity::SHARED_STATE_NAME);
        hub_->RegisterModule(identity_);
    }

    void Stop() {
        if (hub_) {
            EXPECT_TRUE(hub_->Dispose(std::chrono::milliseconds(15000)));
        }
        hub_.reset();
        module_.reset();
    }

    EventHub& Hub() { return *hub_; }
    std::shared_ptr<EventHub> HubPointer() { return hub_; }
    RecordingModule& Recorder() { return *recorder_; }

    // Configuration data with the local server, two report suites and `privacy`.
    std::shared_ptr<EventData> ConfigData(const std::string& privacy = "optedin") const {
        auto data = std::make_shared<EventData>();
        data->PutString(ModuleBedKeys::Configuration::ANALYTICS_SERVER, Host())
            .PutString(ModuleBedKeys::Configuration::ANALYTICS_REPORT_SUITES, "suite1,suite2")
            .PutString(ModuleBedKeys::Configuration::GLOBAL_PRIVACY, privacy);
        return data;
    }

    // Publishes the configuration state without its response: what the module
    // sees between the two.
    void PublishConfiguration(const std::shared_ptr<EventData>& data) {
        configuration_->CreateOrUpdateSharedState(data);
    }

    // Publishes the configuration state, then dispatches its response, as the
    // configuration module does.
    void Configure(const std::shared_ptr<EventData>& data) {
        PublishConfiguration(data);
        hub_->Dispatch(EventBuilder("Configuration Response", EventType::CONFIGURATION, EventSource::RESPONSE_CONTENT)
                           .SetData(data)
                           .Build());
    }
    void Configure(const std::string& privacy = "optedin") { Configure(ConfigData(privacy)); }

    void SetIdentity(const std::shared_ptr<EventData>& data = std::make_shared<EventData>()) {
        identity_->CreateOrUpdateSharedState(data);
    }
    void SetIdentityPending() { identity_->CreateOrUpdateSharedState(SHARED_STATE_PENDING); }

    // Makes the identity state pending for every event dispatched from now on
    // until ResolveIdentity with the version returned: the number of a marker
    // event, read once the recorder heard it.
    int32_t HoldIdentity() {
        hub_->Dispatch(EventBuilder("IdentityHoldMarker", EventType::CUSTOM, EventSource::NONE).Build());
        std::shared_ptr<Event> marker;
        EXPECT_TRUE(WaitFor([&] {
            const auto heard = Heard("IdentityHoldMarker");
            marker = heard.empty() ? nullptr : heard.front();
            return marker != nullptr;
        }));
        const int32_t version = marker ? marker->GetEventNumber() : 0;
        identity_->CreateSharedState(version, SHARED_STATE_PENDING);
        return version;
    }
    void ResolveIdentity(int32_t version, const std::shared_ptr<EventData>& data = std::make_shared<EventData>()) {
        identity_->UpdateSharedState(version, data);
    }

    void SetLifecycle(const std::map<std::string, std::string>& lifecycle_context_data) {
        auto data = std::make_shared<EventData>();
        data->PutStringMap(ModuleBedKeys::Lifecycle::LIFECYCLE_CONTEXT_DATA, lifecycle_context_data);
        lifecycle_->CreateOrUpdateSharedState(data);
    }

    // The core's track call.
    void Track(const std::shared_ptr<EventData>& data) {
        hub_->Dispatch(
            EventBuilder("AnalyticsTrack", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build());
    }
    void TrackAction(const std::string& action, const std::map<std::string, std::string>& context_data = {}) {
        auto data = std::make_shared<EventData>();
        data->PutString(ModuleBedKeys::Analytics::TRACK_ACTION, action)
            .PutStringMap(ModuleBedKeys::Analytics::CONTEXT_DATA, context_data);
        Track(data);
    }

    void Dispatch(const std::shared_ptr<Event>& event) { hub_->Dispatch(event); }

    std::shared_ptr<AnalyticsPublicApi> Api() { return AnalyticsPublicApi::Create(hub_, services_, kVersion); }

    // The answer a public-interface getter hands its callback; shared with the
    // callback, which may run after a failed wait.
    template <class T>
    struct Answer {
        std::mutex mutex;
        T value;
        bool answered = false;
        Signal signal;
        void Set(const T& answer) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                value = answer;
                answered = true;
            }
            signal.Notify();
        }
        T Get() {
            std::lock_guard<std::mutex> lock(mutex);
            return value;
        }
    };

    // The queue size as the public interface answers it; -1 without answer.
    int64_t QueueSize() {
        auto answer = std::make_shared<Answer<int64_t>>();
        answer->value = -1;
        Api()->GetQueueSize([answer](int64_t value) { answer->Set(value); });
        EXPECT_TRUE(answer->signal.WaitFor());
        return answer->Get();
    }

    // Asks for the identifier through the public interface.
    std::shared_ptr<Answer<std::string>> AskTrackingIdentifier() {
        auto answer = std::make_shared<Answer<std::string>>();
        answer->value = "<none>";
        Api()->GetTrackingIdentifier([answer](const std::string& value) { answer->Set(value); });
        return answer;
    }
    std::string TrackingIdentifier() {
        auto answer = AskTrackingIdentifier();
        EXPECT_TRUE(answer->signal.WaitFor());
        return answer->Get();
    }

    std::vector<std::string> PostedBodies() const {
        std::vector<std::string> bodies;
        for (const auto& request : Server().Requests()) {
            if (request.path.rfind("/b/ss/", 0) == 0) {
                bodies.push_back(request.body);
            }
        }
        return bodies;
    }
    std::vector<TestHttpsServer::Request> IdRequests() const {
        std::vector<TestHttpsServer::Request> found;
        for (const auto& request : Server().Requests()) {
            if (request.path == "/id") {
                found.push_back(request);
            }
        }
        return found;
    }
    bool WaitForBodies(size_t count) {
        return WaitFor([&] { return PostedBodies().size() >= count; });
    }

    // The unpaired events of that name the recorder heard.
    std::vector<std::shared_ptr<Event>> Heard(const std::string& name) const {
        std::vector<std::shared_ptr<Event>> found;
        for (const auto& heard : recorder_->HeardEvents()) {
            if (heard.event->GetName() == name) {
                found.push_back(heard.event);
            }
        }
        return found;
    }

    // The newest analytics shared state; empty while pending or absent.
    std::shared_ptr<EventData> PublishedState() {
        return recorder_->GetSharedEventState(ModuleBedKeys::Analytics::SHARED_STATE_NAME, nullptr);
    }

    // Waits until the newest analytics state exists and is not pending.
    std::shared_ptr<EventData> WaitForPublishedState() {
        std::shared_ptr<EventData> state;
        WaitFor([&] {
            state = PublishedState();
            return state != nullptr;
        });
        return state;
    }

    // The name the kit gave `thread`; empty when it named none.
    std::string ThreadName(std::thread::id thread) const {
        std::string name;
        for (const auto& naming : system_info_->Namings()) {
            if (naming.thread == thread) {
                name = naming.name;
            }
        }
        return name;
    }

    ScopedLogCapture& Log() { return log_; }
    // A file in the cache folder, where the hit database lies.
    std::string File(const std::string& name) const { return Dir().File(name); }
    // Where the database service looks for the database files (the bed's folder
    // unless set); before Start.
    void SetCacheDir(const std::string& path) { system_info_->SetCacheDir(path); }
    // `level` is "debug", "warning" or "error".
    bool Logged(const std::string& level, const std::string& message) const {
        return log_.Has({level, Analytics::LOG_PREFIX, message});
    }

private:
    const std::string saved_version_ = AnalyticsVersionProvider::GetVersion();
    ScopedUtcTimeZone utc_;
    ScopedLogCapture log_{LoggingMode::VERBOSE_LOG};
    // What the server's handlers use, held by them too: it lives as long as
    // the server may answer.
    struct ServerAnswers {
        ServerGate hit_gate;
        std::atomic<int> hits_arrived{0};
        std::mutex mutex;
        TestHttpsServer::Reply id_reply{404, {}, ""};  // guarded by mutex
    };
    const std::shared_ptr<ServerAnswers> answers_ = std::make_shared<ServerAnswers>();
    std::shared_ptr<ThreadNamingSystemInfoService> system_info_ = std::make_shared<ThreadNamingSystemInfoService>();
    std::shared_ptr<FakePlatformServices> services_ = std::make_shared<FakePlatformServices>();
    std::shared_ptr<EventHub> hub_;
    std::shared_ptr<RecordingModule> configuration_;
    std::shared_ptr<RecordingModule> identity_;
    std::shared_ptr<RecordingModule> lifecycle_;
    std::shared_ptr<RecordingModule> recorder_;
    std::shared_ptr<Analytics> module_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

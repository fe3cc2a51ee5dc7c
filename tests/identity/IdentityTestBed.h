// Test bed of the identity module: a real data store in a temporary folder and
// the real crypto service behind a FakeEventHub that the test drives; a restart
// is a second module over the same folder. ProbeIdentity is the module with a
// few recording hooks, and RecordingHitDatabase stands in for its request
// database.
//
// The module's fields are read only inside its own tasks (ProbeIdentity::Fields),
// and every Deliver waits until the tasks it queued have run.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <locale>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "identity/ConfigurationSharedStateIdentity.h"
#include "identity/Identity.h"
#include "identity/IdentityConstants.h"
#include "identity/IdentityHitDatabase.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/platformShim/DataStoreInterface.h"
#include "mobilecore/util/SdkError.h"
#include "platform/os/PlatformSettings.h"
#include "platform/services/crypto/NativeCryptoService.h"
#include "platform/services/database/NativeDatabaseService.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "platform/services/localstorage/NativeLocalStorageService.h"
#include "platform/services/network/NativeNetworkService.h"
#include "support/FakeEventHub.h"
#include "support/FakePlatformServices.h"
#include "support/FakeSystemInfoService.h"
#include "support/ModuleOnFakeHub.h"
#include "support/ScopedPlatformSettings.h"
#include "support/TempDir.h"
#include "support/TestHttpsServer.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

namespace IdKeys = IdentityConstants::EventDataKeys::Identity;
namespace IdStore = IdentityConstants::DataStoreKeys;

// Stands in for the request database: records what the module asks of it.
class RecordingHitDatabase : public IdentityHitDatabase {
public:
    bool Dispose(std::chrono::milliseconds) override { return true; }

    void Queue(const std::string& url, const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration,
               const std::shared_ptr<Event>& event) override {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back({url, event ? event->GetName() : std::string(),
                           configuration ? configuration->GetOrgId() : std::string()});
    }

    void UpdatePrivacyStatus(MobilePrivacyStatus status) override {
        std::lock_guard<std::mutex> lock(mutex_);
        statuses_.push_back(status);
    }

    std::vector<MobilePrivacyStatus> Statuses() {
        std::lock_guard<std::mutex> lock(mutex_);
        return statuses_;
    }

    // (url, event name, organisation of the configuration) per stored request.
    std::vector<std::tuple<std::string, std::string, std::string>> Queued() {
        std::lock_guard<std::mutex> lock(mutex_);
        return queued_;
    }

private:
    std::mutex mutex_;
    std::vector<MobilePrivacyStatus> statuses_;                              // guarded by mutex_
    std::vector<std::tuple<std::string, std::string, std::string>> queued_;  // guarded by mutex_
};

// A customer identifier as plain values, for comparisons.
using IdTuple = std::tuple<std::string, std::string, std::string, int>;  // origin, type, id, state

inline std::vector<IdTuple> IdTuples(const Identity::VisitorIdList& ids) {
    std::vector<IdTuple> tuples;
    for (const auto& id : ids) {
        tuples.emplace_back(id->id_origin, id->id_type, id->id, static_cast<int>(id->authentication_state));
    }
    return tuples;
}

// The module's fields, copied inside one of its tasks.
struct IdentityFields {
    std::string mid;
    std::string user_identifier;
    std::string advertising_identifier;
    std::string push_identifier;
    std::string blob;
    std::string location_hint;
    std::vector<IdTuple> customer_ids;
    int64_t ttl = 0;
    int64_t last_sync = 0;
    MobilePrivacyStatus privacy_status = MobilePrivacyStatus::OPT_IN;
    size_t queued_events = 0;
};

class ProbeIdentity : public Identity {
public:
    // Set before the module is registered; read by its tasks.
    std::shared_ptr<RecordingHitDatabase> recording_database;
    // Runs before each queued event is routed; may throw.
    std::function<void(const std::shared_ptr<Event>&)> before_route;
    bool opt_out_request_throws = false;

    bool ProcessIdentityEvent(
        const std::shared_ptr<Event>& event,
        const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            routed_.push_back(event ? event->GetName() : std::string());
        }
        if (before_route) {
            before_route(event);
        }
        return Identity::ProcessIdentityEvent(event, configuration);
    }

    std::string BuildUrlString(
        const VisitorIdList& customer_ids, const StringMap& data_providers,
        const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requested_ids_.push_back(IdTuples(customer_ids));
            requested_providers_.push_back(data_providers);
        }
        return Identity::BuildUrlString(customer_ids, data_providers, configuration);
    }

    void SendOptOutHit(const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++opt_out_requests_;
        }
        if (opt_out_request_throws) {
            throw SdkError("general.invalid_argument", "Invalid url", QRM_CURRENT_DEBUG_INFO());
        }
        Identity::SendOptOutHit(configuration);
    }

    // Names of the events routed from the queue, in order.
    std::vector<std::string> Routed() {
        std::lock_guard<std::mutex> lock(mutex_);
        return routed_;
    }
    // The customer identifiers of each request built, in order.
    std::vector<std::vector<IdTuple>> RequestedIds() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requested_ids_;
    }
    std::vector<StringMap> RequestedProviders() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requested_providers_;
    }
    int OptOutRequests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return opt_out_requests_;
    }

    // Runs `body` as one of the module's tasks and waits for it.
    void RunTask(const std::function<void()>& body) {
        Signal done;
        AddTaskToQueue("test task", [&] {
            body();
            done.Notify();
        });
        ASSERT_TRUE(done.WaitFor());
    }

    // Sets the fields a request is built from, inside one of the module's tasks.
    void SetSyncFields(const std::string& mid, const std::string& blob, const std::string& location_hint,
                       int64_t ttl = IdentityConstants::Default::DEFAULT_TTL_VALUE, int64_t last_sync = 0) {
        RunTask([&] {
            mid_ = mid;
            blob_ = blob;
            location_hint_ = location_hint;
            ttl_ = ttl;
            last_sync_ = last_sync;
        });
    }

    void SetUserIdentifier(const std::string& user_identifier) {
        RunTask([&] { user_identifier_ = user_identifier; });
    }

    IdentityFields Fields() {
        IdentityFields fields;
        RunTask([&] {
            fields.mid = mid_;
            fields.user_identifier = user_identifier_;
            fields.advertising_identifier = advertising_identifier_;
            fields.push_identifier = push_identifier_;
            fields.blob = blob_;
            fields.location_hint = location_hint_;
            fields.customer_ids = IdTuples(customer_ids_);
            fields.ttl = ttl_;
            fields.last_sync = last_sync_;
            fields.privacy_status = privacy_status_;
            fields.queued_events = event_queue_.size();
        });
        return fields;
    }

protected:
    void OnRegistered() override {
        Identity::OnRegistered();
        if (recording_database) {
            hit_database_ = recording_database;
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::string> routed_;                  // guarded by mutex_
    std::vector<std::vector<IdTuple>> requested_ids_;  // guarded by mutex_
    std::vector<StringMap> requested_providers_;       // guarded by mutex_
    int opt_out_requests_ = 0;                         // guarded by mutex_
};

// Configuration data of text values, as the configuration module publishes it.
inline std::shared_ptr<EventData> ConfigData(const std::map<std::string, std::string>& values) {
    return std::make_shared<EventData>(values);
}

inline std::shared_ptr<Event> IdentityRequest(
    const std::shared_ptr<EventData>& data = std::make_shared<EventData>(),
    const std::string& name = "IdentityRequestIdentity") {
    return EventBuilder(name, EventType::IDENTITY, EventSource::REQUEST_IDENTITY).SetData(data).Build();
}

// A sync request as the public interface sends it.
inline std::shared_ptr<Event> SyncRequest(const std::map<std::string, std::string>& identifiers,
                                          int32_t state = 0) {
    auto data = std::make_shared<EventData>();
    data->PutStringMap(IdKeys::IDENTIFIERS, identifiers)
        .PutInteger(IdKeys::AUTHENTICATION_STATE, state)
        .PutBoolean(IdKeys::FORCE_SYNC, false)
        .PutBoolean(IdKeys::IS_SYNC_EVENT, true);
    return IdentityRequest(data);
}

// The core's advertising- or push-identifier call.
inline std::shared_ptr<Event> GenericIdentityRequest(const std::string& name, const std::string& key,
                                                     const std::string& value) {
    auto data = std::make_shared<EventData>();
    data->PutString(key, value);
    return EventBuilder(name, EventType::GENERIC_IDENTITY, EventSource::REQUEST_CONTENT)
        .SetData(data)
        .Build();
}

// A system-information service over a test's cache folder that reports a
// connected network and the locale it is given.
class LocaleSystemInfoService : public FakeSystemInfoService {
public:
    explicit LocaleSystemInfoService(const std::locale& locale) : locale_(locale) {}
    std::locale GetActiveLocale() const override { return locale_; }

private:
    const std::locale locale_;
};

class IdentityTestBed {
public:
    static constexpr const char* kConfigurationState = "com.quorvane.module.configuration";

    // Over a temporary folder of its own, removed when the bed goes.
    IdentityTestBed() : own_folder_(std::make_unique<TempDir>()), folder_(own_folder_->Path()) { SetUp(); }
    // Over `folder` (made when missing), which outlives the bed: a test whose
    // server outlives the bed removes it only once the server has stopped
    // (ServedFolder).
    explicit IdentityTestBed(std::string folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        SetUp();
    }
    ~IdentityTestBed() { Stop(); }

    FakePlatformServices& Services() { return *services_; }

    // Gives the module what its request queue needs: a system-information
    // service over the test's cache folder reporting `locale`, the real SQLite
    // database, JSON and network services, HTTPS to `server` trusted through
    // the extra-CA setting, and a retry pause of `retry_pause`. Call before Start.
    void AddRequestServices(const TestHttpsServer& server, const std::locale& locale = std::locale::classic(),
                            std::chrono::milliseconds retry_pause = std::chrono::milliseconds(50)) {
        std::filesystem::create_directories(File("cache"));
        PlatformSettings::SetExtraCaFile(server.CaFile());
        PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
        services_->SetHitQueueRetryPause(retry_pause);
        auto system_info = std::make_shared<LocaleSystemInfoService>(locale);
        system_info->SetCacheDir(File("cache"));
        services_->SetSystemInfoService(system_info);
        services_->SetDatabaseService(CreateNativeDatabaseService(system_info));
        services_->SetJsonUtilityService(CreateNativeJsonUtilityService());
        services_->SetNetworkService(CreateNativeNetworkService(system_info));
    }

    // The request database file of the module.
    std::string DatabaseFile() { return File("cache/QLXMobileIdentity.sqlite"); }

    // A new hub and module over the same folder; `prepare` sets the probe's
    // hooks before registration.
    std::shared_ptr<ProbeIdentity> Start(const std::function<void(ProbeIdentity&)>& prepare = nullptr) {
        return run_.Start(services_, prepare);
    }

    void Stop() { run_.Stop(); }

    std::shared_ptr<ProbeIdentity> Restart(const std::function<void(ProbeIdentity&)>& prepare = nullptr) {
        Stop();
        return Start(prepare);
    }

    FakeEventHub& Hub() { return run_.Hub(); }

    // Delivers the event (numbering it) and waits for the tasks it queued.
    std::shared_ptr<Event> Deliver(const std::shared_ptr<Event>& event) {
        run_.Deliver(event);
        return event;
    }

    void Boot() { Deliver(EventBuilder("EventHub", EventType::HUB, EventSource::BOOTED).Build()); }

    // Publishes the configuration state, as the configuration module does
    // before it dispatches its response.
    void SetConfiguration(const std::shared_ptr<EventData>& data) {
        run_.Hub().SetSharedState(kConfigurationState, data);
    }

    // Publishes `data` and delivers the configuration response carrying it.
    std::shared_ptr<Event> Configure(const std::map<std::string, std::string>& values) {
        auto data = ConfigData(values);
        SetConfiguration(data);
        return Deliver(EventBuilder("Configuration Response Event", EventType::CONFIGURATION,
                                    EventSource::RESPONSE_CONTENT)
                           .SetData(data)
                           .Build());
    }

    std::shared_ptr<Event> StateChange(const std::string& owner) {
        auto data = std::make_shared<EventData>();
        data->PutString("stateowner", owner);
        return Deliver(EventBuilder("STATE_CHANGE_EVENT", EventType::HUB, EventSource::SHARED_STATE)
                           .SetData(data)
                           .Build());
    }

    std::shared_ptr<Event> AnalyticsResponse(const std::string& aid) {
        auto data = std::make_shared<EventData>();
        data->PutString("aid", aid);
        return Deliver(
            EventBuilder("AnalyticsIdentityResponse", EventType::ANALYTICS, EventSource::RESPONSE_IDENTITY)
                .SetData(data)
                .Build());
    }

    // The events the module dispatched, or those of one name.
    std::vector<std::shared_ptr<Event>> Dispatched(const std::string& name = std::string()) {
        std::vector<std::shared_ptr<Event>> found;
        for (const auto& event : run_.Hub().DispatchedEvents()) {
            if (name.empty() || event->GetName() == name) {
                found.push_back(event);
            }
        }
        return found;
    }

    // The identity shared states the module published, in order.
    std::vector<FakeEventHub::SharedStateCall> Published() { return run_.Hub().SharedStateCalls(); }

    // The module's data store, read and written as the module sees it.
    std::shared_ptr<DataStoreInterface> Store() {
        return CreateNativeLocalStorageService()->GetDataStore(Identity::IDENTITY_PROPERTIES_DATA_STORE_NAME);
    }

private:
    void SetUp() {
        PlatformSettings::SetPreferencesDirectory(File("preferences"));
        PlatformSettings::SetCacheDirectory(File("cache"));
        services_->SetLocalStorageService(CreateNativeLocalStorageService());
        services_->SetCryptoService(CreateNativeCryptoService());
    }

    std::string File(const std::string& name) const { return folder_ + "/" + name; }

    const std::unique_ptr<TempDir> own_folder_;  // none when the folder was given
    const std::string folder_;
    ScopedPlatformSettings settings_;
    const std::shared_ptr<FakePlatformServices> services_ = std::make_shared<FakePlatformServices>();
    ModuleOnFakeHub<ProbeIdentity> run_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

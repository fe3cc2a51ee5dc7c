// A real hub with the configuration module (observed through a subclass that
// records every shared-state call and every request it hears) and a module
// that records every event, over the fakes of tests/support, the doubles of
// ConfigurationTestDoubles.h and the real JSON service. The hub is made in
// SetUp but not started: a test boots it when it wants the boot event.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mobilecore/configuration/Configuration.h"
#include "mobilecore/configuration/ConfigurationHost.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/SharedStateMarkers.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/configuration/ConfigurationTestDoubles.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "support/FakeLocalStorageService.h"
#include "support/FakePlatformServices.h"
#include "support/RecordingModule.h"
#include "support/ScopedLogCapture.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

// Each override forwards to Configuration, so the real behaviour stays in place. State calls are
// recorded after the base call and events before it: a recorded state call has completed, while a
// recorded event may still be in handling.
class ObservedConfiguration : public Configuration {
public:
    struct StateCall {
        std::string operation;  // "Create" or "Update"
        int32_t version;
        // The pointer exactly as passed, not a copy, so a marker such as SHARED_STATE_PREV can
        // still be recognised by comparing pointers.
        std::shared_ptr<EventData> data;
    };

    void CreateSharedState(int32_t version, const std::shared_ptr<EventData>& data) override {
        // The base runs first. If it throws, nothing is recorded, and a test that finds the record
        // knows that the base call has returned.
        Configuration::CreateSharedState(version, data);
        Record(StateCall{"Create", version, data});
    }
    void UpdateSharedState(int32_t version, const std::shared_ptr<EventData>& data) override {
        Configuration::UpdateSharedState(version, data);
        Record(StateCall{"Update", version, data});
    }
    void HandleConfigurationEvent(const std::shared_ptr<Event>& event) override {
        // Recorded before the base handles the event, so an event shows up here even if its
        // handling throws or takes long.
        Hear(event);
        Configuration::HandleConfigurationEvent(event);
    }
    void HandleBootEvent(const std::shared_ptr<Event>& event) override {
        Hear(event);
        Configuration::HandleBootEvent(event);
    }

    // Returns a copy made under the lock, so a caller can loop over it while further calls are
    // being recorded.
    std::vector<StateCall> Calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    std::vector<std::shared_ptr<Event>> Heard() {
        std::lock_guard<std::mutex> lock(mutex_);
        return heard_;
    }

private:
    void Record(const StateCall& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }
    void Hear(const std::shared_ptr<Event>& event) {
        std::lock_guard<std::mutex> lock(mutex_);
        heard_.push_back(event);
    }

    // Held just for one append or one copy, never across a call into Configuration. The mutex is
    // not recursive, so holding it there would deadlock as soon as the base called another
    // recording override.
    std::mutex mutex_;
    std::vector<StateCall> calls_;               // guarded by mutex_
    std::vector<std::shared_ptr<Event>> heard_;  // guarded by mutex_
};

class ConfigurationHarness : public ::testing::Test {
protected:
    static constexpr const char* kHost = "config.test";
    static constexpr const char* kStateName = "com.quorvane.module.configuration";

    // The host and the services are in place before MakeHub hands services_ to the hub, so the
    // module never meets a half-equipped set.
    void SetUp() override {
        ConfigurationHost::Set(kHost);
        services_->SetJsonUtilityService(json_);
        services_->SetLocalStorageService(storage_);
        services_->SetRemoteFileManagerService(remote_files_);
        services_->SetSystemInfoService(system_info_);
        services_->SetFileSystemService(std::make_shared<ReadingFileSystemService>());
        MakeHub();
    }

    // The hub goes first, so that the module is not still running when the host, which is set
    // through static calls and outlasts the fixture, is reset for the next test.
    void TearDown() override {
        DisposeHub();
        ConfigurationHost::Reset();
    }

    // A test can call this again after DisposeHub to imitate a restart: the services and their
    // stored data are fixture members and carry over, while module_ and observer_ are replaced and
    // begin with empty records.
    void MakeHub() {
        hub_ = EventHub::Create("ConfigurationHub", services_);
        module_ = std::make_shared<ObservedConfiguration>();
        hub_->RegisterModule(module_);
        observer_ = std::make_shared<RecordingModule>("com.test.observer");
        hub_->RegisterModule(observer_);
    }

    // Clearing hub_ makes a second call do nothing, so a test may dispose of the hub itself and
    // TearDown still works.
    void DisposeHub() {
        if (hub_) {
            EXPECT_TRUE(hub_->Dispose(std::chrono::milliseconds(5000)));
            hub_.reset();
        }
    }

    static std::string Url(const std::string& app_id) { return std::string("https://") + kHost + "/" + app_id + ".json"; }

    std::shared_ptr<DataStoreInterface> Store() { return storage_->GetDataStore("QuorvaneMobile_ConfigState"); }

    static std::shared_ptr<Event> Request(const std::string& name, const std::shared_ptr<EventData>& data) {
        return EventBuilder(name, EventType::CONFIGURATION, EventSource::REQUEST_CONTENT).SetData(data).Build();
    }
    static std::shared_ptr<Event> ConfigureRequest(const std::string& app_id) {
        auto data = std::make_shared<EventData>();
        data->PutString("config.appId", app_id);
        return Request("Configure with AppId", data);
    }
    static std::shared_ptr<Event> UpdateRequest(const std::map<std::string, std::string>& values) {
        auto data = std::make_shared<EventData>();
        data->PutStringMap("config.update", values);
        return Request("Configuration Update", data);
    }

    // Dispatches the request and waits until the module heard it; its number.
    int32_t Send(const std::shared_ptr<Event>& event) {
        hub_->Dispatch(event);
        // The wait ends when handling begins, not when it is finished; use Settled or GetData to
        // wait for the effects. A timeout fails the test but does not stop it, so the number is
        // still returned.
        EXPECT_TRUE(WaitFor([&] { return Heard(event); })) << event->GetName();
        return event->GetEventNumber();
    }

    bool Heard(const std::shared_ptr<Event>& event) {
        for (const auto& heard : module_->Heard()) {
            // Compares pointers, so two requests with equal names and data are told apart.
            if (heard == event) {
                return true;
            }
        }
        return false;
    }

    // Starts the hub and returns the boot event once the module heard it.
    std::shared_ptr<Event> Boot() {
        hub_->FinishModulesRegistration([] {});
        std::shared_ptr<Event> boot;
        EXPECT_TRUE(WaitFor([&] {
            for (const auto& heard : module_->Heard()) {
                // There is no early exit, so the last boot event recorded wins. If none arrives in
                // time, the test fails and the caller gets null.
                if (heard->GetEventSource() == EventSource::BOOTED) {
                    boot = heard;
                }
            }
            return boot != nullptr;
        }));
        return boot;
    }

    // The data with which the version was settled (SHARED_STATE_PREV for a
    // roll-back); fails the test when it is not settled in time.
    std::shared_ptr<EventData> Settled(int32_t version) {
        std::shared_ptr<EventData> data;
        const bool settled = WaitFor([&] {
            for (const auto& call : module_->Calls()) {
                // Only an update counts as settling. With Create(5, pending) followed by Update(5,
                // data), the create is passed over and the data of the first update for 5 is
                // returned. A version that is created with its final data and never updated times
                // out here.
                if (call.operation == "Update" && call.version == version) {
                    data = call.data;
                    return true;
                }
            }
            return false;
        });
        EXPECT_TRUE(settled) << "version " << version << " was not settled";
        return data;
    }

    // How often the version was settled, read after everything in flight.
    int SettleCount(int32_t version) {
        // Takes one snapshot without waiting, so the caller must first let the work finish, for
        // instance through a GetData round trip; otherwise a late second update goes uncounted.
        int count = 0;
        for (const auto& call : module_->Calls()) {
            // The conditional operator binds more loosely than &&, so the whole test selects the 1
            // or 0 that is added.
            count += call.operation == "Update" && call.version == version ? 1 : 0;
        }
        return count;
    }

    // The get-data answer: the current configuration with the overrides.
    std::shared_ptr<const EventData> GetData() {
        auto data = std::make_shared<EventData>();
        data->PutBoolean("config.getData", true);
        const auto request = Request("PrivacyStatusRequest", data);
        // Guards answer, which the listener writes and this method reads.
        std::mutex mutex;
        std::shared_ptr<Event> answer;
        Signal answered;
        // Registered before the dispatch, since an answer sent before the listener exists would be
        // missed. The pair ID ties the listener to this one request.
        hub_->RegisterOneTimeListener(request->GetResponsePairID(), [&](const std::shared_ptr<Event>& response) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                answer = response;
            }
            // Notified after the inner block has released the lock, so the woken waiter does not
            // run straight into it.
            answered.Notify();
        });
        hub_->Dispatch(request);
        EXPECT_TRUE(answered.WaitFor());
        std::lock_guard<std::mutex> lock(mutex);
        // Null when no answer came in time; the expectation above has then already failed the
        // test.
        return answer ? answer->GetData() : nullptr;
    }

    // The change broadcasts heard so far (each once, through the wildcard listener).
    std::vector<std::shared_ptr<Event>> Broadcasts() {
        std::vector<std::shared_ptr<Event>> broadcasts;
        for (const auto& heard : observer_->HeardEvents()) {
            // An event of this name that carries a pair ID answers one particular request, so it
            // is not counted as a broadcast. Keeping to the wildcard listener avoids counting an
            // event again for another listener that heard it.
            if (heard.listener == "wildcard" && heard.event->GetName() == "Configuration Response Event" &&
                heard.event->GetPairID().empty()) {
                broadcasts.push_back(heard.event);
            }
        }
        return broadcasts;
    }

    std::vector<std::shared_ptr<Event>> HeardNamed(const std::string& name) {
        return observer_->HeardByWildcard(name);
    }

    // The configuration as of the event, as another module reads it.
    std::shared_ptr<EventData> StateAsOf(const std::shared_ptr<Event>& event) {
        return hub_->GetSharedEventState(kStateName, event, nullptr);
    }

    std::map<std::string, std::string> TextsOf(const std::shared_ptr<const EventData>& data) {
        std::map<std::string, std::string> map;
        // Null and the roll-back marker both give an empty map. The marker is recognised by its
        // address and stands for no data of its own, so it is ruled out before the entries are
        // read.
        if (data && data != SHARED_STATE_PREV) {
            for (const auto& entry : data->AsMapCopy()) {
                std::string text;
                // The condition fills text before either branch is evaluated. Values that do not
                // convert to a string fall back to ToString, so that a test can compare a whole
                // configuration of mixed types as one map of strings.
                map[entry.first] = entry.second->ConvertToString(text) ? text : entry.second->ToString();
            }
        }
        return map;
    }

    // Declared first, therefore built before the other members and destroyed after them: lines
    // logged while those are set up or torn down are captured too.
    ScopedLogCapture log_;
    std::shared_ptr<JsonUtilityServiceInterface> json_ = CreateNativeJsonUtilityService();
    std::shared_ptr<FakePlatformServices> services_ = std::make_shared<FakePlatformServices>();
    std::shared_ptr<FakeLocalStorageService> storage_ = std::make_shared<FakeLocalStorageService>();
    std::shared_ptr<MemoryRemoteFileManager> remote_files_ = std::make_shared<MemoryRemoteFileManager>();
    std::shared_ptr<ManifestSystemInfoService> system_info_ = std::make_shared<ManifestSystemInfoService>();
    std::shared_ptr<EventHub> hub_;
    // The fixture shares ownership of the module and the observer, so their records can still be
    // read after DisposeHub.
    std::shared_ptr<ObservedConfiguration> module_;
    std::shared_ptr<RecordingModule> observer_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

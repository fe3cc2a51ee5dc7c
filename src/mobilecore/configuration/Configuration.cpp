// The module's skeleton: registration, request routing on the hub threads,
// the shared-state protocol of every configuration change, the settling of
// configuration tasks, the get-data answer, and the end of a rules download
// in flight when the hub's disposal begins.
#include "mobilecore/configuration/Configuration.h"

#include "mobilecore/configuration/ConfigurationConstants.h"
#include "mobilecore/configuration/ConfigurationData.h"
#include "mobilecore/configuration/ConfigurationDispatchers.h"
#include "mobilecore/configuration/ConfigurationDownloader.h"
#include "mobilecore/configuration/ConfigurationListeners.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/SharedStateMarkers.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

using ConfigurationRequestKeys = ConfigurationConstants::EventDataKeys::Configuration;

const char* const Configuration::LOG_PREFIX = "com.quorvane.module.configuration";
const char* const Configuration::CONFIGURATION_URL_BASE = "https://%s/%s.json";
const char* const Configuration::CONFIG_BUNDLED_FILE_NAME = "QLXMobileConfig.json";
const char* const Configuration::CONFIG_MANIFEST_APPID_KEY = "QLXMobileAppID";
const char* const Configuration::DATASTORE_KEY = "QuorvaneMobile_ConfigState";
const char* const Configuration::PERSISTED_APPID = "config.appID";
const char* const Configuration::PERSISTED_OVERRIDDEN_CONFIG = "config.overridden.map";
const char* const Configuration::CACHE_FOLDER = "config";

Configuration::Configuration() : Configuration(ConfigurationRequestKeys::SHARED_STATE_NAME) {}

Configuration::Configuration(const std::string& module_name) : InternalModule(module_name) {}

Configuration::~Configuration() = default;

std::string Configuration::GetSharedStateName() { return ConfigurationRequestKeys::SHARED_STATE_NAME; }

void Configuration::OnHubDisposing() {
    {
        std::lock_guard<std::mutex> lock(rules_download_mutex_);
        if (rules_download_) {
            rules_download_->Cancel();
        }
    }
    // The configure events the module sent itself may never be processed now
    // (events are refused once the modules unregister, and tasks not run by
    // then are dropped), and the one in progress may be a download that
    // outlasts the disposal: the requests held for them are answered now,
    // with the configuration in force, while the hub still delivers answers.
    // None is held from here on (ProcessPublishConfigurationEvent).
    std::deque<std::shared_ptr<Event>> held;
    {
        std::lock_guard<std::mutex> lock(get_data_mutex_);
        held.swap(held_get_data_requests_);
    }
    // Outside any task: a failure is named after the task that held the request.
    AnswerHeldGetDataRequests(held, "ProcessPublishConfigurationEvent");
}

std::shared_ptr<Cancellation> Configuration::BeginRulesDownload() {
    auto cancellation = std::make_shared<Cancellation>();
    std::lock_guard<std::mutex> lock(rules_download_mutex_);
    rules_download_ = cancellation;
    // Read after the download is in place: a disposal that began before this
    // either found it and cancelled it, or is seen here.
    if (IsHubDisposing()) {
        cancellation->Cancel();
    }
    return cancellation;
}

void Configuration::EndRulesDownload() {
    std::lock_guard<std::mutex> lock(rules_download_mutex_);
    rules_download_.reset();
}

void Configuration::OnRegistered() {
    RegisterListener<ConfigurationListenerRequestContent>(EventType::CONFIGURATION, EventSource::REQUEST_CONTENT);
    RegisterListener<ConfigurationListenerLifecycleResponseContent>(EventType::LIFECYCLE,
                                                                    EventSource::RESPONSE_CONTENT);
    RegisterListener<ConfigurationListenerBootEvent>(EventType::HUB, EventSource::BOOTED);
    RegisterListener<ConfigurationListenerHubSharedState>(EventType::HUB, EventSource::SHARED_STATE);
    RegisterListener<ConfigurationListenerRequestIdentity>(EventType::CONFIGURATION, EventSource::REQUEST_IDENTITY);
    request_dispatcher_ = CreateDispatcher<ConfigurationDispatcherConfigurationRequestContent>();
    response_dispatcher_ = CreateDispatcher<ConfigurationDispatcherConfigurationResponseContent>();
    identity_dispatcher_ = CreateDispatcher<ConfigurationDispatcherConfigurationResponseIdentity>();
}

void Configuration::HandleConfigurationEvent(const std::shared_ptr<Event>& event) {
    if (!event || event->GetData()->IsEmpty()) {
        return;
    }
    const auto& data = event->GetData();
    // The first key present decides, whatever its value's kind.
    if (data->ContainsKey(ConfigurationRequestKeys::CONFIGURATION_REQUEST_CONTENT_JSON_APP_ID)) {
        QueueSettlingTask("ProcessConfigureWithAppIdEvent", event, &Configuration::ProcessConfigureWithAppIdEvent);
    } else if (data->ContainsKey(ConfigurationRequestKeys::CONFIGURATION_REQUEST_CONTENT_JSON_FILE_PATH)) {
        QueueSettlingTask("ProcessConfigWithFilePathEvent", event, &Configuration::ProcessConfigWithFilePathEvent);
    } else if (data->ContainsKey(ConfigurationRequestKeys::CONFIGURATION_REQUEST_CONTENT_UPDATE_CONFIG)) {
        QueueSettlingTask("ProcessUpdateConfigEvent", event, &Configuration::ProcessUpdateConfigEvent);
    } else if (data->ContainsKey(ConfigurationRequestKeys::CONFIGURATION_REQUEST_CONTENT_RETRIEVE_CONFIG)) {
        const auto self = ObjectToSharedPtr<Configuration>(*this);
        AddTaskToQueue("ProcessPublishConfigurationEvent",
                       [self, event] { self->ProcessPublishConfigurationEvent(event); });
    }
}

void Configuration::HandleLifeCycleEvent() {
    const auto self = ObjectToSharedPtr<Configuration>(*this);
    AddTaskToQueue("LifeCycleEvent", [self] {
        const std::string app_id = self->GetValidAppID();
        if (!app_id.empty()) {
            self->DispatchOwnConfigureEvent(app_id);
        }
    });
}

void Configuration::HandleBootEvent(const std::shared_ptr<Event>& event) {
    if (event) {
        QueueSettlingTask("BootEvent", event, &Configuration::ProcessBootConfigEvent);
    }
}

void Configuration::QueueSettlingTask(const std::string& task_name, const std::shared_ptr<Event>& event,
                                      ProcessOperation operation) {
    // The pending version exists before the hub goes on to the next event.
    CreatePendingSharedState(event->GetEventNumber());
    const auto self = ObjectToSharedPtr<Configuration>(*this);
    AddTaskToQueue(task_name, [self, task_name, event, operation] { self->RunSettlingTask(task_name, event, operation); });
}

void Configuration::RunSettlingTask(const std::string& task_name, const std::shared_ptr<Event>& event,
                                    ProcessOperation operation) {
    version_settled_ = false;
    TryCatch([&] { (this->*operation)(event); },
             [&](SdkError& error) {
                 // The code only at error level: messages may quote configuration text.
                 Log::Error(LOG_PREFIX, "Task \"%s\" failed with %s", task_name, error.GetCode());
                 Log::Debug(LOG_PREFIX, "Task \"%s\" failed: %s", task_name,
                            error.ToLogText());
                 if (!version_settled_) {
                     // Waiting modules must never see this version pending for ever.
                     TrySwallow([&] { UpdateSharedStateToPreviousConfig(event->GetEventNumber()); });
                 }
             });
    if (operation == &Configuration::ProcessConfigureWithAppIdEvent &&
        event->GetData()->OptBoolean(ConfigurationRequestKeys::CONFIGURATION_REQUEST_CONTENT_IS_INTERNAL_EVENT,
                                     false)) {
        EndOwnConfigureEvent(task_name);
    }
}

void Configuration::DispatchOwnConfigureEvent(const std::string& app_id) {
    if (!request_dispatcher_) {
        return;
    }
    request_dispatcher_->DispatchInternalConfigureWithAppIdEvent(app_id);
    // Counted once it went out (this runs as a module task, so its own task
    // cannot run before).
    std::lock_guard<std::mutex> lock(get_data_mutex_);
    ++own_configure_events_awaited_;
}

void Configuration::EndOwnConfigureEvent(const std::string& task_name) {
    std::deque<std::shared_ptr<Event>> held;
    {
        std::lock_guard<std::mutex> lock(get_data_mutex_);
        // An event that only looks like the module's own (sent by another
        // module) was never counted.
        if (own_configure_events_awaited_ == 0) {
            return;
        }
        if (--own_configure_events_awaited_ > 0) {
            return;
        }
        held.swap(held_get_data_requests_);
    }
    AnswerHeldGetDataRequests(held, task_name);
}

void Configuration::AnswerHeldGetDataRequests(const std::deque<std::shared_ptr<Event>>& requests,
                                              const std::string& task_name) {
    for (const auto& request : requests) {
        TryCatch([&] { AnswerGetDataRequest(request); },
                 [&](SdkError& error) {
                     Log::Error(LOG_PREFIX, "Task \"%s\" failed with %s", task_name, error.GetCode());
                 });
    }
}

void Configuration::CreatePendingSharedState(int32_t event_number) {
    CreateSharedState(event_number, SHARED_STATE_PENDING);
    Log::Trace(LOG_PREFIX, "Shared state is created for event number %s with PENDING", event_number);
}

void Configuration::UpdateSharedStateToPreviousConfig(int32_t event_number) {
    UpdateSharedState(event_number, SHARED_STATE_PREV);
    version_settled_ = true;
    Log::Trace(LOG_PREFIX, "Shared state is updated for event number %s with PREV", event_number);
}

void Configuration::ChangeConfiguration(const std::shared_ptr<Event>& event, const std::shared_ptr<EventData>& data,
                                        bool update_shared_state) {
    const int32_t event_number = event->GetEventNumber();
    if (update_shared_state) {
        UpdateSharedState(event_number, data);
        version_settled_ = true;
        Log::Trace(LOG_PREFIX, "Shared state is updated for event number %s with data \n %s", event_number,
                   data->ToString(ToStringOptions::Pretty()));
    } else {
        CreateSharedState(event_number, data);
        version_settled_ = true;
        Log::Trace(LOG_PREFIX, "Shared state is created for event number %s with data \n %s", event_number,
                   data->ToString(ToStringOptions::Pretty()));
    }
    configuration_published_ = true;
    DownloadRules(data);
    if (response_dispatcher_) {
        response_dispatcher_->DispatchConfigResponseWithEventData(data, event->GetPairID());
    }
}

void Configuration::ProcessPublishConfigurationEvent(const std::shared_ptr<Event>& event) {
    Log::Trace(LOG_PREFIX, "Processing publish configuration event");
    // The configuration for the identifier the module configures itself with
    // (at boot or a session start) is on its way: the request may have come
    // before its configure event, whose task then runs after this one. Once
    // the hub's disposal began nothing is held: that event may never come.
    // Read under the lock, after OnHubDisposing took the held requests or
    // before it does.
    {
        std::lock_guard<std::mutex> lock(get_data_mutex_);
        if (own_configure_events_awaited_ > 0 && !IsHubDisposing()) {
            Log::Trace(LOG_PREFIX, "Holding the request until the configuration for the app ID is processed");
            held_get_data_requests_.push_back(event);
            return;
        }
    }
    AnswerGetDataRequest(event);
}

void Configuration::AnswerGetDataRequest(const std::shared_ptr<Event>& event) {
    std::shared_ptr<JsonUtilityServiceInterface> json_service;
    if (!GetPlatformJsonUtilityService(json_service)) {
        Log::Debug(LOG_PREFIX, "Unable to publish current configuration, JSONUtilityService service not available");
    }
    const auto answer = std::make_shared<ConfigurationData>(json_service);
    {
        std::unique_lock<std::mutex> lock(configuration_mutex_);
        // Asked before the boot task loaded the overrides (a request made
        // before the hub started): load them now, so that a stored privacy
        // status is answered as stored.
        if (!overridden_configuration_) {
            RetrieveOverriddenConfigFromPersistence(lock);
        }
        answer->Put(current_configuration_);
        answer->Put(overridden_configuration_);
    }
    if (response_dispatcher_) {
        response_dispatcher_->DispatchConfigResponseWithEventData(answer->GetEventData(),
                                                                  event->GetResponsePairID());
    }
}

}  // namespace QuorvaneRarodezirMobile

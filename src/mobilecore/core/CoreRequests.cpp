// The Core's request interface: each public call becomes one request event on
// the hub; the answered ones wait for their response through a one-time
// listener; the pass-through operations serve the extension interface.
#include <chrono>
#include <string>
#include <utility>

#include "mobilecore/core/Core.h"
#include "mobilecore/core/CoreConstants.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/externalModule/ExternalModuleInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/TimeUtils.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace CoreRequestText {

const char* const LOG_TAG = "Core";
const char* const DISPATCH_FAILED = "Failed to dispatch event: %s";

}  // namespace CoreRequestText

namespace {

using CoreKeys = CoreConstants::EventDataKeys;

// Builds the event at once on the calling thread, so the data must be complete by now.
// TrackDeferred goes without this helper because its data does not exist yet at call time.
std::shared_ptr<Event> MakeCoreRequest(const std::string& name, const std::shared_ptr<EventType>& type,
                                       const std::shared_ptr<EventSource>& source,
                                       const std::shared_ptr<EventData>& data) {
    return EventBuilder(name, type, source).SetData(data).Build();
}

// The error handler of the pass-through operations.
std::function<void(SdkError&)> CoreDispatchFailed(const Core::ErrorCallback& error_callback) {
    // Holds its own copy of the callback, so the handler does not depend on the caller's
    // reference. The error is logged first and then passed by reference, so the log line is
    // written whatever the callback does with it.
    return [error_callback](SdkError& error) {
        Log::Debug(CoreRequestText::LOG_TAG, CoreRequestText::DISPATCH_FAILED,
                   error.ToString(ToStringOptions::Pretty()));
        if (error_callback) {
            error_callback(error);
        }
    };
}

}  // namespace

void Core::ConfigureWithAppId(const std::string& app_id) {
    // An empty identifier is dropped here with a warning, so no event reaches the hub and the
    // current configuration stays as it is.
    if (app_id.empty()) {
        Log::Warning(CoreRequestText::LOG_TAG, "ConfigureWithAppId unable to configure with empty app_id.");
        return;
    }
    auto data = std::make_shared<EventData>();
    data->PutString(CoreKeys::Configuration::CONFIGURATION_REQUEST_CONTENT_JSON_APP_ID, app_id);
    event_hub->Dispatch(
            MakeCoreRequest("Configure with AppId", EventType::CONFIGURATION, EventSource::REQUEST_CONTENT, data));
}

void Core::ConfigureWithFileInPath(const std::string& file_path) {
    // Same guard as for the app identifier. Only emptiness is tested; whether the file exists is
    // not checked at this point.
    if (file_path.empty()) {
        Log::Warning(CoreRequestText::LOG_TAG, "ConfigureWithFilePath unable to configure with empty file_path.");
        return;
    }
    auto data = std::make_shared<EventData>();
    data->PutString(CoreKeys::Configuration::CONFIGURATION_REQUEST_CONTENT_JSON_FILE_PATH, file_path);
    event_hub->Dispatch(
            MakeCoreRequest("Configure with FilePath", EventType::CONFIGURATION, EventSource::REQUEST_CONTENT, data));
}

void Core::UpdateConfiguration(const std::map<std::string, std::shared_ptr<Variant>>& configuration) {
    auto data = std::make_shared<EventData>();
    // The whole map is nested under one key, which keeps the caller's own keys apart from the
    // request's keys. An empty map is dispatched as well.
    data->PutVariantMap(CoreKeys::Configuration::CONFIGURATION_REQUEST_CONTENT_UPDATE_CONFIG, configuration);
    event_hub->Dispatch(
            MakeCoreRequest("Configuration Update", EventType::CONFIGURATION, EventSource::REQUEST_CONTENT, data));
}

// A privacy change is an ordinary configuration update with one entry. For OPT_OUT the event data
// becomes {"config.update": {"global.privacy": "optedout"}}.
void Core::SetPrivacyStatus(MobilePrivacyStatus status) {
    UpdateConfiguration({{CoreKeys::Configuration::GLOBAL_CONFIG_PRIVACY,
                          Variant::FromString(MobilePrivacyStatusToString(status))}});
}

void Core::GetPrivacyStatus(const std::function<void(MobilePrivacyStatus)>& callback) {
    // Without a callback nobody could receive the answer, so no request is sent.
    if (!callback) {
        return;
    }
    auto data = std::make_shared<EventData>();
    data->PutBoolean(CoreKeys::Configuration::CONFIGURATION_REQUEST_CONTENT_RETRIEVE_CONFIG, true);
    const auto request =
            MakeCoreRequest("PrivacyStatusRequest", EventType::CONFIGURATION, EventSource::REQUEST_CONTENT, data);
    TryCatch(
            [&] {
                // The listener must be in place before the dispatch below: the hub works on its
                // own thread and could otherwise answer before anyone listens. The pair ID ties
                // the response to this one request. The callback is captured by value because the
                // listener outlives this call.
                event_hub->RegisterOneTimeListener(request->GetResponsePairID(),
                                                   [callback](const std::shared_ptr<Event>& response) {
                                                       std::string text;
                                                       // The null test comes first, so GetData is not
                                                       // called on a missing response.
                                                       const bool named =
                                                               response &&
                                                               response->GetData()->GetString(
                                                                       CoreKeys::Configuration::GLOBAL_CONFIG_PRIVACY,
                                                                       text);
                                                       // A configuration that says "optunknown" and one
                                                       // without the key both arrive as UNKNOWN; the caller
                                                       // cannot tell them apart.
                                                       callback(named ? StringToMobilePrivacyStatus(text)
                                                                      : MobilePrivacyStatus::UNKNOWN);
                                                   });
            },
            [&](SdkError& error) {
                Log::Debug(CoreRequestText::LOG_TAG,
                           "Privacy Status Request - Failed to register the RESPONSE_CONTENT listener (%s)",
                           error.ToString());
                // With no listener there will be no answer from the hub, so the callback is
                // answered here. It then runs on the caller's thread, not on the hub's.
                callback(MobilePrivacyStatus::UNKNOWN);
            });
    event_hub->Dispatch(request);
}

// Follows the same steps as GetPrivacyStatus, but with the REQUEST_IDENTITY source and empty data:
// the type and source alone say what is asked for.
void Core::GetSDKIdentities(const std::function<void(const std::string&)>& callback) {
    if (!callback) {
        return;
    }
    const auto request = MakeCoreRequest("GetSdkIdentities Event", EventType::CONFIGURATION,
                                         EventSource::REQUEST_IDENTITY, std::make_shared<EventData>());
    TryCatch(
            [&] {
                // Registered ahead of the dispatch for the same reason as in GetPrivacyStatus,
                // with the callback copied into the listener.
                event_hub->RegisterOneTimeListener(
                        request->GetResponsePairID(), [callback](const std::shared_ptr<Event>& response) {
                            // Starts empty, so a null response hands the callback an empty text.
                            std::string document;
                            if (response) {
                                response->GetData()->GetString(
                                        CoreKeys::Configuration::CONFIGURATION_RESPONSE_IDENTITY_ALL_IDENTIFIERS,
                                        document);
                            }
                            callback(document);
                        });
            },
            [&](SdkError& error) {
                Log::Debug(CoreRequestText::LOG_TAG,
                           "GetSDKIdentities Request - Failed to register the RESPONSE_IDENTITY listener (%s)",
                           error.ToString());
                // A failed registration is answered with the same empty text as a missing
                // response, again on the caller's thread.
                callback(std::string());
            });
    event_hub->Dispatch(request);
}

void Core::CollectPii(const std::map<std::string, std::string>& pii) {
    // The log line says only that the map was empty; the collected values are kept out of the log
    // here and after the dispatch.
    if (pii.empty()) {
        Log::Debug(CoreRequestText::LOG_TAG, "Could not trigger PII, the data is empty");
        return;
    }
    auto data = std::make_shared<EventData>();
    data->PutStringMap(CoreKeys::Signal::CONTEXT_DATA, pii);
    event_hub->Dispatch(MakeCoreRequest("CollectPii", EventType::GENERIC_PII, EventSource::REQUEST_CONTENT, data));
    Log::Trace(CoreRequestText::LOG_TAG, "GENERIC_PII request event was dispatched: CollectPii");
}

void Core::LifecycleStart(const std::map<std::string, std::string>& additional_context_data) {
    auto data = std::make_shared<EventData>();
    // Start and pause share one event type and source, so this action text is what separates them.
    // The event name says "LifecycleResume" while the action says "start".
    data->PutString(CoreKeys::Lifecycle::LIFECYCLE_ACTION_KEY, CoreKeys::Lifecycle::LIFECYCLE_START);
    // Put in even when the map is empty, so a start event has this entry each time; a pause event
    // does not.
    data->PutStringMap(CoreKeys::Lifecycle::ADDITIONAL_CONTEXT_DATA, additional_context_data);
    event_hub->Dispatch(
            MakeCoreRequest("LifecycleResume", EventType::GENERIC_LIFECYCLE, EventSource::REQUEST_CONTENT, data));
    Log::Trace(CoreRequestText::LOG_TAG, "GENERIC_LIFECYCLE request event was dispatched: LifecycleResume");
}

void Core::LifecyclePause() {
    auto data = std::make_shared<EventData>();
    data->PutString(CoreKeys::Lifecycle::LIFECYCLE_ACTION_KEY, CoreKeys::Lifecycle::LIFECYCLE_PAUSE);
    event_hub->Dispatch(
            MakeCoreRequest("LifecyclePause", EventType::GENERIC_LIFECYCLE, EventSource::REQUEST_CONTENT, data));
    Log::Trace(CoreRequestText::LOG_TAG, "GENERIC_LIFECYCLE request event was dispatched: LifecyclePause");
}

// An empty identifier is not dropped, unlike the empty app identifier above: the event goes out
// carrying the empty text.
void Core::SetAdvertisingIdentifier(const std::string& advertising_identifier) {
    auto data = std::make_shared<EventData>();
    data->PutString(CoreKeys::Identity::ADVERTISING_IDENTIFIER, advertising_identifier);
    event_hub->Dispatch(MakeCoreRequest("SetAdvertisingIdentifier", EventType::GENERIC_IDENTITY,
                                        EventSource::REQUEST_CONTENT, data));
    Log::Trace(CoreRequestText::LOG_TAG, "GENERIC_IDENTITY request event was dispatched: SetAdvertisingIdentifier");
}

// Shares type and source with SetAdvertisingIdentifier. The key in the data tells the two apart,
// and here too an empty text is sent on.
void Core::SetPushIdentifier(const std::string& push_identifier) {
    auto data = std::make_shared<EventData>();
    data->PutString(CoreKeys::Identity::PUSH_IDENTIFIER, push_identifier);
    event_hub->Dispatch(
            MakeCoreRequest("SetPushIdentifier", EventType::GENERIC_IDENTITY, EventSource::REQUEST_CONTENT, data));
    Log::Trace(CoreRequestText::LOG_TAG, "GENERIC_IDENTITY request event was dispatched: SetPushIdentifier");
}

void Core::Track(const std::shared_ptr<EventData>& data) {
    // Null and empty data are both dropped, without a log line. The pointer test has to come
    // first.
    if (!data || data->IsEmpty()) {
        return;
    }
    event_hub->Dispatch(MakeCoreRequest("AnalyticsTrack", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT, data));
    Log::Trace(CoreRequestText::LOG_TAG, "GENERIC_TRACK request event was dispatched: AnalyticsTrack");
}

void Core::TrackDeferred(std::function<std::shared_ptr<EventData>()> make_data) {
    if (!make_data) {
        return;
    }
    // Read on the calling thread, before the hand-over. If the call comes at 5000 ms and the hub
    // builds the event at 5200 ms, the event still says 5000.
    const std::chrono::milliseconds timestamp(TimeUtils::GetUnixTime());
    // The function is moved into the closure, so it stays alive after this call returns. Whatever
    // it captures must stay valid until the hub's thread has run it, and must be usable from that
    // thread.
    event_hub->DispatchDeferred([make_data = std::move(make_data), timestamp] {
        return EventBuilder("AnalyticsTrack", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT)
            .SetData(make_data())
            .SetTimestamp(timestamp)
            .Build();
    });
    Log::Trace(CoreRequestText::LOG_TAG, "GENERIC_TRACK request event was dispatched: AnalyticsTrack");
}

// Here the map itself becomes the event data, so its keys sit at the top level instead of under
// one key as in CollectPii. The source is also OS rather than REQUEST_CONTENT.
void Core::CollectData(const std::map<std::string, std::shared_ptr<Variant>>& collected) {
    if (collected.empty()) {
        Log::Trace(CoreRequestText::LOG_TAG, "CollectData - data was empty, no event was dispatched");
        return;
    }
    event_hub->Dispatch(MakeCoreRequest("CollectData", EventType::GENERIC_DATA, EventSource::OS,
                                        std::make_shared<EventData>(collected)));
    Log::Trace(CoreRequestText::LOG_TAG, "GENERIC_DATA request event was dispatched: CollectData");
}

void Core::DownloadRules() {
    auto data = std::make_shared<EventData>();
    // The flag is the event's whole content and states the request explicitly.
    data->PutBoolean(CoreKeys::RulesEngine::RULES_REQUEST_CONTENT_DOWNLOAD_RULES, true);
    event_hub->Dispatch(MakeCoreRequest("Refresh Rules", EventType::RULES_ENGINE, EventSource::REQUEST_CONTENT, data));
}

void Core::DispatchEvent(const std::shared_ptr<Event>& event, const ErrorCallback& error_callback) {
    TryCatch(
            [&] {
                // Thrown inside the guard, so a null event reaches the error handler instead of
                // the caller.
                if (!event) {
                    QRM_THROW("external_module.event_was_null", "Event was null");
                }
                // Dispatching a copy leaves the extension's own event object out of the hub's
                // hands.
                event_hub->Dispatch(event->Copy());
            },
            CoreDispatchFailed(error_callback));
}

void Core::DispatchEventWithResponseCallback(const std::shared_ptr<Event>& event,
                                             const ResponseCallback& response_callback,
                                             const ErrorCallback& error_callback) {
    TryCatch(
            [&] {
                // The event is tested before the callback, so a call that lacks both reports
                // "external_module.event_was_null".
                if (!event) {
                    QRM_THROW("external_module.event_was_null", "Event was null");
                }
                if (!response_callback) {
                    QRM_THROW("external_module.unexpected", "No response callback passed");
                }
                // The listener and the dispatch both use this one copy, so the ID listened for
                // belongs to the event that really goes out. Registration comes first, so a quick
                // response is not missed. If registration throws, the dispatch is skipped and only
                // the error callback hears of it.
                const auto copy = event->Copy();
                event_hub->RegisterOneTimeListener(copy->GetResponsePairID(), response_callback);
                event_hub->Dispatch(copy);
            },
            CoreDispatchFailed(error_callback));
}

void Core::DispatchResponseEvent(const std::shared_ptr<Event>& response, const std::shared_ptr<Event>& request,
                                 const ErrorCallback& error_callback) {
    TryCatch(
            [&] {
                // One error code covers a missing response and a missing request, so the error
                // callback cannot tell which was null.
                if (!response || !request) {
                    QRM_THROW("external_module.event_was_null", "Event was null");
                }
                // Copied before the pair ID is set, so the extension's own response object is not
                // altered.
                const auto copy = response->Copy();
                // This is the same ID that a one-time listener registers with, as in
                // DispatchEventWithResponseCallback; without it the response would not find the
                // listener waiting for that request.
                copy->SetPairID(request->GetResponsePairID());
                event_hub->Dispatch(copy);
            },
            CoreDispatchFailed(error_callback));
}

void Core::RegisterExternalModule(const std::shared_ptr<ExternalModuleInterface>& extension,
                                  const ErrorCallback& error_callback) {
    // The name is the extension's own code: asked inside a guard, and empty
    // for no extension at all.
    std::string name;
    if (extension) {
        // If the extension throws here, the name stays empty and registration goes on, since the
        // name is only needed for the log line below.
        TrySwallow([&] { name = extension->GetModuleName(); });
    }
    Log::Debug(CoreRequestText::LOG_TAG, "External module registration requested for \"%s\"", name);
    // A null extension is passed on as well, so the hub is the one place that refuses it, and the
    // refusal reaches the error callback like other registration errors. The handler is written
    // out here because its log text differs from that of the dispatch operations.
    TryCatch([&] { event_hub->RegisterExternalModule(extension); },
             [&](SdkError& error) {
                 Log::Debug(CoreRequestText::LOG_TAG, "Failed to register external module.\n%s",
                            error.ToString(ToStringOptions::Pretty()));
                 if (error_callback) {
                     error_callback(error);
                 }
             });
}

}  // namespace QuorvaneRarodezirMobile

/*
 * Runs the signal module's work as tasks: each public entry point that reacts to an event queues
 * one, and the tasks share the waiting events and the request database. A consequence event is
 * appended, then the queue is worked off from the front until it is empty or an event has no
 * configuration yet; a later configuration or privacy change resumes it. Each handled event is
 * dropped or stored as a request in the database. Open-URL consequences bypass both the queue and
 * the database. The database is created at registration, before the listeners, and disposed of at
 * unregistration.
 */
#include "signal/Signal.h"

#include <chrono>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/platformShim/UIServiceInterface.h"
#include "mobilecore/platformShim/URLServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/LogRateLimiter.h"
#include "mobilecore/util/TryCatch.h"
#include "signal/SignalHit.h"
#include "signal/SignalHitsDatabase.h"
#include "signal/SignalListeners.h"
#include "signal/SignalTemplate.h"

namespace QuorvaneRarodezirMobile {

namespace {

namespace SignalKeys = SignalConstants::EventDataKeys;
// How long one round of the final disposal may wait, in milliseconds.
constexpr std::chrono::milliseconds kSignalDisposeSlice{1000};
// Stands in when a configuration has no privacy entry, so that such a configuration still lets
// events leave the queue.
constexpr const char* kSignalUnknownPrivacy = "optunknown";

}  // namespace

Signal::Signal() : InternalModule(SignalKeys::Signal::SHARED_STATE_NAME) {}

std::string Signal::GetSharedStateName() { return SignalKeys::Signal::SHARED_STATE_NAME; }

void Signal::OnRegistered() {
    // A database file that cannot be opened leaves the module without a queue:
    // postbacks are then dropped, but URLs still open.
    TryCatch([this] { signal_hits_database_ = CreateDatabase(); },
             [](SdkError& error) {
                 Log::Warning(LOG_PREFIX, "Could not open the signal request database (%s); postbacks will not be sent",
                              error.GetCode());
                 Log::Debug(LOG_PREFIX, "Signal request database error: %s", error.GetMessage());
             });
    // The listeners come after the database, so the first event they hand on finds the pointer
    // already set, or empty for good if opening failed.
    RegisterListener<SignalListenerConfigurationResponseContent>(EventType::CONFIGURATION,
                                                                 EventSource::RESPONSE_CONTENT);
    RegisterListener<SignalListenerRulesEngineResponseContent>(EventType::RULES_ENGINE,
                                                               EventSource::RESPONSE_CONTENT);
    RegisterListener<SignalListenerHubSharedState>(EventType::HUB, EventSource::SHARED_STATE);
}

void Signal::OnUnregistered() {
    if (!signal_hits_database_) {
        return;
    }
    // This first call has a wait of zero and its answer is ignored; the task below repeats the
    // call until it is answered with true.
    signal_hits_database_->Dispose(std::chrono::milliseconds(0));
    AddTaskToQueue(
        "unregistration",
        [this] {
            // Each round waits for at most one slice and asks again on false. Only then is the
            // pointer released, so the queue's owner is not dropped while disposal is still
            // reported as unfinished.
            while (signal_hits_database_ && !signal_hits_database_->Dispose(kSignalDisposeSlice)) {
            }
            signal_hits_database_.reset();
        },
        Module::REQUIRED_FOR_UNREGISTRATION);
}

std::shared_ptr<SignalHitsDatabase> Signal::CreateDatabase() {
    return std::make_shared<SignalHitsDatabase>(GetPlatformServices());
}

void Signal::UpdatePrivacyStatus(MobilePrivacyStatus status) {
    AddTaskToQueue("SignalUpdatePrivacyStatus", [this, status] {
        TrySwallow([&] {
            // Clearing comes before the retry below. Events are judged by the configuration found
            // for them, not by `status`, so one left in the queue could still be handled under an
            // earlier privacy status.
            if (status == MobilePrivacyStatus::OPT_OUT) {
                event_queue_.clear();
            }
            if (signal_hits_database_) {
                signal_hits_database_->UpdatePrivacyStatus(status);
            }
            TryProcessQueuedEvent();
        });
    });
}

void Signal::HandleSignalConsequenceEvent(const std::shared_ptr<Event>& event) {
    // Keeps null out of the queue, since ProcessSignalEvent dereferences the event without a test.
    if (!event) {
        return;
    }
    AddTaskToQueue("SignalProcessingRulesConsequence", [this, event] {
        event_queue_.push_back(event);
        TryProcessQueuedEvent();
    });
}

void Signal::RetryQueuedEvents() {
    AddTaskToQueue("SignalConfigurationSharedStateChange", [this] {
        if (!event_queue_.empty()) {
            TryProcessQueuedEvent();
        }
    });
}

void Signal::TryProcessQueuedEvent() {
    while (!event_queue_.empty()) {
        // Starts as true because an error skips the assignment: the event that raised then counts
        // as handled and is removed. With A, B and C waiting, where A raises and B has no
        // configuration yet, A is dropped and B and C stay in order.
        bool done = true;
        TryCatch([&] { done = ProcessSignalEvent(event_queue_.front()); },
                 [](SdkError& error) {
                     // It would raise again on every retry and hold back every
                     // consequence behind it. The same rule may raise so at
                     // every event: a few lines a minute, then a count.
                     LogRateLimiter::ForEventLines().WarningOfKind(
                         "Signal consequences that raised", LOG_PREFIX,
                         "Could not handle a signal consequence (%s); it is dropped", error.GetCode());
                     Log::Debug(LOG_PREFIX, "Signal consequence error: %s", error.GetMessage());
                 });
        if (!done) {
            return;
        }
        // Removed only after handling, because ProcessSignalEvent holds a reference to this front
        // element while it runs.
        event_queue_.pop_front();
    }
}

// The result says whether the event is finished with, not whether a request was stored: opted-out,
// unreadable and unqueued consequences give true as well. Only a missing configuration gives
// false, which stops the whole queue so that later events can't overtake this one.
bool Signal::ProcessSignalEvent(const std::shared_ptr<Event>& event) {
    const std::shared_ptr<EventData> configuration =
        GetSharedEventState(SignalKeys::Configuration::SHARED_STATE_NAME, event);
    if (!configuration) {  // pending or absent
        Log::Debug(LOG_PREFIX,
                   "Can not handle signal consequence, shared state for Configuration module is not ready.");
        return false;
    }
    const MobilePrivacyStatus privacy = StringToMobilePrivacyStatus(
        configuration->OptString(SignalKeys::Configuration::GLOBAL_CONFIG_PRIVACY, kSignalUnknownPrivacy));
    if (privacy == MobilePrivacyStatus::OPT_OUT) {
        Log::Debug(LOG_PREFIX, "Privacy opt out, signal will be dropped.");
        return true;
    }
    // An event without data is given an error here too, so the single check below covers both
    // cases.
    Expected<std::shared_ptr<Consequence>> read =
        event->GetData() ? event->GetData()->GetTypedObject<Consequence>(SignalKeys::RulesEngine::CONSEQUENCE_TRIGGERED)
                         : Expected<std::shared_ptr<Consequence>>(SdkError("event_data.no_such_key", "key error",
                                                                           DebugInfo()));
    if (!read.HasValue()) {
        Log::Debug(LOG_PREFIX, "Invalid consequence format for signals");
        return true;
    }
    const std::shared_ptr<SignalTemplate> signal_template =
        SignalTemplate::CreateSignalTemplateFromConsequence(read.Value(), GetURLService());
    if (signal_template && signal_hits_database_) {
        // The division is on integers and drops the remainder: a timestamp count of 5999 is stored
        // as 5. The privacy status passed along is the one from this event's own configuration.
        signal_hits_database_->Queue(signal_template->GetSignalHit(), event->GetTimestamp().count() / 1000, privacy);
    } else if (signal_template) {
        Log::Trace(LOG_PREFIX, "Failed to queue hit (hit queue was null)");
    }
    return true;
}

void Signal::HandleOpenUrlConsequence(const Consequence::VariantMap& detail) {
    // The detail map is captured by value, because the task may run after the caller's reference
    // has ended.
    AddTaskToQueue("SignalProcessingRulesOpenUrlConsequence", [this, detail] {
        if (detail.empty()) {
            Log::Debug(LOG_PREFIX, "No signal consequence detail, ingoring event.");
            return;
        }
        // Stays empty when the key is absent or its entry is null, so these cases and an empty
        // text share the exit below.
        std::string url;
        const auto found = detail.find(SignalKeys::Signal::OPENURL_URL);
        if (found != detail.end() && found->second) {
            found->second->GetString(url);
        }
        if (url.empty()) {
            Log::Trace(LOG_PREFIX, "Tried to process an OpenURL event, but no URL was found in EventData.");
            return;
        }
        // No else branch is needed, as GetUIService logs a missing service itself.
        if (auto ui_service = GetUIService()) {
            ui_service->ShowUrl(url);
        }
    });
}

std::shared_ptr<URLServiceInterface> Signal::GetURLService() {
    return PlatformServiceOrLog(&PlatformServicesInterface::GetURLService, "URLService is not available");
}

std::shared_ptr<UIServiceInterface> Signal::GetUIService() {
    return PlatformServiceOrLog(&PlatformServicesInterface::GetUIService, "UIService is not available");
}

// One body serves both getters: the caller passes a pointer to the member function to call, and
// the service type is deduced from it. The definition can stay in this source file because its
// only callers are here.
template <class Service>
std::shared_ptr<Service> Signal::PlatformServiceOrLog(
    std::shared_ptr<Service> (PlatformServicesInterface::*getter)() const, const char* missing_line) {
    const auto services = GetPlatformServices();
    if (!services) {
        Log::Debug(LOG_PREFIX, "Platform Services are not available");
        return nullptr;
    }
    // An empty service is logged but still returned, so callers must test the pointer.
    auto service = ((*services).*getter)();
    if (!service) {
        Log::Debug(LOG_PREFIX, missing_line);
    }
    return service;
}

}  // namespace QuorvaneRarodezirMobile

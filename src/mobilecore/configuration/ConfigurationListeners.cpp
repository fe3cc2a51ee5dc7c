/*
 * Turns events from the hub into calls on the configuration module. Each listener first asks for
 * its parent module and stops when there is none. The lifecycle and shared-state listeners read
 * the event's data to decide whether to call, and pass no event on; the others hand the event over
 * as it came, even when it is null.
 */
#include "mobilecore/configuration/ConfigurationListeners.h"

#include <string>

#include "mobilecore/configuration/Configuration.h"
#include "mobilecore/configuration/ConfigurationConstants.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

namespace ConfigurationListenerText {

const char* const SESSION_EVENT = "lifecycle.sessionEvent";
const char* const LIFECYCLE_START = "start";
const char* const NO_PARENT = "Parent module not available";

}  // namespace ConfigurationListenerText

void ConfigurationListenerRequestContent::Hear(const std::shared_ptr<Event>& event) {
    if (auto module = GetParentModule()) {
        module->HandleConfigurationEvent(event);
    }
}

void ConfigurationListenerLifecycleResponseContent::Hear(const std::shared_ptr<Event>& event) {
    auto module = GetParentModule();
    if (!module || !event) {
        return;
    }
    std::string session_event;
    // An event without the session key is logged as an error, while one whose value is not "start"
    // is passed over silently below.
    if (!event->GetData()->GetString(ConfigurationListenerText::SESSION_EVENT, session_event)) {
        Log::Error(Configuration::LOG_PREFIX, "Failed to get session data from event");
        return;
    }
    if (session_event == ConfigurationListenerText::LIFECYCLE_START) {
        module->HandleLifeCycleEvent();
    }
}

void ConfigurationListenerBootEvent::Hear(const std::shared_ptr<Event>& event) {
    if (auto module = GetParentModule()) {
        module->HandleBootEvent(event);
    }
}

void ConfigurationListenerHubSharedState::Hear(const std::shared_ptr<Event>& event) {
    auto module = GetParentModule();
    if (!module) {
        Log::Error(Configuration::LOG_PREFIX, ConfigurationListenerText::NO_PARENT);
        return;
    }
    if (!event || event->GetData()->IsEmpty()) {
        return;
    }
    using StateKeys = ConfigurationConstants::SharedStateKeys;
    // The empty default makes a missing owner look like an empty one, so both leave quietly at the
    // next test.
    const std::string owner = event->GetData()->OptString(
        ConfigurationConstants::EventDataKeys::Configuration::EVENT_STATE_OWNER, std::string());
    if (owner.empty()) {
        return;
    }
    // An identities request stays queued while a state it reads is pending, so a change in one of
    // these states makes the module try the queue again. The configuration's own state is on the
    // list too. Other owners are dropped here, which spares the module a task for each of their
    // changes.
    if (owner == StateKeys::Analytics::MODULE_NAME || owner == StateKeys::Audience::MODULE_NAME ||
        owner == StateKeys::Target::MODULE_NAME || owner == StateKeys::Identity::MODULE_NAME ||
        owner == ConfigurationConstants::EventDataKeys::Configuration::SHARED_STATE_NAME) {
        module->HandleSharedStateChangeEvent();
    }
}

void ConfigurationListenerRequestIdentity::Hear(const std::shared_ptr<Event>& event) {
    auto module = GetParentModule();
    if (!module) {
        Log::Error(Configuration::LOG_PREFIX, ConfigurationListenerText::NO_PARENT);
        return;
    }
    // The module queues the request and tries to answer it in the same task, so one whose states
    // are ready need not wait for a state change. A null event is dropped when queued, but the
    // requests already waiting are still tried.
    module->HandleGetSdkIdentitiesEvent(event);
}

}  // namespace QuorvaneRarodezirMobile

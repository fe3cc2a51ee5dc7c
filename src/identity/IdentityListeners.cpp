/*
 * Passes hub events on to the identity module. Each Hear fetches the module through
 * IdentityListenerParent and holds the shared pointer in a local, so the module cannot be
 * destroyed during the call. The shared-state listener alone looks inside its event; the others
 * hand it over unread, even when it is null, so checking it is left to the module's handlers.
 */
#include "identity/IdentityListeners.h"

#include <string>

#include "identity/Identity.h"
#include "identity/IdentityConstants.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

namespace {

constexpr const char* kIdentityListenerTag = IdentityConstants::EventDataKeys::Identity::SHARED_STATE_NAME;

// The listener's module, or empty with the error line when it is gone.
template <class Listener>
std::shared_ptr<Identity> IdentityListenerParent(Listener& listener) {
    auto module = listener.GetParentModule();
    if (!module) {
        Log::Error(kIdentityListenerTag, "Parent module not available");
    }
    return module;
}

}  // namespace

void IdentityListenerRequestIdentity::Hear(const std::shared_ptr<Event>& event) {
    if (auto module = IdentityListenerParent(*this)) {
        module->HandleIdentityRequest(event);
    }
}

// Enters the same handler as IdentityListenerRequestIdentity. Only the event is passed, so the
// handler has to tell the two kinds of request apart from the event itself.
void IdentityListenerGenericIdentityRequestContent::Hear(const std::shared_ptr<Event>& event) {
    if (auto module = IdentityListenerParent(*this)) {
        module->HandleIdentityRequest(event);
    }
}

void IdentityListenerHubSharedState::Hear(const std::shared_ptr<Event>& event) {
    // Checked before the module is fetched, so an event without data leaves a trace line and no
    // error about a missing module.
    if (!event || !event->GetData()) {
        Log::Trace(kIdentityListenerTag, "Failed to process event (data was null)");
        return;
    }
    auto module = IdentityListenerParent(*this);
    if (!module) {
        return;
    }
    std::string owner;
    if (!event->GetData()->GetString(IdentityConstants::EventDataKeys::STATE_OWNER, owner)) {
        Log::Trace(kIdentityListenerTag, "Failed to process shared state update event (invalid state owner)");
        return;
    }
    // The event serves only as a signal and is not passed on; the module goes back to the events
    // it already has queued.
    if (owner == IdentityConstants::EventDataKeys::Configuration::SHARED_STATE_NAME) {
        module->TryProcessEventQueue();
    }
}

void IdentityListenerBootedEvent::Hear(const std::shared_ptr<Event>& event) {
    if (auto module = IdentityListenerParent(*this)) {
        module->Bootup(event);
    }
}

void IdentityListenerConfigurationResponseContent::Hear(const std::shared_ptr<Event>& event) {
    if (auto module = IdentityListenerParent(*this)) {
        module->HandleConfigurationResponse(event);
    }
}

void IdentityListenerAudienceResponseContent::Hear(const std::shared_ptr<Event>& event) {
    if (auto module = IdentityListenerParent(*this)) {
        module->HandleAudienceResponse(event);
    }
}

void IdentityListenerAnalyticsResponseIdentity::Hear(const std::shared_ptr<Event>& event) {
    if (auto module = IdentityListenerParent(*this)) {
        module->HandleAnalyticsResponseIdentity(event);
    }
}

}  // namespace QuorvaneRarodezirMobile

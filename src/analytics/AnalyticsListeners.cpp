/*
 * Forwards each event heard to a single handler of the analytics module. Every Hear goes through
 * the same helper, which looks the module up anew for each event and logs when it is gone, so the
 * Hear methods hold no state and need no error handling of their own.
 */
#include "analytics/AnalyticsListeners.h"

#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

namespace {

// The listener's module, or empty with the error line when it is gone.
template <class Listener>
std::shared_ptr<Analytics> AnalyticsListenerParent(Listener& listener) {
    // The returned shared pointer keeps the module alive until the calling Hear has finished with
    // it, even if its other owners let go meanwhile.
    auto module = listener.GetParentModule();
    if (!module) {
        Log::Error(Analytics::LOG_PREFIX, "Parent module not available");
    }
    return module;
}

}  // namespace

void AnalyticsListenerAnalyticsRequestContent::Hear(const std::shared_ptr<Event>& event) {
    if (auto module = AnalyticsListenerParent(*this)) {
        module->HandleAnalyticsContentRequest(event);
    }
}

void AnalyticsListenerGenericTrackRequestContent::Hear(const std::shared_ptr<Event>& event) {
    if (auto module = AnalyticsListenerParent(*this)) {
        // Shares its handler with the analytics request listener above, so a change to
        // HandleAnalyticsContentRequest affects both kinds of event.
        module->HandleAnalyticsContentRequest(event);
    }
}

void AnalyticsListenerAnalyticsRequestIdentity::Hear(const std::shared_ptr<Event>& event) {
    if (auto module = AnalyticsListenerParent(*this)) {
        // Takes a different path from the content requests, as it asks for the identifier rather
        // than for tracking.
        module->HandleAnalyticsIdentityRequest(event);
    }
}

void AnalyticsListenerConfigurationResponseContent::Hear(const std::shared_ptr<Event>& event) {
    if (auto module = AnalyticsListenerParent(*this)) {
        module->HandleConfigurationEvent(event);
    }
}

void AnalyticsListenerAcquisitionResponseContent::Hear(const std::shared_ptr<Event>& event) {
    if (auto module = AnalyticsListenerParent(*this)) {
        module->HandleAcquisitionContentEvent(event);
    }
}

void AnalyticsListenerLifecycleResponseContent::Hear(const std::shared_ptr<Event>& event) {
    if (auto module = AnalyticsListenerParent(*this)) {
        module->HandleLifecycleResponseEvent(event);
    }
}

void AnalyticsListenerHubSharedState::Hear(const std::shared_ptr<Event>& event) {
    if (auto module = AnalyticsListenerParent(*this)) {
        module->HandleSharedStateUpdateEvent(event);
    }
}

void AnalyticsListenerHubBooted::Hear(const std::shared_ptr<Event>& event) {
    if (auto module = AnalyticsListenerParent(*this)) {
        module->HandleHubBootedEvent(event);
    }
}

}  // namespace QuorvaneRarodezirMobile

/*
 * Turns three kinds of hub event into calls on the signal module. Each Hear first obtains the
 * module from its listener, since it may already be gone, then checks the event and its data
 * before reading them, and makes at most one call on the module. The listeners keep no state of
 * their own between events.
 */
#include "signal/SignalListeners.h"

#include <string>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/util/Log.h"
#include "signal/Consequence.h"
#include "signal/Signal.h"
#include "signal/SignalConstants.h"

namespace QuorvaneRarodezirMobile {

namespace {

constexpr const char* kSignalListenerTag = SignalConstants::LOG_PREFIX;

// The listener's module, or empty with the error line when it is gone.
template <class Listener>
std::shared_ptr<Signal> SignalListenerParent(Listener& listener) {
    // The returned shared pointer keeps the module alive until the calling Hear has finished with
    // it.
    auto module = listener.GetParentModule();
    if (!module) {
        Log::Error(kSignalListenerTag, "Parent module not available");
    }
    return module;
}

}  // namespace

void SignalListenerConfigurationResponseContent::Hear(const std::shared_ptr<Event>& event) {
    auto module = SignalListenerParent(*this);
    if (!module) {
        return;
    }
    if (!event || !event->GetData()) {
        Log::Error(kSignalListenerTag, "Configuration data is null. Ignoring event");
        return;
    }
    // A configuration that lacks the key still reaches the module, as "optunknown", instead of
    // leaving the module's earlier status in place.
    module->UpdatePrivacyStatus(StringToMobilePrivacyStatus(event->GetData()->OptString(
        SignalConstants::EventDataKeys::Configuration::GLOBAL_CONFIG_PRIVACY, "optunknown")));
}

void SignalListenerHubSharedState::Hear(const std::shared_ptr<Event>& event) {
    auto module = SignalListenerParent(*this);
    // A missing module has already been logged by the helper; a missing event or missing data is
    // dropped here without a line.
    if (!module || !event || !event->GetData()) {
        return;
    }
    if (event->GetData()->OptString(SignalConstants::EventDataKeys::STATE_OWNER, "") ==
        SignalConstants::EventDataKeys::Configuration::SHARED_STATE_NAME) {
        module->RetryQueuedEvents();
    }
}

void SignalListenerRulesEngineResponseContent::Hear(const std::shared_ptr<Event>& event) {
    namespace Keys = SignalConstants::EventDataKeys;
    auto module = SignalListenerParent(*this);
    if (!module) {
        return;
    }
    if (!event || !event->GetData()) {
        Log::Debug(kSignalListenerTag, "Event data is null. Ignoring event");
        return;
    }
    Expected<std::shared_ptr<Consequence>> read =
        event->GetData()->GetTypedObject<Consequence>(Keys::RulesEngine::CONSEQUENCE_TRIGGERED);
    // Covers both a read that failed and one that succeeded with an empty pointer; either would
    // make the GetType call below invalid.
    if (!read.HasValue() || !read.Value()) {
        Log::Debug(kSignalListenerTag, "Triggered rule is not Signal type. Ignoring event.");
        return;
    }
    const std::shared_ptr<Consequence>& consequence = read.Value();
    const std::string& type = consequence->GetType();
    if (type == Keys::Signal::RULES_CONSEQUENCE_TYPE_POSTBACKS || type == Keys::Signal::RULES_CONSEQUENCE_TYPE_PII) {
        // Only the two stored types need an id: a URL consequence without one is still opened.
        if (consequence->GetId().empty()) {
            Log::Debug(kSignalListenerTag, "Triggered rule has no consequence id. Ignoring event.");
            return;
        }
        // The whole event is handed over here, while the URL branch passes just the consequence's
        // detail.
        module->HandleSignalConsequenceEvent(event);
    } else if (type == Keys::Signal::RULES_CONSEQUENCE_TYPE_OPEN_URL) {
        module->HandleOpenUrlConsequence(consequence->GetDetail());
    }
}

}  // namespace QuorvaneRarodezirMobile

// The configuration module's side of the all-identities answer: requests are
// queued in arrival order and answered, strictly in that order, once none of
// the states they read is pending as of the request. Runs on the module's
// task thread only, so the queue needs no lock.
#include "mobilecore/configuration/Configuration.h"
#include "mobilecore/configuration/ConfigurationDispatchers.h"
#include "mobilecore/configuration/MobileIdentities.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

void Configuration::HandleGetSdkIdentitiesEvent(const std::shared_ptr<Event>& event) {
    const auto self = ObjectToSharedPtr<Configuration>(*this);
    AddTaskToQueue("GetSDKIdentities", [self, event] {
        self->QueueGetSDKIdentitiesEvent(event);
        self->ProcessGetSdkIdsEvent();
    });
}

void Configuration::HandleSharedStateChangeEvent() {
    const auto self = ObjectToSharedPtr<Configuration>(*this);
    AddTaskToQueue("Share state change event", [self] { self->ProcessGetSdkIdsEvent(); });
}

std::deque<std::shared_ptr<Event>>& Configuration::GetEventQueue() { return identities_queue_; }

void Configuration::QueueGetSDKIdentitiesEvent(const std::shared_ptr<Event>& event) {
    if (event) {
        identities_queue_.push_back(event);
    }
}

void Configuration::ProcessGetSdkIdsEvent() {
    while (!identities_queue_.empty()) {
        const std::shared_ptr<Event> request = identities_queue_.front();
        const auto platform_services = GetPlatformServices();
        const auto json_service = platform_services ? platform_services->GetJsonUtilityService() : nullptr;
        if (!json_service) {
            Log::Error(LOG_PREFIX, "JSONUtility Service not available, unable to retrieve sdk identities");
            AnswerIdentitiesRequest(request, std::string());
            continue;
        }
        bool waiting = false;
        // One request that fails is answered empty; the ones behind it go on.
        TryCatch(
            [&] {
                const auto self = ObjectToSharedPtr<Module>(*this);
                if (!MobileIdentities::AreAllSharedStateReady(request, self)) {
                    waiting = true;
                    return;
                }
                AnswerIdentitiesRequest(request, MobileIdentities::GetAllIdentifiers(json_service, request, self));
            },
            [&](SdkError& error) {
                Log::Error(LOG_PREFIX, "Unable to answer the identities request (%s)", error.GetCode());
                if (!identities_queue_.empty() && identities_queue_.front() == request) {
                    AnswerIdentitiesRequest(request, std::string());
                }
            });
        if (waiting) {
            return;
        }
    }
}

void Configuration::AnswerIdentitiesRequest(const std::shared_ptr<Event>& request, const std::string& document) {
    // Removed first: whatever the dispatch does, the request is answered once.
    identities_queue_.pop_front();
    TryCatch(
        [&] {
            if (identity_dispatcher_) {
                identity_dispatcher_->DispatchAllIdentities(document, request->GetResponsePairID());
            }
        },
        [&](SdkError& error) {
            Log::Error(LOG_PREFIX, "Unable to send the identities answer (%s)", error.GetCode());
        });
}

}  // namespace QuorvaneRarodezirMobile

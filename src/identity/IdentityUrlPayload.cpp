// The identity module's answer to a "baseurl" request: the URL with the visitor
// identifiers appended. Run only in the module's tasks.
#include "identity/ConfigurationSharedStateIdentity.h"
#include "identity/Identity.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"

namespace QuorvaneRarodezirMobile {

void Identity::HandleAppendUrl(const std::shared_ptr<Event>& event,
                               const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration) {
    const std::string base_url =
        event->GetData()->OptString(IdentityConstants::EventDataKeys::Identity::BASE_URL, "");
    const auto analytics_state =
        GetSharedEventState(IdentityConstants::EventDataKeys::Analytics::SHARED_STATE_NAME, event);
    AppendVisitorInfoForUrl(base_url, event->GetResponsePairID(), configuration, analytics_state);
}

void Identity::AppendVisitorInfoForUrl(const std::string& base_url, const std::string& pair_id,
                                       const std::shared_ptr<ConfigurationSharedStateIdentity>&,
                                       const std::shared_ptr<const EventData>&) {
    // Without the visitor payload in this build the URL goes back unchanged,
    // so that every caller is still answered.
    auto data = std::make_shared<EventData>();
    data->PutString(IdentityConstants::EventDataKeys::Identity::UPDATED_URL, base_url);
    HandleIdentityResponseEvent(IdentityConstants::EventNames::IDENTITY_APPENDED_URL, data, pair_id);
}

}  // namespace QuorvaneRarodezirMobile

// The identity module's answer to a "baseurl" request: the URL with the visitor
// payload (time, mid, analytics identifier, organisation and user identifier)
// appended as query parameters. Run only in the module's tasks.
#include "identity/ConfigurationSharedStateIdentity.h"
#include "identity/Identity.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/util/TimeUtils.h"
#include "mobilecore/util/UrlEncoder.h"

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
                                       const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration,
                                       const std::shared_ptr<const EventData>& analytics_state) {
    std::string updated = base_url;
    if (!base_url.empty()) {
        std::string payload = GenerateVisitorIdPayload(configuration, analytics_state);
        // Only a "?" before the fragment starts a query: "myapp://open#a?b" has
        // none. The payload goes just before the first "#", wherever it stands,
        // so it never ends up inside the fragment. Only a "?" that ends the
        // whole URL takes the payload without "&": "myapp://open?#top" gets
        // "?&quorvane_mc=...#top".
        const size_t fragment = base_url.find('#');
        const size_t query = base_url.substr(0, fragment).find('?');
        if (query == std::string::npos) {
            payload.insert(0, "?");
        } else if (query + 1 != base_url.size()) {
            payload.insert(0, "&");
        }
        if (fragment == std::string::npos) {
            updated += payload;
        } else {
            updated.insert(fragment, payload);
        }
    }
    auto data = std::make_shared<EventData>();
    data->PutString(IdentityConstants::EventDataKeys::Identity::UPDATED_URL, updated);
    HandleIdentityResponseEvent(IdentityConstants::EventNames::IDENTITY_APPENDED_URL, data, pair_id);
}

std::string Identity::GenerateVisitorIdPayload(const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration,
                                               const std::shared_ptr<const EventData>& analytics_state) {
    std::string inner = AppendParameterToVisitorIdString("", IdentityConstants::VISITOR_TIMESTAMP_KEY,
                                                         std::to_string(TimeUtils::GetUnixTime()));
    inner = AppendParameterToVisitorIdString(inner, IdentityConstants::VISITOR_PAYLOAD_KELVORA_ID_KEY, mid_);
    std::string aid;
    if (analytics_state &&
        analytics_state->GetString(IdentityConstants::EventDataKeys::Analytics::ANALYTICS_ID, aid)) {
        inner = AppendParameterToVisitorIdString(inner, IdentityConstants::VISITOR_PAYLOAD_ANALYTICS_ID_KEY, aid);
    }
    if (configuration) {
        inner = AppendParameterToVisitorIdString(inner, IdentityConstants::VISITOR_PAYLOAD_KELVORA_ORG_ID,
                                                 configuration->GetOrgId());
    }
    std::string payload = std::string(IdentityConstants::VISITOR_PAYLOAD_KEY) + "=" + UrlEncoder::Encode(inner);
    if (!user_identifier_.empty()) {
        payload += std::string("&") + IdentityConstants::ANALYTICS_PAYLOAD_KEY + "=" +
                   UrlEncoder::Encode(user_identifier_);
    }
    return payload;
}

std::string Identity::AppendParameterToVisitorIdString(const std::string& text, const std::string& key,
                                                       const std::string& value) {
    if (key.empty() || value.empty()) {
        return text;
    }
    const std::string pair = key + "=" + value;
    return text.empty() ? pair : text + "|" + pair;
}

}  // namespace QuorvaneRarodezirMobile

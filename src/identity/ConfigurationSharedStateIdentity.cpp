/*
 * Reads four settings out of the configuration data once, in the constructor, and derives from
 * them whether identifiers may be synchronised. The member initialisers put the defaults in place
 * first, so null data can return at once with a complete object.
 */
#include "identity/ConfigurationSharedStateIdentity.h"

#include "identity/IdentityConstants.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

namespace {
namespace ConfigurationKeys = IdentityConstants::EventDataKeys::Configuration;
}  // namespace

ConfigurationSharedStateIdentity::ConfigurationSharedStateIdentity(
    const std::shared_ptr<const EventData>& data, const std::string& default_server)
    : ssl_enabled_(IdentityConstants::Default::DEFAULT_SSL),
      privacy_status_(IdentityConstants::Default::DEFAULT_MOBILE_PRIVACY),
      server_(default_server) {
    if (!data) {
        Log::Trace(IdentityConstants::EventDataKeys::Identity::SHARED_STATE_NAME,
                   "Current config state is null. Using defaults");
        return;
    }
    org_id_ = data->OptString(ConfigurationKeys::CONFIG_ORVANTA_ORGID_KEY, "");
    ssl_enabled_ =
        data->OptBoolean(ConfigurationKeys::GLOBAL_CONFIG_SSL, IdentityConstants::Default::DEFAULT_SSL);
    // The configuration holds the status as text, so the default is turned into text and parsed
    // back along the same path as a real value.
    privacy_status_ = StringToMobilePrivacyStatus(
        data->OptString(ConfigurationKeys::GLOBAL_CONFIG_PRIVACY,
                        MobilePrivacyStatusToString(IdentityConstants::Default::DEFAULT_MOBILE_PRIVACY)));
    // server_ still holds default_server at this point and so serves as its own fallback.
    server_ = data->OptString(ConfigurationKeys::CONFIG_ORVANTA_SERVER_KEY, server_);
}

bool ConfigurationSharedStateIdentity::CanSyncIdentifiersWithCurrentConfiguration() const {
    return !org_id_.empty() && privacy_status_ != MobilePrivacyStatus::OPT_OUT;
}

}  // namespace QuorvaneRarodezirMobile

// IdentityConstants: the vocabulary of the identity extension: the event-data
// keys of its requests, responses and shared state, the keys it reads from the
// configuration, analytics and audience modules, the keys of its data store,
// the customer-identifier origin and its defaults. The legacy data migration
// writes some of the data-store keys, so both sides must keep them exactly.
//
// The texts are compile-time character arrays, so a constant is never read
// before it exists, whatever order the libraries' static data is built in.
// Nothing here changes after load: any thread may read every constant. The
// identity service's default host is not a constant: the module asks its
// platform services (PlatformServicesInterface::GetIdentityServiceDefaultHost).
#pragma once

#include <cstdint>

#include "mobilecore/configuration/MobilePrivacyStatus.h"
#include "mobilecore/shared/IdentityStateKeys.h"

namespace QuorvaneRarodezirMobile {
namespace IdentityConstants {

// Origin of every customer identifier the module makes, and the name of the
// request parameter that carries one.
inline constexpr char VISITOR_ID_PARAMETER_KEY_CUSTOMER[] = "d_cid_ic";

// Keys of the identity service's reply and of the requests made to it.
inline constexpr char RESPONSE_KEY_MID[] = "d_mid";
inline constexpr char RESPONSE_KEY_BLOB[] = "d_blob";
// An integer in the reply, text in the request.
inline constexpr char RESPONSE_KEY_HINT[] = "dcs_region";
inline constexpr char RESPONSE_KEY_TTL[] = "id_sync_ttl";
inline constexpr char RESPONSE_KEY_ERROR[] = "error_msg";
// An array in the reply; non-empty means a global opt-out.
inline constexpr char RESPONSE_KEY_OPT_OUT[] = "d_optout";
inline constexpr char RESPONSE_KEY_ORGID[] = "d_orgid";
// One data-provider identifier of a synchronisation request.
inline constexpr char VISITOR_ID_PARAMETER_KEY_DATA_PROVIDER[] = "d_cid";
// Path of the opt-out request.
inline constexpr char KEY_PATH_OPTOUT[] = "qoloptout.jpg";
// Path of the synchronisation request.
inline constexpr char KEY_PATH_SYNC[] = "id";

// The visitor payload appended to application URLs.
inline constexpr char VISITOR_PAYLOAD_KEY[] = "quorvane_mc";
inline constexpr char VISITOR_TIMESTAMP_KEY[] = "TS";
inline constexpr char VISITOR_PAYLOAD_KELVORA_ID_KEY[] = "KVMID";
inline constexpr char VISITOR_PAYLOAD_ANALYTICS_ID_KEY[] = "KVAID";
inline constexpr char VISITOR_PAYLOAD_KELVORA_ORG_ID[] = "KVORGID";
inline constexpr char ANALYTICS_PAYLOAD_KEY[] = "quorvane_aa_vid";

namespace Default {
// Separates type, id and authentication state of one customer identifier.
inline constexpr char CID_DELIMITER[] = "%01";
// Seconds a synchronisation stays fresh.
inline constexpr int64_t DEFAULT_TTL_VALUE = 600;
// Connect and read time-out of the identity service's requests, seconds.
inline constexpr int32_t TIMEOUT = 2;
inline constexpr bool DEFAULT_SSL = true;
inline constexpr MobilePrivacyStatus DEFAULT_MOBILE_PRIVACY = MobilePrivacyStatus::OPT_IN;
}  // namespace Default

namespace EventDataKeys {

// Owner name in the hub's shared-state change event.
inline constexpr char STATE_OWNER[] = "stateowner";

namespace Identity {
// The keys of the module's shared state (mobilecore/shared/IdentityStateKeys.h).
inline constexpr const auto& SHARED_STATE_NAME = IdentityStateKeys::SHARED_STATE_NAME;
inline constexpr const auto& VISITOR_ID_MID = IdentityStateKeys::MID;
inline constexpr const auto& USER_IDENTIFIER = IdentityStateKeys::USER_IDENTIFIER;
inline constexpr const auto& ADVERTISING_IDENTIFIER = IdentityStateKeys::ADVERTISING_IDENTIFIER;
inline constexpr const auto& PUSH_IDENTIFIER = IdentityStateKeys::PUSH_IDENTIFIER;
inline constexpr const auto& VISITOR_ID_BLOB = IdentityStateKeys::BLOB;
inline constexpr const auto& VISITOR_ID_LOCATION_HINT = IdentityStateKeys::LOCATION_HINT;
inline constexpr const auto& VISITOR_IDS_LIST = IdentityStateKeys::VISITOR_IDS_LIST;
inline constexpr const auto& VISITOR_IDS_LAST_SYNC = IdentityStateKeys::LAST_SYNC;
// Sync request: map of identifier type to identifier.
inline constexpr char IDENTIFIERS[] = "visitoridentifiers";
// Sync request: integer.
inline constexpr char AUTHENTICATION_STATE[] = "authenticationstate";
inline constexpr char FORCE_SYNC[] = "forcesync";
inline constexpr char IS_SYNC_EVENT[] = "issyncevent";
inline constexpr char BASE_URL[] = "baseurl";
inline constexpr char UPDATED_URL[] = "updatedurl";
// Identifier type under which the advertising identifier is synchronised.
inline constexpr char ADID_DSID[] = "DSID_20915";
// Data-provider key under which the push token is synchronised.
inline constexpr char KVPNS_DPID[] = "20920";
// Identifier type of the analytics identifier.
inline constexpr char ANALYTICS_ID[] = "AVID";
inline constexpr char EVENT_PUSH_STATUS[] = "a.push.optin";
inline constexpr char PUSH_ID_ENABLED_ACTION_NAME[] = "Push";
inline constexpr char DPIDS[] = "dpids";
}  // namespace Identity

namespace Analytics {
inline constexpr char SHARED_STATE_NAME[] = "com.quorvane.module.analytics";
inline constexpr char ANALYTICS_ID[] = "aid";
inline constexpr char TRACK_ACTION[] = "action";
inline constexpr char CONTEXT_DATA[] = "contextdata";
inline constexpr char TRACK_INTERNAL[] = "trackinternal";
}  // namespace Analytics

namespace Configuration {
inline constexpr char SHARED_STATE_NAME[] = "com.quorvane.module.configuration";
// "optedin", "optedout" or "optunknown".
inline constexpr char GLOBAL_CONFIG_PRIVACY[] = "global.privacy";
inline constexpr char GLOBAL_CONFIG_SSL[] = "global.ssl";
inline constexpr char CONFIG_ORVANTA_ORGID_KEY[] = "orvanta.org";
inline constexpr char CONFIG_ORVANTA_SERVER_KEY[] = "orvanta.server";
inline constexpr char CONFIGURATION_REQUEST_CONTENT_UPDATE_CONFIG[] = "config.update";
// Present when the audience module sends the opt-out request itself.
inline constexpr char RLM_CONFIG_SERVER[] = "audience.server";
}  // namespace Configuration

namespace Audience {
inline constexpr char OPTED_OUT_HIT_SENT[] = "optedouthitsent";
}  // namespace Audience

}  // namespace EventDataKeys

// Names of the events the module dispatches or builds for itself.
namespace EventNames {
inline constexpr char IDENTITY_RESPONSE_CONTENT_ONE_TIME[] = "IDENTITY_RESPONSE_CONTENT_ONE_TIME";
inline constexpr char IDENTITY_APPENDED_URL[] = "IDENTITY_APPENDED_URL";
inline constexpr char IDENTITY_RESPONSE[] = "IDENTITY_RESPONSE";
inline constexpr char UPDATED_IDENTITY_RESPONSE[] = "UPDATED_IDENTITY_RESPONSE";
inline constexpr char ANALYTICS_FOR_IDENTITY_REQUEST[] = "AnalyticsForIdentityRequest";
inline constexpr char CONFIGURATION_UPDATE_FROM_IDENTITY[] = "Configuration Update From Identity Module";
inline constexpr char FORCED_SYNC_AT_START[] = "id-construct-forced-sync";
inline constexpr char ANALYTICS_ID_SYNC[] = "AVID Sync";
}  // namespace EventNames

// The module's data store and its keys.
namespace DataStoreKeys {
// Text: the visitor identifier (mid).
inline constexpr char KELVORA_ID[] = "QUORVANEMOBILE_PERSISTED_MID";
inline constexpr char LOCATION_HINT[] = "QUORVANEMOBILE_PERSISTED_MID_HINT";
inline constexpr char BLOB[] = "QUORVANEMOBILE_PERSISTED_MID_BLOB";
// Long, seconds.
inline constexpr char TTL[] = "QUORVANEMOBILE_VISITORID_TTL";
// Long, seconds since the Unix epoch.
inline constexpr char LAST_SYNC[] = "QUORVANEMOBILE_VISITORID_SYNC";
inline constexpr char ADVERTISING_IDENTIFIER[] = "QUORVANEMOBILE_ADVERTISING_IDENTIFIER";
// Text: the user identifier ("vid").
inline constexpr char VISITOR_ID[] = "QUORVANEMOBILE_VISITOR_ID";
// Text: the customer identifiers in their stored text form.
inline constexpr char VISITOR_IDS_STRING[] = "QUORVANEMOBILE_VISITORID_IDS";
// Text: lower-case hex SHA-256 digest of the last accepted push token.
inline constexpr char PUSH_IDENTIFIER[] = "QUORVANEMOBILE_PUSH_IDENTIFIER";
// Boolean.
inline constexpr char PUSH_ENABLED[] = "QUORVANEMOBILE_PUSH_ENABLED";
// Boolean: the analytics identifier was queued for synchronisation.
inline constexpr char AID_SYNCED_KEY[] = "QUORVANEMOBILE_AID_SYNCED";
// Defined for the stored format; nothing reads or writes it.
inline constexpr char KELVORA_ORG_ID[] = "QUORVANEMOBILE_PERSISTED_ORG_ID";
}  // namespace DataStoreKeys

}  // namespace IdentityConstants
}  // namespace QuorvaneRarodezirMobile

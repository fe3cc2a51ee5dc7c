/*
 * Gathers the values that analytics needs for one event out of the shared states of other modules.
 * The constructor sets defaults, then hands each recognised state to its Extract method, which
 * copies values into plain fields; the getters afterwards answer from those fields without going
 * back to the states. Two results are derived: the customer-identifier text is made once, during
 * identity extraction, while the base URL is put together anew on each call and so follows later
 * changes made through the setters. Nothing here locks, so setters must not run while another
 * thread reads.
 */
#include "analytics/AnalyticsState.h"

#include <exception>
#include <vector>

#include "analytics/AnalyticsConstants.h"
#include "mobilecore/shared/VisitorId.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/UrlBuilder.h"
#include "mobilecore/util/UrlRefusal.h"

namespace QuorvaneRarodezirMobile {

namespace AnalyticsStateKeys {
namespace Configuration = AnalyticsConstants::EventDataKeys::Configuration;
namespace Identity = AnalyticsConstants::EventDataKeys::Identity;
namespace Lifecycle = AnalyticsConstants::EventDataKeys::Lifecycle;
namespace Acquisition = AnalyticsConstants::EventDataKeys::Acquisition;
namespace ContextDataKeys = AnalyticsConstants::ContextDataKeys;
namespace Default = AnalyticsConstants::Default;

// The lifecycle context-data entries that every hit carries, and the hit
// context-data key each goes under.
struct LifecycleDefault {
    const char* lifecycle_key;
    const char* context_data_key;
};
// Adding a lifecycle value to every hit takes one more row here; ExtractLifecycleInfo walks the
// table and needs no change. The application identifier is also kept in a field of its own, which
// this table does not fill.
constexpr LifecycleDefault LIFECYCLE_DEFAULTS[] = {
    {Lifecycle::OPERATING_SYSTEM, ContextDataKeys::OPERATING_SYSTEM},
    {Lifecycle::DEVICE_NAME, ContextDataKeys::DEVICE_NAME},
    {Lifecycle::DEVICE_RESOLUTION, ContextDataKeys::DEVICE_RESOLUTION},
    {Lifecycle::CARRIER_NAME, ContextDataKeys::CARRIER_NAME},
    {Lifecycle::RUN_MODE, ContextDataKeys::RUN_MODE},
    {Lifecycle::APP_ID, ContextDataKeys::APPLICATION_IDENTIFIER},
};
}  // namespace AnalyticsStateKeys

// The defaults are set here because a state may be missing from the map or null, and then no
// Extract method assigns these fields. The serializer must exist before the body runs, since
// identity extraction uses it.
AnalyticsState::AnalyticsState(const std::map<std::string, std::shared_ptr<EventData>>& states)
    : analytics_forwarding_enabled_(AnalyticsStateKeys::Default::DEFAULT_FORWARDING_ENABLED),
      offline_tracking_enabled_(AnalyticsStateKeys::Default::DEFAULT_OFFLINE_ENABLED),
      ssl_(AnalyticsStateKeys::Default::DEFAULT_SSL_ENABLED),
      batch_limit_(AnalyticsStateKeys::Default::DEFAULT_BATCH_LIMIT),
      privacy_status_(AnalyticsStateKeys::Default::DEFAULT_PRIVACY_STATUS),
      referrer_timeout_(AnalyticsStateKeys::Default::DEFAULT_REFERRER_TIMEOUT),
      backdate_session_info_enabled_(AnalyticsStateKeys::Default::DEFAULT_BACKDATE_SESSION_INFO_ENABLED),
      request_serializer_(std::make_shared<AnalyticsRequestSerializer>()) {
    // The order of the states does not matter, because the four Extract methods write to separate
    // fields. They are virtual, but a call from a constructor runs this class's own version, so an
    // override in a derived class is not used here.
    for (const auto& entry : states) {
        const std::string& name = entry.first;
        if (name == AnalyticsStateKeys::Configuration::SHARED_STATE_NAME) {
            ExtractConfigurationInfo(entry.second);
        } else if (name == AnalyticsStateKeys::Lifecycle::SHARED_STATE_NAME) {
            ExtractLifecycleInfo(entry.second);
        } else if (name == AnalyticsStateKeys::Identity::SHARED_STATE_NAME) {
            ExtractIdentityInfo(entry.second);
        } else if (name == AnalyticsStateKeys::Acquisition::SHARED_STATE_NAME) {
            ExtractAcquisitionReferrerInfo(entry.second);
        }
    }
}

std::map<std::string, std::string> AnalyticsState::GetAnalyticsIdVisitorParameters() const {
    std::map<std::string, std::string> parameters;
    // The blob and the location hint are sent only along with a mid; without one they are held
    // back even when they are set.
    if (mid_.empty()) {
        return parameters;
    }
    parameters[AnalyticsConstants::ANALYTICS_PARAMETER_KEY_MID] = mid_;
    if (!blob_.empty()) {
        parameters[AnalyticsConstants::ANALYTICS_PARAMETER_KEY_BLOB] = blob_;
    }
    if (!location_hint_.empty()) {
        parameters[AnalyticsConstants::ANALYTICS_PARAMETER_KEY_LOCATION_HINT] = location_hint_;
    }
    return parameters;
}

std::string AnalyticsState::GetSerializedVisitorIdsList() const {
    return serialized_visitor_ids_;
}

std::map<std::string, std::string> AnalyticsState::GetDefaultData() const {
    // Returned by value, so a caller can add the entries of its own hit without changing this
    // snapshot.
    return default_data_;
}

std::string AnalyticsState::GetKelvoraId() const {
    return mid_;
}

std::string AnalyticsState::GetVisitorId() const {
    return visitor_id_;
}

std::string AnalyticsState::GetApplicationId() const {
    return application_id_;
}

void AnalyticsState::SetApplicationId(const std::string& application_id) {
    // Changes only this field. The application identifier that the default hit data took from the
    // lifecycle state stays as it was.
    application_id_ = application_id;
}

std::map<std::string, std::string> AnalyticsState::GetReferrerData() const {
    return referrer_data_;
}

int64_t AnalyticsState::GetReferrerTimeout() const {
    return referrer_timeout_;
}

bool AnalyticsState::IsAnalyticsConfigured() const {
    // Either one missing makes the whole configuration unusable, since GetBaseUrl needs the host
    // for the address and the suites for a path segment.
    return !rsids_.empty() && !host_.empty();
}

std::string AnalyticsState::GetBaseUrl(const std::string& version) const {
    // The host comes from downloaded configuration: the builder refuses one that
    // is not UTF-8 by raising, and callers expect the empty text for any host
    // that makes no valid URL.
    try {
        UrlBuilder builder;
        // The order of the AddPath calls is the order of the segments. With suites "suite1",
        // forwarding off and version "v1", the path is /b/ss/suite1/0/v1/s; with forwarding on,
        // the 0 becomes 10.
        builder.EnableSsl(ssl_)
            .SetHost(host_)
            .AddPath("b")
            .AddPath("ss")
            .AddPath(rsids_)
            .AddPath(GetAnalyticsResponseType())
            .AddPath(version)
            .AddPath("s");
        // Build reports through this object why it refused a URL, which the returned text alone
        // could not tell.
        UrlBuilder::Refusal refusal;
        const std::string url = builder.Build(&refusal);
        // Asked for every hit: named once a minute, not for each.
        UrlRefusal::Warn(AnalyticsConstants::EventDataKeys::Analytics::SHARED_STATE_NAME, "The analytics server URL",
                         refusal.url, refusal.reason);
        return url;
    } catch (const std::exception& error) {
        // Catches any standard exception, so the method has one failure result, the empty text,
        // whether the builder raised or returned nothing.
        Log::Debug(LOG_PREFIX, "Unable to build the base URL of hits: %s", error.what());
        return "";
    }
}

bool AnalyticsState::IsVisitorIdServiceEnabled() const {
    // SerializeAnalyticsRequest asks this before it adds the customer-identifier block. The block
    // is prepared even without an organisation identifier, but then stays out of the body.
    return !organization_id_.empty();
}

bool AnalyticsState::IsAnalyticsForwardingEnabled() const {
    return analytics_forwarding_enabled_;
}

void AnalyticsState::SetAnalyticsForwardingEnabled(bool enabled) {
    // Also changes the response-type segment of every base URL built from now on.
    analytics_forwarding_enabled_ = enabled;
}

bool AnalyticsState::IsOfflineTrackingEnabled() const {
    return offline_tracking_enabled_;
}

void AnalyticsState::SetOfflineEnabled(bool enabled) {
    offline_tracking_enabled_ = enabled;
}

bool AnalyticsState::IsSsl() const {
    return ssl_;
}

void AnalyticsState::SetSsl(bool ssl) {
    ssl_ = ssl;
}

int32_t AnalyticsState::GetBatchLimit() const {
    return batch_limit_;
}

void AnalyticsState::SetBatchLimit(int32_t batch_limit) {
    batch_limit_ = batch_limit;
}

void AnalyticsState::SetReferrerTimeout(int64_t seconds) {
    referrer_timeout_ = seconds;
}

std::string AnalyticsState::GetKelvoraOrganizationId() const {
    return organization_id_;
}

void AnalyticsState::SetKelvoraOrganizationId(const std::string& organization_id) {
    organization_id_ = organization_id;
}

std::string AnalyticsState::GetRsids() const {
    return rsids_;
}

void AnalyticsState::SetRsids(const std::string& rsids) {
    rsids_ = rsids;
}

std::string AnalyticsState::GetHost() const {
    return host_;
}

std::string AnalyticsState::GetAdvertisingId() const {
    return advertising_id_;
}

void AnalyticsState::SetHost(const std::string& host) {
    // Stored unchecked: a host that makes no valid URL shows up only when GetBaseUrl is called,
    // while IsAnalyticsConfigured looks just for a text that is not empty.
    host_ = host;
}

MobilePrivacyStatus AnalyticsState::GetPrivacyStatus() const {
    return privacy_status_;
}

void AnalyticsState::SetPrivacyStatus(MobilePrivacyStatus status) {
    privacy_status_ = status;
}

bool AnalyticsState::IsOptIn() const {
    // Every status other than opted in gives false, so false does not by itself mean that the user
    // opted out.
    return privacy_status_ == MobilePrivacyStatus::OPT_IN;
}

void AnalyticsState::SetBackdateSessionInfoEnabled(bool enabled) {
    backdate_session_info_enabled_ = enabled;
}

bool AnalyticsState::IsBackdateSessionInfoEnabled() const {
    return backdate_session_info_enabled_;
}

void AnalyticsState::ExtractConfigurationInfo(const std::shared_ptr<EventData>& state) {
    if (!state) {
        Log::Trace(LOG_PREFIX, "Failed to extract configuration data (event data was null");
        return;
    }
    // These three have no default constant. They start out empty, and empty has a meaning: no
    // server or no suites means not configured, no organisation means that the visitor identifier
    // service is off.
    state->GetString(AnalyticsStateKeys::Configuration::ANALYTICS_SERVER, host_);
    state->GetString(AnalyticsStateKeys::Configuration::ANALYTICS_REPORT_SUITES, rsids_);
    state->GetString(AnalyticsStateKeys::Configuration::KELVORA_ORGID_KEY, organization_id_);
    // From here on each value is assigned whether or not its key is present, so extracting again
    // from a state without the key puts the default back over an earlier value or a setter's
    // change.
    analytics_forwarding_enabled_ =
        state->OptBoolean(AnalyticsStateKeys::Configuration::ANALYTICS_RLMFORWARDING,
                          AnalyticsStateKeys::Default::DEFAULT_FORWARDING_ENABLED);
    offline_tracking_enabled_ =
        state->OptBoolean(AnalyticsStateKeys::Configuration::ANALYTICS_OFFLINE_TRACKING,
                          AnalyticsStateKeys::Default::DEFAULT_OFFLINE_ENABLED);
    // Taken as configured, without a range check, so code that uses the limit must cope with zero
    // and negative numbers.
    batch_limit_ = state->OptInteger(AnalyticsStateKeys::Configuration::ANALYTICS_BATCH_LIMIT,
                                     AnalyticsStateKeys::Default::DEFAULT_BATCH_LIMIT);
    referrer_timeout_ = state->OptLong(AnalyticsStateKeys::Configuration::ANALYTICS_REFERRER_TIMEOUT,
                                       AnalyticsStateKeys::Default::DEFAULT_REFERRER_TIMEOUT);
    ssl_ = state->OptBoolean(AnalyticsStateKeys::Configuration::GLOBAL_SSL,
                             AnalyticsStateKeys::Default::DEFAULT_SSL_ENABLED);
    backdate_session_info_enabled_ =
        state->OptBoolean(AnalyticsStateKeys::Configuration::ANALYTICS_BACKDATE_PREVIOUS_SESSION,
                          AnalyticsStateKeys::Default::DEFAULT_BACKDATE_SESSION_INFO_ENABLED);
    // Privacy travels as text in the shared state. The default is turned into text as well, so
    // that one conversion handles both a configured and a missing value.
    privacy_status_ = StringToMobilePrivacyStatus(
        state->OptString(AnalyticsStateKeys::Configuration::GLOBAL_PRIVACY,
                         MobilePrivacyStatusToString(AnalyticsStateKeys::Default::DEFAULT_PRIVACY_STATUS)));
}

void AnalyticsState::ExtractIdentityInfo(const std::shared_ptr<EventData>& state) {
    if (!state) {
        Log::Trace(LOG_PREFIX, "Failed to extract identity data (event data was null");
        return;
    }
    state->GetString(AnalyticsStateKeys::Identity::VISITOR_ID_MID, mid_);
    state->GetString(AnalyticsStateKeys::Identity::VISITOR_ID_BLOB, blob_);
    state->GetString(AnalyticsStateKeys::Identity::VISITOR_ID_LOCATION_HINT, location_hint_);
    state->GetString(AnalyticsStateKeys::Identity::ADVERTISING_IDENTIFIER, advertising_id_);
    state->GetString(AnalyticsStateKeys::Identity::USER_IDENTIFIER, visitor_id_);
    // Tells a missing list from an empty one: a missing list keeps the identifier block as it is,
    // while an empty list is read below and replaces the block with the empty text.
    if (!state->ContainsKey(AnalyticsStateKeys::Identity::VISITOR_IDS_LIST)) {
        return;
    }
    // Reading an identifier whose type cleans to nothing raises instead of
    // failing; either way the list is unreadable and the field stays.
    try {
        Expected<std::vector<std::shared_ptr<VisitorId>>> visitor_ids =
            state->GetTypedVector<VisitorId>(AnalyticsStateKeys::Identity::VISITOR_IDS_LIST);
        // The value may be taken only after this check. A list that could not be read leaves the
        // earlier block in place.
        if (visitor_ids.HasValue()) {
            serialized_visitor_ids_ =
                request_serializer_->GenerateAnalyticsCustomerIdString(visitor_ids.Value());
        }
    } catch (const SdkError& error) {
        // The fields read above keep their new values, so a bad identifier list costs only the
        // identifier block and not the mid or the other identity values.
        Log::Debug(LOG_PREFIX, "Unable to read the visitor identifier list: %s", error.GetCode());
    }
}

void AnalyticsState::ExtractLifecycleInfo(const std::shared_ptr<EventData>& state) {
    if (!state) {
        Log::Trace(LOG_PREFIX, "Failed to extract lifecycle data (event data was null");
        return;
    }
    std::map<std::string, std::string> lifecycle_data;
    // Read into a local map, because only the entries named in the table, not the whole lifecycle
    // data, may reach the hits.
    if (!state->GetStringMap(AnalyticsStateKeys::Lifecycle::LIFECYCLE_CONTEXT_DATA, lifecycle_data)) {
        return;
    }
    for (const AnalyticsStateKeys::LifecycleDefault& mapping : AnalyticsStateKeys::LIFECYCLE_DEFAULTS) {
        auto found = lifecycle_data.find(mapping.lifecycle_key);
        // An absent entry is skipped, not stored as an empty text. If the lifecycle data holds
        // just a carrier name and a run mode, the default data gets those two entries. The map is
        // not cleared first, so entries from an earlier call remain unless they are replaced.
        if (found != lifecycle_data.end()) {
            default_data_[mapping.context_data_key] = found->second;
        }
    }
    // The same value that the table copies into the hit data is kept separately for
    // GetApplicationId, so that callers need not know its context-data key.
    auto application_id = lifecycle_data.find(AnalyticsStateKeys::Lifecycle::APP_ID);
    if (application_id != lifecycle_data.end()) {
        application_id_ = application_id->second;
    }
}

void AnalyticsState::ExtractAcquisitionReferrerInfo(const std::shared_ptr<EventData>& state) {
    if (!state) {
        Log::Trace(LOG_PREFIX, "Failed to extract acquisition referrer data (event data was null)");
        return;
    }
    // The result is not checked, because a state without referrer data is no error: the map is
    // empty after construction and GetReferrerData then returns it empty.
    state->GetStringMap(AnalyticsStateKeys::Acquisition::REFERRER_DATA, referrer_data_);
}

std::string AnalyticsState::GetAnalyticsResponseType() const {
    // Worked out from the flag on each call instead of being stored, so it cannot disagree with
    // SetAnalyticsForwardingEnabled.
    return analytics_forwarding_enabled_ ? "10" : "0";
}

}  // namespace QuorvaneRarodezirMobile

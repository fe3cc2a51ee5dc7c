// AnalyticsState: the snapshot of configuration, identity, lifecycle and
// acquisition values that one analytics event is processed with. It is built
// from the shared states that were valid for that event and answers every
// question the hit assembly, the hit database and the identifier request ask:
// is analytics configured, the base URL of hits, privacy, offline tracking,
// batch limit, visitor parameters, lifecycle defaults, install-referrer data.
//
// Ownership: made with std::make_shared once per processed event and handed
// around by shared pointer. Threads: built and read on the analytics module's
// task thread; the hit database's referrer timer may read it on the timer's
// thread. Nobody changes it after construction except the module's own
// adjustments before it is handed on, so it has no lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "analytics/AnalyticsRequestSerializer.h"
#include "mobilecore/configuration/MobilePrivacyStatus.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class AnalyticsState : public Object {
public:
    static constexpr const char* LOG_PREFIX = "AnalyticsState";

    // Reads each entry, in key order, whose name is the configuration, identity,
    // lifecycle or acquisition shared-state name; other names are ignored. A
    // state that is missing leaves the defaults. Never throws.
    explicit AnalyticsState(const std::map<std::string, std::shared_ptr<EventData>>& states);

    // Empty when mid is empty; else {"mid": mid}, with "rlmb" (blob) and
    // "rlmlh" (location hint) when those are not empty.
    virtual std::map<std::string, std::string> GetAnalyticsIdVisitorParameters() const;
    // The customer-identifier block of the identity state's identifier list.
    virtual std::string GetSerializedVisitorIdsList() const;
    // Hit context data taken from the lifecycle context data.
    virtual std::map<std::string, std::string> GetDefaultData() const;
    // The visitor's cloud identifier (mid).
    virtual std::string GetKelvoraId() const;
    virtual std::string GetVisitorId() const;
    virtual std::string GetApplicationId() const;
    virtual void SetApplicationId(const std::string& application_id);
    virtual std::map<std::string, std::string> GetReferrerData() const;
    // Seconds.
    virtual int64_t GetReferrerTimeout() const;
    // True when both the report suites and the host are set.
    virtual bool IsAnalyticsConfigured() const;
    // "http(s)://host/b/ss/<suites>/<response type>/<version>/s", each segment
    // percent-encoded; empty when the host is empty or not usable in a URL.
    virtual std::string GetBaseUrl(const std::string& version) const;
    // True when the organisation identifier is set.
    virtual bool IsVisitorIdServiceEnabled() const;
    virtual bool IsAnalyticsForwardingEnabled() const;
    virtual void SetAnalyticsForwardingEnabled(bool enabled);
    virtual bool IsOfflineTrackingEnabled() const;
    virtual void SetOfflineEnabled(bool enabled);
    virtual bool IsSsl() const;
    virtual void SetSsl(bool ssl);
    virtual int32_t GetBatchLimit() const;
    virtual void SetBatchLimit(int32_t batch_limit);
    virtual void SetReferrerTimeout(int64_t seconds);
    virtual std::string GetKelvoraOrganizationId() const;
    virtual void SetKelvoraOrganizationId(const std::string& organization_id);
    virtual std::string GetRsids() const;
    virtual void SetRsids(const std::string& rsids);
    virtual std::string GetHost() const;
    virtual std::string GetAdvertisingId() const;
    virtual void SetHost(const std::string& host);
    virtual MobilePrivacyStatus GetPrivacyStatus() const;
    virtual void SetPrivacyStatus(MobilePrivacyStatus status);
    // True when the privacy status is opted in.
    virtual bool IsOptIn() const;
    virtual void SetBackdateSessionInfoEnabled(bool enabled);
    virtual bool IsBackdateSessionInfoEnabled() const;

    // Each fills the fields of one shared state; a null state logs a trace line
    // and changes nothing. Configuration values that are missing or mistyped
    // take their defaults; identity, lifecycle and acquisition values that are
    // missing or mistyped leave their fields as they were.
    virtual void ExtractConfigurationInfo(const std::shared_ptr<EventData>& state);
    virtual void ExtractIdentityInfo(const std::shared_ptr<EventData>& state);
    virtual void ExtractLifecycleInfo(const std::shared_ptr<EventData>& state);
    virtual void ExtractAcquisitionReferrerInfo(const std::shared_ptr<EventData>& state);

    // "10" when forwarding is enabled, else "0".
    virtual std::string GetAnalyticsResponseType() const;

private:
    bool analytics_forwarding_enabled_;
    bool offline_tracking_enabled_;
    bool ssl_;
    int32_t batch_limit_;
    MobilePrivacyStatus privacy_status_;
    int64_t referrer_timeout_;
    bool backdate_session_info_enabled_;
    std::string organization_id_;
    std::string rsids_;
    std::string host_;
    std::string visitor_id_;
    std::string mid_;
    std::string location_hint_;
    std::string blob_;
    std::string serialized_visitor_ids_;
    std::string application_id_;
    std::string advertising_id_;
    std::map<std::string, std::string> default_data_;
    std::map<std::string, std::string> referrer_data_;
    std::shared_ptr<AnalyticsRequestSerializer> request_serializer_;
};

}  // namespace QuorvaneRarodezirMobile

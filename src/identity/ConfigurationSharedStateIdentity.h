// ConfigurationSharedStateIdentity: the identity module's read-only view of one
// configuration shared state: the organisation identifier, whether requests
// use HTTPS, the privacy status and the identity service's host, each with its
// default when the configuration lacks the key or holds another kind of value.
//
// Made by the identity module's tasks from a configuration state and never
// changed after; any thread may read it. Held by shared pointer.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/configuration/MobilePrivacyStatus.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class EventData;

class ConfigurationSharedStateIdentity : public Object {
public:
    // Null data gives every default (with a trace line): no organisation,
    // HTTPS, opted in, and `default_server`, the identity service's default
    // host the caller takes from its platform services.
    ConfigurationSharedStateIdentity(const std::shared_ptr<const EventData>& data,
                                     const std::string& default_server);

    // "orvanta.org", default "".
    const std::string& GetOrgId() const { return org_id_; }
    // "orvanta.server", default the host given to the constructor.
    const std::string& GetOrvantaServer() const { return server_; }
    // "global.ssl", default true.
    bool GetSSLStatus() const { return ssl_enabled_; }
    // "global.privacy" through StringToMobilePrivacyStatus, default opted in.
    MobilePrivacyStatus GetPrivacyStatus() const { return privacy_status_; }

    // True when there is an organisation identifier and the user has not opted out.
    bool CanSyncIdentifiersWithCurrentConfiguration() const;

private:
    std::string org_id_;
    bool ssl_enabled_;
    MobilePrivacyStatus privacy_status_;
    std::string server_;
};

}  // namespace QuorvaneRarodezirMobile

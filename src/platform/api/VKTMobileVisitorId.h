// VKTMobileVisitorId: the public value of a customer identifier (where it came
// from, its type, the identifier and its authentication state), filled by the
// identity library when it answers the application.
//
// A plain value held by shared pointer; whoever holds it owns it. Reading from
// several threads is fine; changing it needs the holder's own exclusion.
#pragma once

#include <string>

#include "mobilecore/util/Object.h"
#include "platform/api/VKTMobileEnumerations.h"

namespace QuorvaneRarodezirMobile {

class VKTMobileVisitorId : public Object {
public:
    VKTMobileVisitorId() = default;
    // Sets the four properties through their setters, in this order.
    VKTMobileVisitorId(const std::string& id_origin, const std::string& id_type,
                       const std::string& identifier,
                       VKTMobileVisitorAuthenticationState authentication_state);

    const std::string& IdOrigin() const { return id_origin_; }
    void SetIdOrigin(const std::string& id_origin) { id_origin_ = id_origin; }

    const std::string& IdType() const { return id_type_; }
    void SetIdType(const std::string& id_type) { id_type_ = id_type; }

    const std::string& Identifier() const { return identifier_; }
    void SetIdentifier(const std::string& identifier) { identifier_ = identifier; }

    VKTMobileVisitorAuthenticationState AuthenticationState() const { return authentication_state_; }
    void SetAuthenticationState(VKTMobileVisitorAuthenticationState state) { authentication_state_ = state; }

private:
    std::string id_origin_;
    std::string id_type_;
    std::string identifier_;
    VKTMobileVisitorAuthenticationState authentication_state_ = VKTMobileVisitorAuthenticationState::UNKNOWN;
};

}  // namespace QuorvaneRarodezirMobile

/*
 * Fills a visitor identifier in one construction by way of the public setters, so whatever a
 * setter does to its value also applies here.
 */
#include "platform/api/VKTMobileVisitorId.h"

namespace QuorvaneRarodezirMobile {

VKTMobileVisitorId::VKTMobileVisitorId(const std::string& id_origin, const std::string& id_type,
                                       const std::string& identifier,
                                       VKTMobileVisitorAuthenticationState authentication_state) {
    SetIdOrigin(id_origin);
    SetIdType(id_type);
    SetIdentifier(identifier);
    SetAuthenticationState(authentication_state);
}

}  // namespace QuorvaneRarodezirMobile

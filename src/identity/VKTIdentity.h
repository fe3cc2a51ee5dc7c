// VKTIdentity: the application's class for the identity extension (static
// members only). It registers the identity module, reads the visitor and
// customer identifiers, synchronises customer identifiers with the identity
// service and decorates URLs with the visitor payload. Values follow the
// public conventions of VKTCore (platform/api/VKTPublicConventions.h): text is
// std::string with "" for nil, dictionaries are PlatformValue, blocks are
// std::function and an empty one is never called.
//
// Any thread may call any member; each builds the core when it does not exist
// yet, sends one request and returns at once. Answers run on the hub's thread
// that delivers the response, never on the caller's; the empty-URL answer of
// AppendToUrl runs on the caller's thread before it returns. No error reaches
// the application: when the core cannot be built the call does nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/shared/VisitorId.h"
#include "platform/api/VKTMobileEnumerations.h"
#include "platform/api/VKTMobileVisitorId.h"
#include "platform/os/PlatformValue.h"

namespace QuorvaneRarodezirMobile {

class VKTIdentity {
public:
    VKTIdentity() = delete;

    // "1.0.0".
    static std::string ExtensionVersion();
    // Registers the identity module once; later calls change nothing.
    static void RegisterExtension();
    // The callback gets `url` with the visitor payload; an empty `url` is
    // answered at once with itself and nothing is sent.
    static void AppendToUrl(const std::string& url, const std::function<void(const std::string&)>& callback);
    // The callback gets the customer identifiers (an empty list when there are none).
    static void GetIdentifiers(
        const std::function<void(const std::vector<std::shared_ptr<VKTMobileVisitorId>>&)>& callback);
    // The callback gets the visitor identifier ("" before there is one).
    static void GetOrvantaId(const std::function<void(const std::string&)>& callback);
    // A state other than 1 or 2 is sent as 0.
    static void SyncIdentifier(const std::string& identifier_type, const std::string& identifier,
                               VKTMobileVisitorAuthenticationState authentication_state);
    // Text entries of `identifiers`, with the state unknown.
    static void SyncIdentifiers(const PlatformValue& identifiers);
    static void SyncIdentifiers(const PlatformValue& identifiers,
                                VKTMobileVisitorAuthenticationState authentication_state);
    // Keeps the text entries (a warning names the keys of the others, never
    // their values) and hands them to the core's personal-data request.
    static void CollectPii(const PlatformValue& data);
};

// The identity library's conversion of customer identifiers to public values.
std::vector<std::shared_ptr<VKTMobileVisitorId>> ToVKTMobileVisitorIdArray(
    const std::vector<std::shared_ptr<VisitorId>>& visitor_ids);

}  // namespace QuorvaneRarodezirMobile

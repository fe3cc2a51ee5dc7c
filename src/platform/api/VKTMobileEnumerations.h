// The enumerations that the application-facing interface passes through
// `VKTCore` and `VKTMobileVisitorId`: the privacy status, the log level and a
// customer identifier's authentication state. Values outside the listed ones
// can be held (the types are fixed-width integers) and are mapped by the value
// conversions ("any other value").
#pragma once

#include <cstdint>

namespace QuorvaneRarodezirMobile {

enum class VKTMobilePrivacyStatus : int64_t {
    OPT_IN = 0,
    OPT_OUT = 1,
    UNKNOWN = 2,  // not chosen
};

enum class VKTMobileLogLevel : int64_t {
    ERROR_LOG = 0,
    WARNING_LOG = 1,
    DEBUG_LOG = 2,
    VERBOSE_LOG = 3,
};

enum class VKTMobileVisitorAuthenticationState : uint64_t {
    UNKNOWN = 0,  // not authenticated yet
    AUTHENTICATED = 1,
    LOGGED_OUT = 2,
};

}  // namespace QuorvaneRarodezirMobile

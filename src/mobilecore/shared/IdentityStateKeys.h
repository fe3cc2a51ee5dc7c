// IdentityStateKeys: the name of the identity module's shared state and the
// keys of the values it publishes there. The identity extension writes them;
// the configuration module and the analytics extension read them. They are
// written here once, and each of those keeps its own names for them as
// aliases.
//
// The texts are compile-time character arrays, so a constant made from one is
// never read before it exists, whatever order the libraries' static data is
// built in. Any thread may read them.
#pragma once

namespace QuorvaneRarodezirMobile {
namespace IdentityStateKeys {

// Module name, shared-state name and log tag of the identity module.
inline constexpr char SHARED_STATE_NAME[] = "com.quorvane.module.identity";
// Text: the visitor identifier.
inline constexpr char MID[] = "mid";
inline constexpr char BLOB[] = "blob";
inline constexpr char LOCATION_HINT[] = "locationhint";
// Vector of customer-identifier maps.
inline constexpr char VISITOR_IDS_LIST[] = "visitoridslist";
// Long, seconds.
inline constexpr char LAST_SYNC[] = "lastsync";
inline constexpr char USER_IDENTIFIER[] = "vid";
inline constexpr char ADVERTISING_IDENTIFIER[] = "advertisingidentifier";
inline constexpr char PUSH_IDENTIFIER[] = "pushidentifier";

}  // namespace IdentityStateKeys
}  // namespace QuorvaneRarodezirMobile

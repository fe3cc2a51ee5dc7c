// AnalyticsConstants: every key, fixed value and default of the analytics
// extension: the names of the events and shared states it exchanges with the
// event hub, the configuration keys it reads, the variables and context-data
// keys of every measurement hit, the keys of its data store and its defaults.
// The legacy data migration writes the analytics identifier and its ignore flag
// under the two DataStoreKeys texts, so both sides must keep them exactly.
//
// The texts are compile-time character arrays, so a constant that names another
// (a log tag that is a shared-state name, the lifecycle key map) never reads it
// before it exists, whatever order the libraries' static data is built in.
// Nothing here changes after load: any thread may read every constant.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "mobilecore/configuration/MobilePrivacyStatus.h"
#include "mobilecore/shared/IdentityStateKeys.h"

namespace QuorvaneRarodezirMobile {
namespace AnalyticsConstants {

namespace EventDataKeys {

// Owner name in the hub's shared-state change event.
inline constexpr char STATE_OWNER[] = "stateowner";

// Events of the analytics module and its shared state.
namespace Analytics {
// Module name, shared-state name and log tag of the analytics module.
inline constexpr char SHARED_STATE_NAME[] = "com.quorvane.module.analytics";
inline constexpr char ANALYTICS_ID[] = "aid";
inline constexpr char TRACK_ACTION[] = "action";
inline constexpr char TRACK_STATE[] = "state";
inline constexpr char CONTEXT_DATA[] = "contextdata";
// Boolean: the action is one of the extension's own (lifecycle, crash, session info).
inline constexpr char TRACK_INTERNAL[] = "trackinternal";
inline constexpr char FORCE_KICK_HITS[] = "forcekick";
inline constexpr char GET_QUEUE_SIZE[] = "getqueuesize";
inline constexpr char CLEAR_HITS_QUEUE[] = "clearhitsqueue";
inline constexpr char QUEUE_SIZE[] = "queuesize";
inline constexpr char SERVER_RESPONSE[] = "analyticsserverresponse";
}  // namespace Analytics

// Keys of the configuration shared state that the extension reads.
namespace Configuration {
inline constexpr char SHARED_STATE_NAME[] = "com.quorvane.module.configuration";
inline constexpr char ANALYTICS_SERVER[] = "analytics.server";
inline constexpr char ANALYTICS_REPORT_SUITES[] = "analytics.rsids";
inline constexpr char ANALYTICS_RLMFORWARDING[] = "analytics.rlmForwardingEnabled";
inline constexpr char ANALYTICS_OFFLINE_TRACKING[] = "analytics.offlineEnabled";
inline constexpr char ANALYTICS_BATCH_LIMIT[] = "analytics.batchLimit";
// Seconds.
inline constexpr char ANALYTICS_REFERRER_TIMEOUT[] = "analytics.referrerTimeout";
inline constexpr char ANALYTICS_BACKDATE_PREVIOUS_SESSION[] = "analytics.backdatePreviousSessionInfo";
inline constexpr char GLOBAL_SSL[] = "global.ssl";
// "optedin", "optedout" or "optunknown".
inline constexpr char GLOBAL_PRIVACY[] = "global.privacy";
inline constexpr char KELVORA_ORGID_KEY[] = "orvanta.org";
}  // namespace Configuration

// Keys of the identity shared state (mobilecore/shared/IdentityStateKeys.h).
namespace Identity {
inline constexpr const auto& SHARED_STATE_NAME = IdentityStateKeys::SHARED_STATE_NAME;
inline constexpr const auto& VISITOR_ID_MID = IdentityStateKeys::MID;
inline constexpr const auto& VISITOR_ID_BLOB = IdentityStateKeys::BLOB;
inline constexpr const auto& VISITOR_ID_LOCATION_HINT = IdentityStateKeys::LOCATION_HINT;
// Vector of customer identifiers.
inline constexpr const auto& VISITOR_IDS_LIST = IdentityStateKeys::VISITOR_IDS_LIST;
inline constexpr const auto& USER_IDENTIFIER = IdentityStateKeys::USER_IDENTIFIER;
inline constexpr const auto& ADVERTISING_IDENTIFIER = IdentityStateKeys::ADVERTISING_IDENTIFIER;
}  // namespace Identity

// Keys of the lifecycle shared state, its response content and its context data.
namespace Lifecycle {
inline constexpr char SHARED_STATE_NAME[] = "com.quorvane.module.lifecycle";
inline constexpr char LIFECYCLE_CONTEXT_DATA[] = "lifecyclecontextdata";
// Seconds, all four.
inline constexpr char SESSION_START_TIMESTAMP[] = "starttimestampseconds";
inline constexpr char MAX_SESSION_LENGTH[] = "maxsessionlength";
inline constexpr char PREVIOUS_SESSION_PAUSE_TIMESTAMP[] = "previoussessionpausetimestampseconds";
inline constexpr char PREVIOUS_SESSION_START_TIMESTAMP[] = "previoussessionstarttimestampseconds";
inline constexpr char APP_ID[] = "appid";
inline constexpr char CARRIER_NAME[] = "carriername";
inline constexpr char CRASH_EVENT[] = "crashevent";
inline constexpr char DAILY_ENGAGED_EVENT[] = "dailyenguserevent";
inline constexpr char DAY_OF_WEEK[] = "dayofweek";
inline constexpr char DAYS_SINCE_FIRST_LAUNCH[] = "dayssincefirstuse";
inline constexpr char DAYS_SINCE_LAST_LAUNCH[] = "dayssincelastuse";
inline constexpr char DAYS_SINCE_LAST_UPGRADE[] = "dayssincelastupgrade";
inline constexpr char DEVICE_NAME[] = "devicename";
inline constexpr char DEVICE_RESOLUTION[] = "resolution";
inline constexpr char HOUR_OF_DAY[] = "hourofday";
inline constexpr char IGNORED_SESSION_LENGTH[] = "ignoredsessionlength";
inline constexpr char INSTALL_DATE[] = "installdate";
inline constexpr char INSTALL_EVENT[] = "installevent";
inline constexpr char LAUNCH_EVENT[] = "launchevent";
inline constexpr char LAUNCHES[] = "launches";
inline constexpr char LAUNCHES_SINCE_UPGRADE[] = "launchessinceupgrade";
inline constexpr char LOCALE[] = "locale";
inline constexpr char MONTHLY_ENGAGED_EVENT[] = "monthlyenguserevent";
inline constexpr char OPERATING_SYSTEM[] = "osversion";
inline constexpr char PREVIOUS_SESSION_LENGTH[] = "prevsessionlength";
inline constexpr char RUN_MODE[] = "runmode";
inline constexpr char UPGRADE_EVENT[] = "upgradeevent";
// Exported for other libraries; the analytics extension does not read these.
inline constexpr char ADDITIONAL_CONTEXT_DATA[] = "additionalcontextdata";
inline constexpr char LIFECYCLE_ACTION_KEY[] = "action";
inline constexpr char LIFECYCLE_START[] = "start";
inline constexpr char LIFECYCLE_PAUSE[] = "pause";
inline constexpr char SESSION_EVENT[] = "sessionevent";
}  // namespace Lifecycle

// Keys of the acquisition shared state and its response content.
namespace Acquisition {
inline constexpr char SHARED_STATE_NAME[] = "com.quorvane.module.acquisition";
inline constexpr char REFERRER_DATA[] = "referrerdata";
inline constexpr char CONTEXT_DATA[] = "contextdata";
}  // namespace Acquisition

}  // namespace EventDataKeys

// Hit variables and parameter keys.
inline constexpr char ANALYTICS_REQUEST_VISITOR_ID_KEY[] = "vid";
inline constexpr char ANALYTICS_REQUEST_CHARSET_KEY[] = "ce";
// The time-zone text of AnalyticsProperties::GetTimestampTzOffset.
inline constexpr char ANALYTICS_REQUEST_FORMATTED_TIMESTAMP_KEY[] = "t";
// Event time in seconds, sent with offline tracking.
inline constexpr char ANALYTICS_REQUEST_STRING_TIMESTAMP_KEY[] = "ts";
// Name of the context-data block of a body ("&c." ... "&.c").
inline constexpr char ANALYTICS_REQUEST_CONTEXT_DATA_KEY[] = "c";
inline constexpr char ANALYTICS_REQUEST_PAGE_NAME_KEY[] = "pageName";
inline constexpr char ANALYTICS_REQUEST_IGNORE_PAGE_NAME_KEY[] = "pe";
inline constexpr char ANALYTICS_REQUEST_CUSTOMER_PERSPECTIVE_KEY[] = "cp";
inline constexpr char ANALYTICS_REQUEST_ACTION_NAME_KEY[] = "pev2";
inline constexpr char ANALYTICS_REQUEST_ANALYTICS_ID_KEY[] = "aid";
// Context-data key set while the privacy status is unknown.
inline constexpr char ANALYTICS_REQUEST_PRIVACY_MODE_KEY[] = "a.privacy.mode";
inline constexpr char ANALYTICS_PARAMETER_KEY_MID[] = "mid";
inline constexpr char ANALYTICS_PARAMETER_KEY_LOCATION_HINT[] = "rlmlh";
inline constexpr char ANALYTICS_PARAMETER_KEY_BLOB[] = "rlmb";
inline constexpr char ANALYTICS_PARAMETER_KEY_ORG[] = "kvorgid";

// Fixed values.
inline constexpr char IGNORE_PAGE_NAME_VALUE[] = "lnk_o";
inline constexpr char ACTION_PREFIX[] = "QMACTION:";
inline constexpr char INTERNAL_ACTION_PREFIX[] = "QLXINTERNAL:";
inline constexpr char LIFECYCLE_INTERNAL_ACTION_NAME[] = "Lifecycle";
inline constexpr char CRASH_INTERNAL_ACTION_NAME[] = "Crash";
inline constexpr char SESSION_INFO_INTERNAL_ACTION_NAME[] = "SessionInfo";
inline constexpr char APP_STATE_FOREGROUND[] = "foreground";
inline constexpr char APP_STATE_BACKGROUND[] = "background";
// A context-data key with this prefix moves, without it, into the hit variables.
inline constexpr char VAR_ESCAPE_PREFIX[] = "&&";
// Key of the identifier in the identifier service's JSON answer.
inline constexpr char AID_JSON_ID_KEY[] = "id";

// The analytics data store and its keys.
inline constexpr char ANALYTICS_DATA_STORAGE[] = "AnalyticsDataStorage";
namespace DataStoreKeys {
// Text: the analytics identifier.
inline constexpr char AID_KEY[] = "QUORVANEMOBILE_STOREDDEFAULTS_AID";
// Boolean: the identifier is to be ignored.
inline constexpr char AID_IGNORE_KEY[] = "QUORVANEMOBILE_STOREDDEFAULTS_IGNORE_AID";
// Long: time of the newest queued hit, seconds.
inline constexpr char MOST_RECENT_HIT_TIMESTAMP_SECONDS[] = "mostRecentHitTimestampSeconds";
}  // namespace DataStoreKeys

// Context-data keys of hits.
namespace ContextDataKeys {
inline constexpr char ACTION_KEY[] = "a.action";
inline constexpr char INTERNAL_ACTION_KEY[] = "a.internalaction";
inline constexpr char TIME_SINCE_LAUNCH_KEY[] = "a.TimeSinceLaunch";
inline constexpr char ADVERTISING_IDENTIFIER[] = "a.adid";
inline constexpr char APPLICATION_IDENTIFIER[] = "a.AppID";
inline constexpr char CARRIER_NAME[] = "a.CarrierName";
inline constexpr char CRASH_EVENT_KEY[] = "a.CrashEvent";
inline constexpr char DAILY_ENGAGED_EVENT_KEY[] = "a.DailyEngUserEvent";
inline constexpr char DAY_OF_WEEK[] = "a.DayOfWeek";
inline constexpr char DAYS_SINCE_FIRST_LAUNCH[] = "a.DaysSinceFirstUse";
inline constexpr char DAYS_SINCE_LAST_LAUNCH[] = "a.DaysSinceLastUse";
inline constexpr char DAYS_SINCE_LAST_UPGRADE[] = "a.DaysSinceLastUpgrade";
inline constexpr char DEVICE_NAME[] = "a.DeviceName";
inline constexpr char DEVICE_RESOLUTION[] = "a.Resolution";
inline constexpr char HOUR_OF_DAY[] = "a.HourOfDay";
inline constexpr char IGNORED_SESSION_LENGTH[] = "a.ignoredSessionLength";
inline constexpr char INSTALL_DATE[] = "a.InstallDate";
inline constexpr char INSTALL_EVENT_KEY[] = "a.InstallEvent";
inline constexpr char LAUNCH_EVENT_KEY[] = "a.LaunchEvent";
inline constexpr char LAUNCHES[] = "a.Launches";
inline constexpr char LAUNCHES_SINCE_UPGRADE[] = "a.LaunchesSinceUpgrade";
inline constexpr char LOCALE[] = "a.locale";
inline constexpr char MONTHLY_ENGAGED_EVENT_KEY[] = "a.MonthlyEngUserEvent";
inline constexpr char OPERATING_SYSTEM[] = "a.OSVersion";
inline constexpr char PREVIOUS_SESSION_LENGTH[] = "a.PrevSessionLength";
inline constexpr char RUN_MODE[] = "a.RunMode";
inline constexpr char UPGRADE_EVENT_KEY[] = "a.UpgradeEvent";

// Lifecycle context-data key to hit context-data key, 24 entries in byte-wise
// key order.
extern const std::map<std::string, std::string>& MAP_TO_CONTEXT_DATA_KEYS;
}  // namespace ContextDataKeys

// Context-data values of hits.
namespace ContextDataValues {
// The value of "a.CrashEvent" on a backdated crash hit.
inline constexpr char CRASH_EVENT[] = "CrashEvent";
// Exported for other libraries; the analytics extension does not read these.
inline constexpr char UPGRADE_EVENT[] = "UpgradeEvent";
inline constexpr char LAUNCH_EVENT[] = "LaunchEvent";
inline constexpr char INSTALL_EVENT[] = "InstallEvent";
inline constexpr char DAILY_ENG_USER_EVENT[] = "DailyEngUserEvent";
inline constexpr char MONTHLY_ENG_USER_EVENT[] = "MonthlyEngUserEvent";
}  // namespace ContextDataValues

// Connect and read time-out of hit posts and of the identifier request, seconds.
inline constexpr int64_t CONNECTION_TIMEOUT_SEC = 5;
// Required length of an analytics identifier received from the identifier service.
inline constexpr int32_t AID_LENGTH = 33;

// The values a state takes when the configuration does not give them.
namespace Default {
inline constexpr MobilePrivacyStatus DEFAULT_PRIVACY_STATUS = MobilePrivacyStatus::OPT_IN;
inline constexpr bool DEFAULT_FORWARDING_ENABLED = false;
inline constexpr bool DEFAULT_OFFLINE_ENABLED = false;
inline constexpr bool DEFAULT_BACKDATE_SESSION_INFO_ENABLED = false;
// 0: no batching.
inline constexpr int32_t DEFAULT_BATCH_LIMIT = 0;
inline constexpr bool DEFAULT_SSL_ENABLED = true;
// Referrer wait of the install hit, seconds.
inline constexpr int64_t DEFAULT_REFERRER_TIMEOUT = 0;
}  // namespace Default

}  // namespace AnalyticsConstants
}  // namespace QuorvaneRarodezirMobile

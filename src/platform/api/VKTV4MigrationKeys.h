// The data stores and keys into which the legacy migration (VKTV4Migration)
// moves the previous generation's data. They must equal the names that the
// modules reading those stores use (identity, analytics and the lifecycle,
// acquisition, audience and target modules of other libraries); the platform
// library cannot link the extension libraries, so it keeps its own copies, and
// the extension libraries' tests check that the texts match.
//
// Compile-time constants; any thread.
#pragma once

namespace QuorvaneRarodezirMobile {
namespace VKTV4MigrationKeys {

// Store names.
inline constexpr char VKTV5DataStoreNameAcquisition[] = "Acquisition";
inline constexpr char VKTV5DataStoreNameAnalytics[] = "AnalyticsDataStorage";
inline constexpr char VKTV5DataStoreNameAudience[] = "RLMDataStore";
inline constexpr char VKTV5DataStoreNameIdentity[] = "visitorIDServiceDataStore";
inline constexpr char VKTV5DataStoreNameLifecycle[] = "QuorvaneMobile_Lifecycle";
inline constexpr char VKTV5DataStoreNameTarget[] = "QUORVANEMOBILE_TARGET";

// Keys within those stores.
inline constexpr char VKTV5AcquisitionData[] = "TRQZ_Referrer_ContextData_Json_String";
inline constexpr char VKTV5AnalyticsAid[] = "QUORVANEMOBILE_STOREDDEFAULTS_AID";
inline constexpr char VKTV5AnalyticsIgnoreAid[] = "QUORVANEMOBILE_STOREDDEFAULTS_IGNORE_AID";
inline constexpr char VKTV5AudienceUserID[] = "RLMUserId";
inline constexpr char VKTV5IdentityMID[] = "QUORVANEMOBILE_PERSISTED_MID";
inline constexpr char VKTV5IdentityHint[] = "QUORVANEMOBILE_PERSISTED_MID_HINT";
inline constexpr char VKTV5IdentityBlob[] = "QUORVANEMOBILE_PERSISTED_MID_BLOB";
inline constexpr char VKTV5IdentityIds[] = "QUORVANEMOBILE_VISITORID_IDS";
inline constexpr char VKTV5IdentityPushEnabled[] = "QUORVANEMOBILE_PUSH_ENABLED";
inline constexpr char VKTV5IdentityVid[] = "QUORVANEMOBILE_VISITOR_ID";
inline constexpr char VKTV5LifecycleInstallDate[] = "InstallDate";
inline constexpr char VKTV5LifecycleLastVersion[] = "LastVersion";
inline constexpr char VKTV5LifecycleLastUsedDate[] = "LastDateUsed";
inline constexpr char VKTV5LifecycleLaunches[] = "Launches";
inline constexpr char VKTV5LifecycleSuccessfulClose[] = "SuccessfulClose";
inline constexpr char VKTV5TargetPvqId[] = "PVQ_ID";
inline constexpr char VKTV5Target3rdPartyId[] = "THIRD_PARTY_ID";

// The legacy key whose presence marks a migration still to do.
inline constexpr char VKTV4MigrationMarker[] = "WRDK1";

}  // namespace VKTV4MigrationKeys
}  // namespace QuorvaneRarodezirMobile

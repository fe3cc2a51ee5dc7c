#include "platform/api/VKTV4Migration.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "mobilecore/platformShim/DataStoreInterface.h"
#include "mobilecore/platformShim/LocalStorageServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/NoDestructor.h"
#include "mobilecore/util/TryCatch.h"
#include "platform/api/VKTV4MigrationKeys.h"
#include "platform/os/JsonSerialization.h"
#include "platform/services/localstorage/AppInfo.h"
#include "platform/services/localstorage/NativeLocalStorageService.h"

namespace QuorvaneRarodezirMobile {

namespace VKTV4MigrationDetail {

using namespace VKTV4MigrationKeys;

// How a legacy value is read and how its target is written.
enum class LegacyKind {
    TEXT,        // SetString
    BOOLEAN,     // SetBoolean
    INTEGER,     // SetInt of the low 32 bits
    DATE,        // SetLong of whole seconds since 1970
    DICTIONARY,  // SetString of compact JSON text; never a default
};

struct Mapping {
    const char* legacy_key;
    LegacyKind kind;
    const char* target_key;
};

struct Section {
    const char* log_name;
    const char* store_name;
    std::vector<Mapping> mappings;
    // Removed once the section's targets are written. The marker is not among
    // them: it goes after the last section.
    std::vector<const char*> removed_keys;
};

const std::vector<Section>& Sections() {
    static const NoDestructor<std::vector<Section>> sections(std::vector<Section>{
        {"Acquisition",
         VKTV5DataStoreNameAcquisition,
         {{"QLXAcquisitionData", LegacyKind::DICTIONARY, VKTV5AcquisitionData}},
         {"QLXAcquisitionData"}},
        {"Analytics",
         VKTV5DataStoreNameAnalytics,
         {{"QUORVANEMOBILE_STOREDDEFAULTS_AID", LegacyKind::TEXT, VKTV5AnalyticsAid},
          {"QUORVANEMOBILE_STOREDDEFAULTS_IGNOREAID", LegacyKind::BOOLEAN, VKTV5AnalyticsIgnoreAid}},
         {"QUORVANEMOBILE_STOREDDEFAULTS_AID", "QUORVANEMOBILE_STOREDDEFAULTS_IGNOREAID",
          "QUORVANEMOBILE_STOREDDEFAULTS_AIDSYNCED", "QLXMobileLastTimestamp", "ANALYTICS_WORKER_CURRENT_ID",
          "ANALYTICS_WORKER_CURRENT_STAMP"}},
        {"Lumarq",
         VKTV5DataStoreNameAudience,
         {{"RLMUserId", LegacyKind::TEXT, VKTV5AudienceUserID}},
         {"RLMUserId", "RLMUserProfile"}},
        {"Identity (Visitor ID Service)",
         VKTV5DataStoreNameIdentity,
         {{"QLXMOBILE_PERSISTED_MID", LegacyKind::TEXT, VKTV5IdentityMID},
          {"QLXMOBILE_PERSISTED_MID_HINT", LegacyKind::TEXT, VKTV5IdentityHint},
          {"QLXMOBILE_PERSISTED_MID_BLOB", LegacyKind::TEXT, VKTV5IdentityBlob},
          {"QLXMOBILE_VISITORID_IDS", LegacyKind::TEXT, VKTV5IdentityIds},
          {"QLXMOBILE_KEY_PUSH_ENABLED", LegacyKind::BOOLEAN, VKTV5IdentityPushEnabled},
          {"BXQN_Metrovane_StoredDefaults_VisitorID", LegacyKind::TEXT, VKTV5IdentityVid}},
         {"QLXMOBILE_PERSISTED_MID", "QLXMOBILE_PERSISTED_MID_HINT", "QLXMOBILE_PERSISTED_MID_BLOB",
          "QLXMOBILE_VISITORID_IDS", "QLXMOBILE_KEY_PUSH_ENABLED", "BXQN_Metrovane_StoredDefaults_VisitorID",
          "QLXMOBILE_VISITORID_TTL", "QLXMOBILE_VISITORID_SYNCTIME", "QLXMOBILE_KEY_PUSH_TOKEN"}},
        {"Lifecycle",
         VKTV5DataStoreNameLifecycle,
         {{VKTV4MigrationMarker, LegacyKind::DATE, VKTV5LifecycleInstallDate},
          {"WRDK2", LegacyKind::TEXT, VKTV5LifecycleLastVersion},
          {"WRDK5", LegacyKind::DATE, VKTV5LifecycleLastUsedDate},
          {"WRDK6", LegacyKind::INTEGER, VKTV5LifecycleLaunches},
          {"WRDK7", LegacyKind::BOOLEAN, VKTV5LifecycleSuccessfulClose}},
         {"WRDK2", "WRDK5", "WRDK6", "WRDK7", "TRQZ_LifecycleData", "TRQZ_START",
          "QUORVANEMOBILE_STOREDDEFAULTS_APPID", "QUORVANEMOBILE_STOREDDEFAULTS_OS", "TRQZ_PAUSE", "WRDK3",
          "WRDK4"}},
        {"Target",
         VKTV5DataStoreNameTarget,
         {{"QLXMOBILE_TARGET_PVQ_ID", LegacyKind::TEXT, VKTV5TargetPvqId},
          {"QLXMOBILE_TARGET_3RD_PARTY_ID", LegacyKind::TEXT, VKTV5Target3rdPartyId}},
         {"QLXMOBILE_TARGET_PVQ_ID", "QLXMOBILE_TARGET_3RD_PARTY_ID", "QLXMOBILE_TARGET_DATA_MIGRATED"}},
    });
    return *sections;
}

// The readers below give what the phone's user defaults gave the previous
// generation for each kind, and nothing where no value can be made.

// Leading white space, an optional sign, leading zeros skipped: true when the
// next character is 'Y', 'y', 'T', 't' or a digit 1 to 9.
bool TextAsBoolean(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        ++at;
    }
    while (at < text.size() && text[at] == '0') {
        ++at;
    }
    if (at == text.size()) {
        return false;
    }
    const char first = text[at];
    return first == 'Y' || first == 'y' || first == 'T' || first == 't' || (first >= '1' && first <= '9');
}

// Leading white space, an optional sign and decimal digits, saturating at the
// 64-bit limits; nothing without a digit.
std::optional<int64_t> TextAsInteger(const std::string& text) {
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    if (at == text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) {
        return std::nullopt;
    }
    uint64_t magnitude = 0;
    const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        const uint64_t digit = static_cast<uint64_t>(text[at] - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (negative) {
        return magnitude == (uint64_t{1} << 63) ? std::numeric_limits<int64_t>::min()
                                                : -static_cast<int64_t>(magnitude);
    }
    return static_cast<int64_t>(magnitude);
}

std::optional<std::string> ReadText(const PlatformValue& value) {
    if (value.IsText()) {
        return value.TextBytes();
    }
    if (value.IsBoolean()) {
        return std::string(value.BooleanValue() ? "1" : "0");
    }
    if (!value.IsNumber()) {
        return std::nullopt;
    }
    if (!value.HasFloatingPayload()) {
        return std::to_string(value.AsInt64());
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value.AsDouble());
    return std::string(buffer, result.ptr);
}

std::optional<bool> ReadBoolean(const PlatformValue& value) {
    if (value.IsBoolean() || value.IsNumber()) {
        return value.AsBool();
    }
    if (value.IsText()) {
        return TextAsBoolean(value.TextBytes());
    }
    return std::nullopt;
}

std::optional<int64_t> ReadInteger(const PlatformValue& value) {
    if (value.IsBoolean() || value.IsNumber()) {
        return value.AsInt64();
    }
    if (value.IsText()) {
        return TextAsInteger(value.TextBytes());
    }
    return std::nullopt;
}

// Whole seconds since 1970, truncated toward zero; nothing for a value that is
// no date (or not a number of seconds at all).
std::optional<int64_t> ReadDate(const PlatformValue& value) {
    if (!value.IsDate() || std::isnan(value.DateSeconds())) {
        return std::nullopt;
    }
    const double seconds = std::trunc(value.DateSeconds());
    if (seconds >= 9223372036854775807.0) {
        return std::numeric_limits<int64_t>::max();
    }
    if (seconds <= -9223372036854775808.0) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(seconds);
}

// The low 32 bits, as the previous generation's 32-bit launch counter.
int32_t LowBits(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

void MigrateMapping(const Mapping& mapping, const PlatformValue& legacy, DataStoreInterface& store) {
    // A target whose legacy value is absent gets its default only while it
    // holds nothing: a run repeated after an interruption keeps what the
    // first run moved there before removing the legacy key.
    const bool may_default = !store.Contains(mapping.target_key);
    switch (mapping.kind) {
        case LegacyKind::TEXT:
            if (const auto text = ReadText(legacy)) {
                store.SetString(mapping.target_key, *text);
            } else if (may_default) {
                store.SetString(mapping.target_key, "");
            }
            return;
        case LegacyKind::BOOLEAN:
            if (const auto flag = ReadBoolean(legacy)) {
                store.SetBoolean(mapping.target_key, *flag);
            } else if (may_default) {
                store.SetBoolean(mapping.target_key, false);
            }
            return;
        case LegacyKind::INTEGER:
            if (const auto number = ReadInteger(legacy)) {
                store.SetInt(mapping.target_key, LowBits(*number));
            } else if (may_default) {
                store.SetInt(mapping.target_key, 0);
            }
            return;
        case LegacyKind::DATE:
            if (const auto seconds = ReadDate(legacy)) {
                store.SetLong(mapping.target_key, *seconds);
            } else if (may_default) {
                store.SetLong(mapping.target_key, 0);
            }
            return;
        case LegacyKind::DICTIONARY:
            // Only a dictionary with entries that can be written as JSON;
            // anything else leaves the target as it was.
            if (legacy.IsDictionary() && legacy.Count() > 0) {
                if (const auto json = JsonSerialization::WriteText(legacy, false, nullptr)) {
                    store.SetString(mapping.target_key, *json);
                }
            }
            return;
    }
}

void MigrateAll(PreferencesDomain& legacy) {
    Log::Debug(VKTV4Migration::LOG_TAG, "Migrating Quorvane SDK v4 NSUserDefaults for use with Quorvane SDK v5.");
    const std::shared_ptr<LocalStorageServiceInterface> local_storage = CreateNativeLocalStorageService();
    for (const Section& section : Sections()) {
        const std::shared_ptr<DataStoreInterface> store = local_storage->GetDataStore(section.store_name);
        // Every target is written before any legacy key of the section goes.
        for (const Mapping& mapping : section.mappings) {
            MigrateMapping(mapping, legacy.Get(mapping.legacy_key), *store);
        }
        for (const char* key : section.removed_keys) {
            legacy.Remove(key);
        }
        Log::Debug(VKTV4Migration::LOG_TAG, "Migrating complete for %s data.", section.log_name);
    }
    legacy.Remove(VKTV4MigrationMarker);
    Log::Debug(VKTV4Migration::LOG_TAG, "Full migrating of NSUserDefaults successful.");
}

}  // namespace VKTV4MigrationDetail

std::shared_ptr<PreferencesDomain> VKTV4Migration::GetV4Defaults() {
    const std::optional<std::string> group = AppInfo::GetAppGroup();
    if (group && !group->empty() && !PreferencesDomain::IsUsableSuiteName(*group)) {
        return nullptr;
    }
    return AppInfo::GetUserDefaults();
}

bool VKTV4Migration::DefaultsNeedToMigrate() {
    const std::shared_ptr<PreferencesDomain> legacy = GetV4Defaults();
    return legacy != nullptr && legacy->Contains(VKTV4MigrationKeys::VKTV4MigrationMarker);
}

void VKTV4Migration::Migrate() {
    TryCatch(
        [] {
            const std::shared_ptr<PreferencesDomain> legacy = GetV4Defaults();
            if (legacy == nullptr || !legacy->Contains(VKTV4MigrationKeys::VKTV4MigrationMarker)) {
                return;
            }
            VKTV4MigrationDetail::MigrateAll(*legacy);
        },
        [](SdkError& error) {
            Log::Error(LOG_TAG, "Migration of the previous generation's data stopped: %s", error.ToLogText());
        });
}

}  // namespace QuorvaneRarodezirMobile

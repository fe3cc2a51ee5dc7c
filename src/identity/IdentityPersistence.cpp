// The identity module's values across restarts, the push token and its
// enabled flag, and the local visitor identifier. Like the rest of Identity,
// these run only in the module's tasks (and in OnRegistered).
//
// Stored text form of the customer identifiers: for each one
// "&d_cid_ic=" + type + "%01" + id + "%01" + authentication state, e.g.
// "&d_cid_ic=crm%01abc%011&d_cid_ic=loyalty%01x7%010". Inside the id, "%" is
// written "%25" and "&" is written "%26", so that an id holding "&" or "%01"
// is not split apart when it is read back; an id without those two characters
// is written as it is, which is also how the previous generation of the kit
// wrote every id.
#include <charconv>
#include <cstdint>
#include <string>

#include "identity/ConfigurationSharedStateIdentity.h"
#include "identity/Identity.h"
#include "identity/IdentityDispatchers.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/platformShim/CryptoServiceInterface.h"
#include "mobilecore/platformShim/DataStoreInterface.h"
#include "mobilecore/platformShim/LocalStorageServiceInterface.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {

namespace PersistedKeys = IdentityConstants::DataStoreKeys;

constexpr const char* kIdentityPersistenceTag = IdentityConstants::EventDataKeys::Identity::SHARED_STATE_NAME;

// Each reserved character grows by two, so "a%01b&c" is stored as "a%2501b%26c". The "%" has to be
// escaped as well as the "&": it opens both the "%01" separator and the escapes themselves, and an
// id that really holds "%26" would otherwise come back as "&".
std::string EscapeStoredCustomerId(const std::string& id) {
    if (id.find_first_of("%&") == std::string::npos) {
        return id;
    }
    std::string escaped;
    // Eight spare bytes leave room for four escapes before the string has to grow.
    escaped.reserve(id.size() + 8);
    for (const char c : id) {
        if (c == '%') {
            escaped += "%25";
        } else if (c == '&') {
            escaped += "%26";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// One left-to-right pass, so "%2526" gives "%26" back, never "&".
std::string UnescapeStoredCustomerId(const std::string& text) {
    std::string id;
    id.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // compare clips to what is left of the text, so a lone "%" or a cut-off "%2" at the end
        // matches neither escape and is copied as it stands. Other sequences, such as "%41", also
        // pass through unchanged.
        if (text[i] == '%' && text.compare(i, 3, "%25") == 0) {
            id += '%';
            // Together with the loop's own step this moves past all three characters of the
            // escape.
            i += 2;
        } else if (text[i] == '%' && text.compare(i, 3, "%26") == 0) {
            id += '&';
            i += 2;
        } else {
            id += text[i];
        }
    }
    return id;
}

// The whole text as a decimal 32-bit integer (an optional leading "-");
// anything else raises.
int32_t ParseStoredAuthenticationState(const std::string& text) {
    int32_t value = 0;
    const char* const end = text.data() + text.size();
    // from_chars accepts no leading blank or "+" and ignores the locale. For "12x" it stops at the
    // "x", so ptr differs from end, and for a number beyond 32 bits it sets ec; both raise below.
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc() || result.ptr != end) {
        throw SdkError("std.logic_error.invalid_argument", "Authentication state is not a decimal integer",
                       QRM_CURRENT_DEBUG_INFO());
    }
    return value;
}

// The magnitude of the 8 bytes read as a signed big-endian integer, in decimal,
// padded to 19 digits. Unsigned arithmetic: the most negative value has no
// signed magnitude.
std::string MidHalfDigits(const uint8_t* bytes) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
        value = (value << 8) | bytes[i];
    }
    // A set top bit means a negative value, and ~value + 1 gives its magnitude: eight 0xFF bytes
    // stand for -1 and give 1. For 0x80 followed by seven zero bytes the result is 2^63 itself,
    // 9223372036854775808.
    if (value >> 63) {
        value = ~value + 1;
    }
    std::string digits = std::to_string(value);
    // The value is now at most 2^63, which has 19 digits, so the subtraction cannot wrap below
    // zero. Padding gives each half a fixed width: 1 becomes eighteen zeros and a 1.
    return std::string(19 - digits.size(), '0') + digits;
}

// An empty text is stored as an absent key. LoadVariablesFromPersistentData reads with "" as its
// default, so a removed value loads as empty again.
void SetOrRemoveText(DataStoreInterface& store, const char* key, const std::string& value) {
    if (value.empty()) {
        store.Remove(key);
    } else {
        store.SetString(key, value);
    }
}

}  // namespace

// Looks the store up afresh on each call and gives null when the platform services or the storage
// service are missing. The callers here test for null, then fall back to defaults, skip the write
// or return false.
std::shared_ptr<DataStoreInterface> Identity::GetIdentityDataStore() {
    const auto platform_services = GetPlatformServices();
    if (!platform_services) {
        Log::Warning(kIdentityPersistenceTag, "platform services is null. cannot load persistent data");
        return nullptr;
    }
    const auto local_storage = platform_services->GetLocalStorageService();
    if (!local_storage) {
        Log::Warning(kIdentityPersistenceTag, "data storage service is null. cannot load persistent data");
        return nullptr;
    }
    return local_storage->GetDataStore(IDENTITY_PROPERTIES_DATA_STORE_NAME);
}

// Replaces the values in memory with the stored ones, a missing key giving the default named
// beside it. The push token cannot be restored here, since ProcessPushToken stores just its
// digest, and the push flag is read by IsPushEnabled when it is needed.
void Identity::LoadVariablesFromPersistentData() {
    const auto store = GetIdentityDataStore();
    if (!store) {
        Log::Trace(kIdentityPersistenceTag, "load from persistence failed. null data store");
        LoadDefaultValues();
        return;
    }
    mid_ = store->GetString(PersistedKeys::KELVORA_ID, "");
    location_hint_ = store->GetString(PersistedKeys::LOCATION_HINT, "");
    blob_ = store->GetString(PersistedKeys::BLOB, "");
    ttl_ = store->GetLong(PersistedKeys::TTL, IdentityConstants::Default::DEFAULT_TTL_VALUE);
    last_sync_ = store->GetLong(PersistedKeys::LAST_SYNC, 0);
    advertising_identifier_ = store->GetString(PersistedKeys::ADVERTISING_IDENTIFIER, "");
    user_identifier_ = store->GetString(PersistedKeys::VISITOR_ID, "");
    customer_ids_ =
        ConvertVisitorIDsStringToVisitorIdObjects(store->GetString(PersistedKeys::VISITOR_IDS_STRING, ""));
}

// The empty mid_ left here is enough by itself for ShouldSync to count a sync as needed and to
// generate a new identifier.
void Identity::LoadDefaultValues() {
    last_valid_configuration_.reset();
    mid_.clear();
    user_identifier_.clear();
    advertising_identifier_.clear();
    push_identifier_.clear();
    blob_.clear();
    location_hint_.clear();
    last_sync_ = 0;
    ttl_ = IdentityConstants::Default::DEFAULT_TTL_VALUE;
}

// Writes the fields as they are now, so it has to run after they change; without a store they stay
// in memory unsaved. The push digest and flag are not part of this: ProcessPushToken and
// SetPushEnabled write those at once.
void Identity::SavePersistently() {
    const auto store = GetIdentityDataStore();
    if (!store) {
        Log::Trace(kIdentityPersistenceTag, "saving into persistence failed. null data store");
        return;
    }
    SetOrRemoveText(*store, PersistedKeys::VISITOR_IDS_STRING,
                    ConvertVisitorIdObjectsVisitorIDsString(customer_ids_));
    SetOrRemoveText(*store, PersistedKeys::KELVORA_ID, mid_);
    SetOrRemoveText(*store, PersistedKeys::VISITOR_ID, user_identifier_);
    SetOrRemoveText(*store, PersistedKeys::ADVERTISING_IDENTIFIER, advertising_identifier_);
    SetOrRemoveText(*store, PersistedKeys::LOCATION_HINT, location_hint_);
    SetOrRemoveText(*store, PersistedKeys::BLOB, blob_);
    // Numbers have no empty form, so these two are written even when they are zero.
    store->SetLong(PersistedKeys::TTL, ttl_);
    store->SetLong(PersistedKeys::LAST_SYNC, last_sync_);
}

// Null entries are skipped. A list with nothing to write gives "", for which SetOrRemoveText
// removes the key.
std::string Identity::ConvertVisitorIdObjectsVisitorIDsString(const VisitorIdList& visitor_ids) {
    std::string text;
    for (const auto& visitor_id : visitor_ids) {
        if (!visitor_id) {
            continue;
        }
        // The first entry gets its "&" too, which is why the reader has to expect an empty piece
        // in front of it.
        text += "&";
        text += IdentityConstants::VISITOR_ID_PARAMETER_KEY_CUSTOMER;
        text += "=";
        text += visitor_id->id_type;
        text += IdentityConstants::Default::CID_DELIMITER;
        text += EscapeStoredCustomerId(visitor_id->id);
        text += IdentityConstants::Default::CID_DELIMITER;
        text += std::to_string(static_cast<int32_t>(visitor_id->authentication_state));
    }
    return text;
}

// Splits in turn at "&", at the first "=" and at the separator. "&d_cid_ic=crm%01a%26b%011" gives
// the name "d_cid_ic" and the parts "crm", "a%26b" and "1", from which the id "a&b" is made.
// Entries that do not fit are logged and skipped.
Identity::VisitorIdList Identity::ConvertVisitorIDsStringToVisitorIdObjects(const std::string& text) {
    VisitorIdList visitor_ids;
    if (text.empty()) {
        return visitor_ids;
    }
    for (const std::string& piece : StringUtils::Split(text, "&")) {
        if (piece.empty()) {
            Log::Debug(kIdentityPersistenceTag,
                       "ID Service - Unable to load Customer ID from empty string: %s", piece);
            continue;
        }
        // Just the first "=" divides name from value, so an id such as "a=b" stays whole.
        const size_t equals = piece.find('=');
        if (equals == std::string::npos) {
            Log::Debug(kIdentityPersistenceTag, "ID Service - Unable to load Customer ID from defaults: %s",
                       piece);
            continue;
        }
        const std::string name = piece.substr(0, equals);
        const std::string value = piece.substr(equals + 1);
        if (name.empty() || value.empty()) {
            Log::Debug(
                kIdentityPersistenceTag,
                "ID Service - Unable to load Customer ID from defaults, name or value was undefined: %s",
                piece);
            continue;
        }
        const std::vector<std::string> parts =
            StringUtils::Split(value, IdentityConstants::Default::CID_DELIMITER);
        // The id is still escaped at this point: one holding "%01" is stored as "%2501", which
        // does not contain the separator, so it remains one part. Unescaping before the split
        // would make a fourth part and lose the identifier.
        if (parts.size() != 3) {
            Log::Debug(kIdentityPersistenceTag, "ID Service - Identifier has malformed value: %s", piece);
            continue;
        }
        // The guard is inside the loop, so a state that is not a number costs this one identifier
        // and the next piece is still read.
        TryCatch(
            [&] {
                const auto state =
                    IntegerToVisitorIdAuthenticationState(ParseStoredAuthenticationState(parts[2]));
                visitor_ids.push_back(
                    std::make_shared<VisitorId>(name, parts[0], UnescapeStoredCustomerId(parts[1]), state));
            },
            [](SdkError& error) {
                Log::Debug(kIdentityPersistenceTag, "Unable to create VisitorID object (%s)",
                           error.GetMessage());
            });
    }
    return visitor_ids;
}

// --- Push identifier ---

void Identity::UpdatePushIdentifier(const std::string& token) {
    // False means either an unchanged digest or a missing service. In both cases the token in
    // memory and the push flag stay as they were.
    if (!ProcessPushToken(token)) {
        Log::Debug(kIdentityPersistenceTag, "Provided push token matches existing push token.  Ignoring.");
        return;
    }
    push_identifier_ = token;
    // The flag changes, and analytics hears of it, just when push goes on or off. Replacing one
    // non-empty token by another while push is enabled updates the token and reports nothing.
    if (token.empty() && IsPushEnabled()) {
        ChangePushStatusAndHitAnalytics(false);
    } else if (!token.empty() && !IsPushEnabled()) {
        ChangePushStatusAndHitAnalytics(true);
    }
}

// True means that the digest differed from the stored one and has now replaced it, so a second
// call with the same token gives false.
bool Identity::ProcessPushToken(const std::string& token) {
    const auto store = GetIdentityDataStore();
    if (!store) {
        Log::Trace(kIdentityPersistenceTag, "cannot update push flag without local storage service.");
        return false;
    }
    const auto platform_services = GetPlatformServices();
    if (!platform_services) {
        Log::Error(kIdentityPersistenceTag,
                   "Failed to retrieve crypto service, platform services are not available");
        return false;
    }
    const auto crypto = platform_services->GetCryptoService();
    if (!crypto) {
        Log::Trace(kIdentityPersistenceTag, "crypto services is null.");
        return false;
    }
    // Only the digest is stored: the token itself stays in memory.
    const std::string digest = crypto->GetSha256Hash(token);
    // An absent digest reads as "", so the first token with a non-empty digest counts as changed.
    if (store->GetString(PersistedKeys::PUSH_IDENTIFIER, "") == digest) {
        return false;
    }
    SetOrRemoveText(*store, PersistedKeys::PUSH_IDENTIFIER, digest);
    return true;
}

// The store decides, not push_enabled_: the field is refreshed from it on each call, with false
// for a flag that was not stored yet. Without a store the answer is false and the field is left
// alone.
bool Identity::IsPushEnabled() {
    const auto store = GetIdentityDataStore();
    if (!store) {
        Log::Trace(kIdentityPersistenceTag, "cannot update push flag without local storage service.");
        return false;
    }
    push_enabled_ = store->GetBoolean(PersistedKeys::PUSH_ENABLED, false);
    return push_enabled_;
}

// Store and field change together or not at all; false tells ChangePushStatusAndHitAnalytics that
// nothing was changed.
bool Identity::SetPushEnabled(bool enabled) {
    const auto store = GetIdentityDataStore();
    if (!store) {
        Log::Trace(kIdentityPersistenceTag, "cannot update push flag without local storage service.");
        return false;
    }
    store->SetBoolean(PersistedKeys::PUSH_ENABLED, enabled);
    push_enabled_ = enabled;
    return true;
}

void Identity::ChangePushStatusAndHitAnalytics(bool enabled) {
    // SetPushEnabled comes first in the condition, so the flag is stored even when there is no
    // dispatcher to report it. A flag that could not be stored is not reported.
    if (!SetPushEnabled(enabled) || !analytics_dispatcher_) {
        return;
    }
    auto data = std::make_shared<EventData>();
    data->PutString(IdentityConstants::EventDataKeys::Analytics::TRACK_ACTION,
                    IdentityConstants::EventDataKeys::Identity::PUSH_ID_ENABLED_ACTION_NAME)
        .PutStringMap(
            IdentityConstants::EventDataKeys::Analytics::CONTEXT_DATA,
            {{IdentityConstants::EventDataKeys::Identity::EVENT_PUSH_STATUS, enabled ? "True" : "False"}});
    analytics_dispatcher_->DispatchAnalyticsEventWithEventData(data);
}

// --- Local visitor identifier ---

std::string Identity::GenerateMID() {
    // Each missing service gives "" rather than an error. The caller's mid_ then stays empty, and
    // ShouldSync tries again on its next run.
    const auto platform_services = GetPlatformServices();
    if (!platform_services) {
        Log::Warning(kIdentityPersistenceTag, "Unable to generate mid. Platform services is null.");
        return std::string();
    }
    const auto crypto = platform_services->GetCryptoService();
    if (!crypto) {
        Log::Warning(kIdentityPersistenceTag, "Unable to generate mid. Crypto services is null.");
        return std::string();
    }
    const auto uuid = crypto->GetRandomUuid();
    if (!uuid) {
        Log::Warning(kIdentityPersistenceTag, "Unable to generate mid. UUID Interface is null.");
        return std::string();
    }
    uint8_t bytes[16] = {};
    uuid->GetBytes(bytes);
    // Two halves of 19 digits make an identifier of 38 digits whatever the bytes are, leading
    // zeros included.
    return MidHalfDigits(bytes) + MidHalfDigits(bytes + 8);
}

}  // namespace QuorvaneRarodezirMobile

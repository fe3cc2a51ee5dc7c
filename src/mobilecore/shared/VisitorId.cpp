/*
 * Builds customer identifiers and moves them to and from a map variant. The constructor cleans the
 * id type and rejects one that cleans to nothing, so Deserialize, which builds through it, applies
 * the same rule to published data. Serialize and Deserialize share the four key names below, and
 * both carry the state as a plain number.
 */
#include "mobilecore/shared/VisitorId.h"

#include <map>

#include "mobilecore/util/ContextData.h"
#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

namespace {

const char* const KEY_ID_ORIGIN = "id_origin";
const char* const KEY_ID_TYPE = "id_type";
const char* const KEY_ID = "id";
const char* const KEY_AUTHENTICATION_STATE = "authentication_state";

// A missing key, an empty pointer and a failed GetString all give false; the order of the tests
// keeps the pointer from being followed before it is checked.
bool GetStringEntry(const std::map<std::string, std::shared_ptr<Variant>>& map, const char* key,
                    std::string& out) {
    auto it = map.find(key);
    return it != map.end() && it->second && it->second->GetString(out);
}

}  // namespace

VisitorIdAuthenticationState IntegerToVisitorIdAuthenticationState(int32_t value) {
    switch (value) {
        case 1:
            return VisitorIdAuthenticationState::AUTHENTICATED;
        case 2:
            return VisitorIdAuthenticationState::LOGGED_OUT;
        default:
            return VisitorIdAuthenticationState::UNKNOWN;
    }
}

std::string AuthenticationStateToString(VisitorIdAuthenticationState state) {
    // Switches on the number because a state may lie outside the enumeration: 7 reaches the
    // default and reads "unknown".
    switch (static_cast<int32_t>(state)) {
        case 1:
            return "authenticated";
        case 2:
            return "logged_out";
        default:
            return "unknown";
    }
}

void ToStringImpl(std::ostream& out, VisitorIdAuthenticationState state, const ToStringOptions&) {
    out << StringUtils::Quotify(AuthenticationStateToString(state));
}

VisitorId::VisitorId(const std::string& id_origin, const std::string& id_type, const std::string& id,
                     VisitorIdAuthenticationState authentication_state)
    : id_origin(id_origin),
      id_type(ContextData::CleanKey(id_type)),
      id(id),
      authentication_state(authentication_state) {
    // Tests the cleaned member, not the parameter of the same name: "..." shrinks to "." and then
    // to nothing, so it throws although the argument was not empty.
    if (this->id_type.empty()) {
        throw SdkError("std.logic_error.invalid_argument",
                       "Failed to initialize VisitorId object, id type is empty", QRM_CURRENT_DEBUG_INFO());
    }
}

bool VisitorId::Equals(const std::shared_ptr<VisitorId>& other) const {
    return other != nullptr && other->id_type == id_type;
}

Expected<std::shared_ptr<VisitorId>> VisitorIdSerializer::Deserialize(const Variant& variant) {
    // Null is a successful result with an empty pointer, so callers must check the pointer as well
    // as the error.
    if (variant.GetKind() == VariantKind::VARIANT_NULL) {
        return std::shared_ptr<VisitorId>();
    }
    std::map<std::string, std::shared_ptr<Variant>> map;
    std::string id_origin;
    std::string id_type;
    std::string id;
    int32_t state = 0;
    if (!variant.GetVariantMap(map) || !GetStringEntry(map, KEY_ID_ORIGIN, id_origin) ||
        !GetStringEntry(map, KEY_ID_TYPE, id_type) || !GetStringEntry(map, KEY_ID, id)) {
        return SdkError("variant.not_type", "type error", DebugInfo());
    }
    auto state_entry = map.find(KEY_AUTHENTICATION_STATE);
    if (state_entry == map.end() || !state_entry->second || !state_entry->second->GetInteger(state)) {
        return SdkError("variant.not_type", "type error", DebugInfo());
    }
    // The cast keeps an unlisted number, so a state of 7 is written back as 7 by Serialize;
    // IntegerToVisitorIdAuthenticationState would turn it into 0.
    return std::make_shared<VisitorId>(id_origin, id_type, id,
                                       static_cast<VisitorIdAuthenticationState>(state));
}

std::shared_ptr<Variant> VisitorIdSerializer::Serialize(const VisitorId& visitor_id) {
    return Variant::FromVariantMap({
            {KEY_ID_ORIGIN, Variant::FromString(visitor_id.id_origin)},
            {KEY_ID_TYPE, Variant::FromString(visitor_id.id_type)},
            {KEY_ID, Variant::FromString(visitor_id.id)},
            {KEY_AUTHENTICATION_STATE,
             Variant::FromInteger(static_cast<int32_t>(visitor_id.authentication_state))},
    });
}

}  // namespace QuorvaneRarodezirMobile

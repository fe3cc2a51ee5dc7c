// VisitorId: one customer identifier that the application reports for the
// current user (where it comes from, what kind it is, its value and whether
// the user is signed in with it), its authentication state, and
// VisitorIdSerializer, which converts it to and from the map Variant in which
// the identity extension publishes its list of identifiers.
//
// Identifiers are made with std::make_shared and passed as shared pointers.
// A VisitorId has no lock: its public fields are written only by the owner of
// the list that holds it (the identity extension). VisitorIdSerializer has no
// state and may be used from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "mobilecore/util/Expected.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/Variant.h"
#include "mobilecore/util/VariantSerializerInterface.h"

namespace QuorvaneRarodezirMobile {

enum class VisitorIdAuthenticationState : int32_t {
    UNKNOWN = 0,
    AUTHENTICATED = 1,
    LOGGED_OUT = 2,
};

// 1 gives AUTHENTICATED, 2 LOGGED_OUT, every other value UNKNOWN.
VisitorIdAuthenticationState IntegerToVisitorIdAuthenticationState(int32_t value);

// "authenticated", "logged_out", or "unknown" for every other number.
std::string AuthenticationStateToString(VisitorIdAuthenticationState state);

// Writes the state's text quoted, so that states print like strings.
void ToStringImpl(std::ostream& out, VisitorIdAuthenticationState state, const ToStringOptions& options);

class VisitorId : public Object {
public:
    // Stores the id type cleaned as a context-data key; origin and id are kept
    // as given, and so is the state, even a number outside the enumeration.
    // Throws SdkError "std.logic_error.invalid_argument" when the type cleans
    // to nothing.
    VisitorId(const std::string& id_origin, const std::string& id_type, const std::string& id,
              VisitorIdAuthenticationState authentication_state);

    using Object::Equals;

    // True when the other identifier has the same id type, byte for byte; the
    // other fields are not compared. False for an empty pointer.
    bool Equals(const std::shared_ptr<VisitorId>& other) const;

    // Where the identifier comes from (the identity service, the application).
    std::string id_origin;
    // The kind of identifier, cleaned; never empty.
    std::string id_type;
    // The identifier's value.
    std::string id;
    // The user's state with this identifier.
    VisitorIdAuthenticationState authentication_state;
};

class VisitorIdSerializer : public Object, public virtual VariantSerializerInterface<VisitorId> {
public:
    // An empty pointer for a null variant. A variant that is not a map holding
    // the strings "id_origin", "id_type", "id" and the integer
    // "authentication_state" gives the error "variant.not_type" "type error".
    // An id type that cleans to nothing throws, as the constructor does.
    Expected<std::shared_ptr<VisitorId>> Deserialize(const Variant& variant) override;

    // A map variant of the four fields, the state as its number.
    std::shared_ptr<Variant> Serialize(const VisitorId& visitor_id) override;
};

// Typed reading and writing of identifiers (Variant::GetTypedVector<VisitorId>
// and the like) use VisitorIdSerializer when given no serializer.
template <>
struct DefaultVariantSerializer<VisitorId> {
    using Type = VisitorIdSerializer;
};

}  // namespace QuorvaneRarodezirMobile

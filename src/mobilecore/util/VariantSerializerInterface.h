// The converter between a type of the kit and its Variant form, and the trait
// that names a type's default converter. Implementations are stateless or hold
// only services; which threads may call one is the implementation's to say.
#pragma once

#include <memory>

#include "mobilecore/util/Expected.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Variant;

template <class T>
class VariantSerializerInterface : public virtual ObjectInterface {
public:
    // The value that `variant` holds. A variant of the wrong kind gives the
    // error "variant.not_type" with the message "type error".
    virtual Expected<std::shared_ptr<T>> Deserialize(const Variant& variant) = 0;

    // The Variant form of `value`.
    virtual std::shared_ptr<Variant> Serialize(const T& value) = 0;
};

// The serializer that Variant::GetTypedVector, GetTypedObject and
// FromTypedVector make when they are given none. A type opts in beside its
// serializer:
//     template <> struct DefaultVariantSerializer<VisitorId> { using Type = VisitorIdSerializer; };
// Type must be default-constructible.
template <class T>
struct DefaultVariantSerializer;

}  // namespace QuorvaneRarodezirMobile

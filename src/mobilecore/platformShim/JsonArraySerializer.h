// JsonArraySerializer: converts between a JSON array and a vector Variant, in
// both directions through the JSON utility service it is given (which must
// not be empty); the twin of JsonObjectSerializer. Elements that are null or
// cannot be read are left out, so later elements move up.
//
// Holds only the service pointer: any thread may use it.
#pragma once

#include <cstddef>
#include <memory>

#include "mobilecore/platformShim/JsonArray.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/util/Expected.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/VariantSerializerInterface.h"

namespace QuorvaneRarodezirMobile {

class JsonArraySerializer : public Object, public VariantSerializerInterface<JsonArray> {
public:
    // `depth`: the number of containers around the ones this serializer
    // reads; nested containers are read by serializers one level deeper.
    explicit JsonArraySerializer(std::shared_ptr<JsonUtilityServiceInterface> service, size_t depth = 0);

    // A vector variant gives the service's array of that vector, a null
    // variant an empty pointer; any other kind the error "variant.not_type"
    // "type error".
    Expected<std::shared_ptr<JsonArray>> Deserialize(const Variant& variant) override;

    // A vector variant of the array's elements, converted as
    // JsonObjectSerializer::Serialize converts values; the warning of a left
    // out element is logged under the tag "JsonArraySerializer".
    std::shared_ptr<Variant> Serialize(const JsonArray& value) override;

private:
    std::shared_ptr<JsonUtilityServiceInterface> service_;
    size_t depth_;
};

}  // namespace QuorvaneRarodezirMobile

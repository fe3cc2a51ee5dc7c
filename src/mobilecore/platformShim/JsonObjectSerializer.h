// JsonObjectSerializer: converts between a JSON object and a map Variant, in
// both directions through the JSON utility service it is given (which must
// not be empty). Reading a JSON object turns every number into a double and
// leaves out nulls; nested objects and arrays become nested maps and vectors.
//
// Holds only the service pointer: any thread may use it, one JSON object at a
// time per call as JsonObject requires.
#pragma once

#include <cstddef>
#include <memory>

#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/util/Expected.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/VariantSerializerInterface.h"

namespace QuorvaneRarodezirMobile {

class JsonObjectSerializer : public Object, public VariantSerializerInterface<JsonObject> {
public:
    // `depth`: the number of containers around the ones this serializer
    // reads; nested containers are read by serializers one level deeper.
    explicit JsonObjectSerializer(std::shared_ptr<JsonUtilityServiceInterface> service, size_t depth = 0);

    // A map variant gives the service's object of that map, a null variant an
    // empty pointer; any other kind the error "variant.not_type" "type error".
    Expected<std::shared_ptr<JsonObject>> Deserialize(const Variant& variant) override;

    // A map variant of the object's entries, read in key order by GetType and
    // the typed getters: numbers as doubles, booleans, strings, nested arrays
    // and objects converted in turn. A null or unknown value is left out with
    // the warning "Unrecognized json type %d"; a nested container that cannot
    // be read is left out silently. Raises what GetType raises, and
    // "json.serialization_error" for nesting deeper than MAX_DEPTH.
    std::shared_ptr<Variant> Serialize(const JsonObject& value) override;

private:
    std::shared_ptr<JsonUtilityServiceInterface> service_;
    size_t depth_;
};

}  // namespace QuorvaneRarodezirMobile

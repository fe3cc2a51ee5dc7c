// JsonObject: one JSON object, a set of entries under unique text keys, as the
// JSON utility service hands it out. The platform library implements it; the
// core reads configuration, rules and server replies through it and converts
// it to and from Variant values with JsonObjectSerializer.
//
// Getters raise SdkError (codes below, message "key: " followed by the key);
// Opt getters never raise and give the fallback instead. Nested objects and
// arrays, whether read or put, are copies: changing one never changes the
// other. An object has no lock: one thread at a time; a copy may be handed
// to another thread. Always held by shared pointer (the Puts return it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/platformShim/JsonType.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class JsonArray;

class JsonObject : public virtual ObjectInterface {
public:
    // The type of the value under `key`. Raises "json.key_not_found" for a
    // missing key and "json.object_unknown" for an entry without a value.
    virtual JsonType GetType(const std::string& key) const = 0;

    // Typed getters. Each raises "json.key_not_found" for a missing key and,
    // for a value of another kind, "json.value_not_object_type",
    // "json.value_not_array_type", "json.value_not_numeric_type",
    // "json.value_not_string_type" or "json.value_not_boolean_type". An entry
    // without a value raises "json.jsonobject_is_null" or
    // "json.jsonarray_is_null" from the two container getters and the kind
    // error from the others. JSON null is a value: it raises the kind error.
    virtual std::shared_ptr<JsonObject> GetJsonObject(const std::string& key) const = 0;
    virtual std::shared_ptr<JsonArray> GetJsonArray(const std::string& key) const = 0;
    // The numeric getters accept every number and convert it (a fraction is
    // rounded to the nearest integer, ties to even).
    virtual int32_t GetInt(const std::string& key) const = 0;
    virtual int64_t GetLong(const std::string& key) const = 0;
    virtual double GetDouble(const std::string& key) const = 0;
    virtual std::string GetString(const std::string& key) const = 0;
    virtual bool GetBoolean(const std::string& key) const = 0;

    // Each Put stores the value under the key, replacing what was there, and
    // returns this object. Putting an empty container pointer changes nothing.
    virtual std::shared_ptr<JsonObject> PutJsonObject(const std::string& key,
                                                      const std::shared_ptr<JsonObject>& value) = 0;
    virtual std::shared_ptr<JsonObject> PutJsonArray(const std::string& key,
                                                     const std::shared_ptr<JsonArray>& value) = 0;
    virtual std::shared_ptr<JsonObject> PutInt(const std::string& key, int32_t value) = 0;
    // Raises "std.logic_error.out_of_range" beyond plus or minus 2^53-1.
    virtual std::shared_ptr<JsonObject> PutLong(const std::string& key, int64_t value) = 0;
    virtual std::shared_ptr<JsonObject> PutDouble(const std::string& key, double value) = 0;
    virtual std::shared_ptr<JsonObject> PutString(const std::string& key, const std::string& value) = 0;
    virtual std::shared_ptr<JsonObject> PutBoolean(const std::string& key, bool value) = 0;

    // The value when the key holds one of the matching type, else the
    // fallback (an empty pointer for the containers). Never raise.
    virtual std::shared_ptr<JsonObject> OptJsonObject(const std::string& key) const = 0;
    virtual std::shared_ptr<JsonArray> OptJsonArray(const std::string& key) const = 0;
    virtual int32_t OptInt(const std::string& key, int32_t fallback) const = 0;
    virtual int64_t OptLong(const std::string& key, int64_t fallback) const = 0;
    virtual double OptDouble(const std::string& key, double fallback) const = 0;
    virtual std::string OptString(const std::string& key, const std::string& fallback) const = 0;
    virtual bool OptBoolean(const std::string& key, bool fallback) const = 0;

    // Appends every key, in ascending byte order, to `keys` (not cleared).
    virtual void Keys(std::vector<std::string>& keys) const = 0;
    // The number of entries, entries without a value included.
    virtual size_t Length() const = 0;
    // Removes the entry when there is one.
    virtual void Remove(const std::string& key) = 0;
    // The object as pretty-printed JSON text, leaving out nulls, empty strings,
    // entries without a value and entries under the empty key. Raises
    // "json.serialization_error" when the object cannot be written.
    virtual std::string ToString() const = 0;
};

}  // namespace QuorvaneRarodezirMobile

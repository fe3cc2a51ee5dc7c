// JsonArray: one JSON array, the twin of JsonObject with unsigned 32-bit
// indexes in place of keys. The platform library implements it.
//
// Getters raise SdkError (codes as JsonObject's, "json.index_not_found" for an
// index not below Length; message "index: " followed by the index); Opt
// getters never raise. Nested containers are copies. No lock: one thread at a
// time. Always held by shared pointer (the Puts return it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "mobilecore/platformShim/JsonType.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class JsonObject;

class JsonArray : public virtual ObjectInterface {
public:
    // Raises "json.index_not_found", or "json.object_unknown" for an element
    // without a value.
    virtual JsonType GetType(uint32_t index) const = 0;

    // Each kind has two Puts, both returning this array. The first appends the
    // value; the second inserts it before the element at `index`, appends when
    // `index` equals Length and does nothing when it is greater. No Put
    // replaces an element; an empty container pointer changes nothing.
    virtual std::shared_ptr<JsonArray> PutJsonObject(const std::shared_ptr<JsonObject>& value) = 0;
    virtual std::shared_ptr<JsonArray> PutJsonObject(uint32_t index, const std::shared_ptr<JsonObject>& value) = 0;
    virtual std::shared_ptr<JsonArray> PutJsonArray(const std::shared_ptr<JsonArray>& value) = 0;
    virtual std::shared_ptr<JsonArray> PutJsonArray(uint32_t index, const std::shared_ptr<JsonArray>& value) = 0;
    virtual std::shared_ptr<JsonArray> PutInt(int32_t value) = 0;
    virtual std::shared_ptr<JsonArray> PutInt(uint32_t index, int32_t value) = 0;
    // Raise "std.logic_error.out_of_range" beyond plus or minus 2^53-1 (the
    // index form only when the index is not above Length).
    virtual std::shared_ptr<JsonArray> PutLong(int64_t value) = 0;
    virtual std::shared_ptr<JsonArray> PutLong(uint32_t index, int64_t value) = 0;
    virtual std::shared_ptr<JsonArray> PutDouble(double value) = 0;
    virtual std::shared_ptr<JsonArray> PutDouble(uint32_t index, double value) = 0;
    virtual std::shared_ptr<JsonArray> PutString(const std::string& value) = 0;
    virtual std::shared_ptr<JsonArray> PutString(uint32_t index, const std::string& value) = 0;
    virtual std::shared_ptr<JsonArray> PutBoolean(bool value) = 0;
    virtual std::shared_ptr<JsonArray> PutBoolean(uint32_t index, bool value) = 0;

    // Typed getters, raising as JsonObject's do; an element without a value
    // raises "json.jsonobject_is_null" from both container getters.
    virtual std::shared_ptr<JsonObject> GetJsonObject(uint32_t index) const = 0;
    virtual std::shared_ptr<JsonArray> GetJsonArray(uint32_t index) const = 0;
    virtual int32_t GetInt(uint32_t index) const = 0;
    virtual int64_t GetLong(uint32_t index) const = 0;
    virtual double GetDouble(uint32_t index) const = 0;
    virtual std::string GetString(uint32_t index) const = 0;
    virtual bool GetBoolean(uint32_t index) const = 0;

    // The value when the index holds one of the matching type, else the
    // fallback (an empty pointer for the containers). Never raise.
    virtual std::shared_ptr<JsonObject> OptJsonObject(uint32_t index) const = 0;
    virtual std::shared_ptr<JsonArray> OptJsonArray(uint32_t index) const = 0;
    virtual int32_t OptInt(uint32_t index, int32_t fallback) const = 0;
    virtual int64_t OptLong(uint32_t index, int64_t fallback) const = 0;
    virtual double OptDouble(uint32_t index, double fallback) const = 0;
    virtual std::string OptString(uint32_t index, const std::string& fallback) const = 0;
    virtual bool OptBoolean(uint32_t index, bool fallback) const = 0;

    // The number of elements, elements without a value included.
    virtual size_t Length() const = 0;
    // The array as pretty-printed JSON text, leaving out nulls, empty strings
    // and elements without a value. Raises "json.serialization_error" when the
    // array cannot be written.
    virtual std::string ToString() const = 0;
};

}  // namespace QuorvaneRarodezirMobile

// NativeJsonArray: this library's JsonArray, the twin of NativeJsonObject: one
// JSON array held as a vector of shared, immutable Variants in element order.
// An element pointer may be empty (an element without a value, only from a
// caller's vector). Nested containers are snapshots sharing their Variants,
// as in NativeJsonObject.
//
// Made by the JSON utility service and by the nested getters, always by
// make_shared. No lock: one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/platformShim/JsonArray.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

class NativeJsonArray : public Object, public virtual JsonArray {
public:
    using VariantVector = std::vector<std::shared_ptr<Variant>>;

    // Parses the text; raises what JsonText::ParseArray raises.
    explicit NativeJsonArray(const std::string& json);
    // Shares the vector's Variants (and empty pointers).
    explicit NativeJsonArray(VariantVector elements);

    JsonType GetType(uint32_t index) const override;

    // The nested puts take only this library's objects and arrays; another
    // implementation raises "general.invalid_argument".
    std::shared_ptr<JsonArray> PutJsonObject(const std::shared_ptr<JsonObject>& value) override;
    std::shared_ptr<JsonArray> PutJsonObject(uint32_t index, const std::shared_ptr<JsonObject>& value) override;
    std::shared_ptr<JsonArray> PutJsonArray(const std::shared_ptr<JsonArray>& value) override;
    std::shared_ptr<JsonArray> PutJsonArray(uint32_t index, const std::shared_ptr<JsonArray>& value) override;
    std::shared_ptr<JsonArray> PutInt(int32_t value) override;
    std::shared_ptr<JsonArray> PutInt(uint32_t index, int32_t value) override;
    std::shared_ptr<JsonArray> PutLong(int64_t value) override;
    std::shared_ptr<JsonArray> PutLong(uint32_t index, int64_t value) override;
    std::shared_ptr<JsonArray> PutDouble(double value) override;
    std::shared_ptr<JsonArray> PutDouble(uint32_t index, double value) override;
    std::shared_ptr<JsonArray> PutString(const std::string& value) override;
    std::shared_ptr<JsonArray> PutString(uint32_t index, const std::string& value) override;
    std::shared_ptr<JsonArray> PutBoolean(bool value) override;
    std::shared_ptr<JsonArray> PutBoolean(uint32_t index, bool value) override;

    // A number that does not fit the result raises "std.logic_error.out_of_range".
    std::shared_ptr<JsonObject> GetJsonObject(uint32_t index) const override;
    std::shared_ptr<JsonArray> GetJsonArray(uint32_t index) const override;
    int32_t GetInt(uint32_t index) const override;
    int64_t GetLong(uint32_t index) const override;
    double GetDouble(uint32_t index) const override;
    std::string GetString(uint32_t index) const override;
    bool GetBoolean(uint32_t index) const override;

    // A number that does not fit the result gives the fallback.
    std::shared_ptr<JsonObject> OptJsonObject(uint32_t index) const override;
    std::shared_ptr<JsonArray> OptJsonArray(uint32_t index) const override;
    int32_t OptInt(uint32_t index, int32_t fallback) const override;
    int64_t OptLong(uint32_t index, int64_t fallback) const override;
    double OptDouble(uint32_t index, double fallback) const override;
    std::string OptString(uint32_t index, const std::string& fallback) const override;
    bool OptBoolean(uint32_t index, bool fallback) const override;

    size_t Length() const override;
    // Raises "json.serialization_error" ("Failed to convert JSON array into a
    // string:" and the reason) for the same causes as NativeJsonObject's.
    std::string ToString() const override;

    // The elements themselves, for snapshots and conversions.
    const VariantVector& GetElements() const { return elements_; }

    // The error GetJsonObject raises for an element at `index` that is a
    // value but no object, made without raising it.
    static SdkError NotAnObjectError(uint32_t index);

private:
    // The element at the index; raises "json.index_not_found" past the end.
    const std::shared_ptr<Variant>& At(uint32_t index) const;
    // The element at the index; an empty pointer past the end.
    std::shared_ptr<Variant> Find(uint32_t index) const;
    std::shared_ptr<JsonArray> Append(std::shared_ptr<Variant> value);
    // Inserts what `make` builds before the element at `index`; builds nothing
    // and changes nothing when the index lies past the end.
    std::shared_ptr<JsonArray> Insert(uint32_t index, const std::function<std::shared_ptr<Variant>()>& make);

    VariantVector elements_;
};

}  // namespace QuorvaneRarodezirMobile

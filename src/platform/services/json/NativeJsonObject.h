// NativeJsonObject: this library's JsonObject, one JSON object held as an
// ordered map (ascending byte order of the keys) from key to a shared,
// immutable Variant. A mapped pointer may be empty: an entry without a value,
// which only a caller's map brings in; it differs from a null Variant, which
// is JSON null.
//
// Variants are never copied: nested getters and nested puts copy one level of
// pointers, so the result is a snapshot that shares its Variants with the
// source and never changes when the source does, nor the reverse.
//
// Made by the JSON utility service and by the nested getters, always by
// make_shared (the Puts return the object itself through its shared owner).
// No lock: one thread at a time; a snapshot may go to another thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/platformShim/JsonArray.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

class NativeJsonObject : public Object, public virtual JsonObject {
public:
    using VariantMap = std::map<std::string, std::shared_ptr<Variant>>;

    // Parses the text; raises what JsonText::ParseObject raises.
    explicit NativeJsonObject(const std::string& json);
    // Every value becomes a STRING.
    explicit NativeJsonObject(const std::map<std::string, std::string>& map);
    // Shares the map's Variants (and empty pointers).
    explicit NativeJsonObject(VariantMap map);

    JsonType GetType(const std::string& key) const override;
    std::shared_ptr<JsonObject> GetJsonObject(const std::string& key) const override;
    std::shared_ptr<JsonArray> GetJsonArray(const std::string& key) const override;
    // A number that does not fit the result raises "std.logic_error.out_of_range".
    int32_t GetInt(const std::string& key) const override;
    int64_t GetLong(const std::string& key) const override;
    double GetDouble(const std::string& key) const override;
    std::string GetString(const std::string& key) const override;
    bool GetBoolean(const std::string& key) const override;

    // The nested puts take only this library's objects and arrays; another
    // implementation raises "general.invalid_argument".
    std::shared_ptr<JsonObject> PutJsonObject(const std::string& key, const std::shared_ptr<JsonObject>& value) override;
    std::shared_ptr<JsonObject> PutJsonArray(const std::string& key, const std::shared_ptr<JsonArray>& value) override;
    std::shared_ptr<JsonObject> PutInt(const std::string& key, int32_t value) override;
    std::shared_ptr<JsonObject> PutLong(const std::string& key, int64_t value) override;
    std::shared_ptr<JsonObject> PutDouble(const std::string& key, double value) override;
    std::shared_ptr<JsonObject> PutString(const std::string& key, const std::string& value) override;
    std::shared_ptr<JsonObject> PutBoolean(const std::string& key, bool value) override;

    // A number that does not fit the result gives the fallback.
    std::shared_ptr<JsonObject> OptJsonObject(const std::string& key) const override;
    std::shared_ptr<JsonArray> OptJsonArray(const std::string& key) const override;
    int32_t OptInt(const std::string& key, int32_t fallback) const override;
    int64_t OptLong(const std::string& key, int64_t fallback) const override;
    double OptDouble(const std::string& key, double fallback) const override;
    std::string OptString(const std::string& key, const std::string& fallback) const override;
    bool OptBoolean(const std::string& key, bool fallback) const override;

    void Keys(std::vector<std::string>& keys) const override;
    size_t Length() const override;
    void Remove(const std::string& key) override;
    // Raises "json.serialization_error" ("Failed to convert JSON Object into a
    // string:" and the reason) for a number that is not finite, text that is
    // not UTF-8 or nesting deeper than JsonUtilityServiceInterface::MAX_DEPTH.
    std::string ToString() const override;

    // Whether the key is present (an entry without a value counts).
    bool Contains(const std::string& key) const;
    // The entries themselves, for snapshots and conversions.
    const VariantMap& GetEntries() const { return entries_; }

private:
    // The stored value of the key; raises "json.key_not_found" when absent.
    const std::shared_ptr<Variant>& At(const std::string& key) const;
    // The stored value of the key; an empty pointer when absent.
    std::shared_ptr<Variant> Find(const std::string& key) const;
    std::shared_ptr<JsonObject> Put(const std::string& key, std::shared_ptr<Variant> value);

    VariantMap entries_;
};

}  // namespace QuorvaneRarodezirMobile

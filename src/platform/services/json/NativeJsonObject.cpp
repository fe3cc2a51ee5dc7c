/*
 * Holds one JSON object as a sorted map from key to shared Variant, and reads, changes and writes
 * its entries. The Get methods look a key up through At, which raises when it is missing, and the
 * Opt methods through Find, which yields an empty pointer instead. The typed puts wrap their value
 * in a Variant and store it through Put, replacing what the key held, and return this object for
 * chaining. Nested containers are handed out as new objects, so changing one does not change the
 * entry it came from.
 */
#include "platform/services/json/NativeJsonObject.h"

#include <utility>

#include "mobilecore/util/SdkError.h"
#include "platform/services/json/JsonEntry.h"
#include "platform/services/json/JsonText.h"
#include "platform/services/json/NativeJsonArray.h"

namespace QuorvaneRarodezirMobile {

namespace {

// Gives the position text for errors, so the key "id" becomes "key: id".
std::string Where(const std::string& key) {
    return "key: " + key;
}

}  // namespace

NativeJsonObject::NativeJsonObject(const std::string& json) : entries_(JsonText::ParseObject(json)) {}

// Each value is stored as a string Variant, even one that looks like a number: "12" goes in as
// text.
NativeJsonObject::NativeJsonObject(const std::map<std::string, std::string>& map) {
    for (const auto& entry : map) {
        // The source map is sorted the same way as entries_, so each key belongs at the end and
        // the hint spares a search.
        entries_.emplace_hint(entries_.end(), entry.first, Variant::FromString(entry.second));
    }
}

// Empty pointers in the map are kept, so a key can be present without a value.
NativeJsonObject::NativeJsonObject(VariantMap map) : entries_(std::move(map)) {}

// The reference points at the map's own entry: adding other keys leaves it valid, but Remove on
// this key ends it and a put on this key changes what it shows.
const std::shared_ptr<Variant>& NativeJsonObject::At(const std::string& key) const {
    const auto found = entries_.find(key);
    if (found == entries_.end()) {
        QRM_THROW("json.key_not_found", Where(key));
    }
    return found->second;
}

// A missing key and a key without a value both give an empty pointer, so the Opt methods cannot
// tell them apart.
std::shared_ptr<Variant> NativeJsonObject::Find(const std::string& key) const {
    const auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : found->second;
}

JsonType NativeJsonObject::GetType(const std::string& key) const {
    return JsonEntry::GetType(At(key), Where(key));
}

std::shared_ptr<JsonObject> NativeJsonObject::GetJsonObject(const std::string& key) const {
    return std::make_shared<NativeJsonObject>(JsonEntry::Get(At(key), Where(key), JsonType::OBJECT,
                                                             &Variant::GetVariantMap, "json.value_not_object_type",
                                                             "json.jsonobject_is_null"));
}

// An entry without a value reports "json.jsonarray_is_null" here, while
// NativeJsonArray::GetJsonArray reports "json.jsonobject_is_null". Code that matches on the error
// must know which container it asked.
std::shared_ptr<JsonArray> NativeJsonObject::GetJsonArray(const std::string& key) const {
    return std::make_shared<NativeJsonArray>(JsonEntry::Get(At(key), Where(key), JsonType::ARRAY,
                                                            &Variant::GetVariantVector, "json.value_not_array_type",
                                                            "json.jsonarray_is_null"));
}

// The same code is passed for a wrong type and for a missing value, as in the other number, string
// and boolean getters; only a missing key has a code of its own, raised by At.
int32_t NativeJsonObject::GetInt(const std::string& key) const {
    return JsonEntry::Get(At(key), Where(key), JsonType::NUMBER, &Variant::GetInteger, "json.value_not_numeric_type",
                          "json.value_not_numeric_type");
}

int64_t NativeJsonObject::GetLong(const std::string& key) const {
    return JsonEntry::Get(At(key), Where(key), JsonType::NUMBER, &Variant::GetLong, "json.value_not_numeric_type",
                          "json.value_not_numeric_type");
}

double NativeJsonObject::GetDouble(const std::string& key) const {
    return JsonEntry::Get(At(key), Where(key), JsonType::NUMBER, &Variant::GetDouble, "json.value_not_numeric_type",
                          "json.value_not_numeric_type");
}

std::string NativeJsonObject::GetString(const std::string& key) const {
    return JsonEntry::Get(At(key), Where(key), JsonType::STRING, &Variant::GetString, "json.value_not_string_type",
                          "json.value_not_string_type");
}

bool NativeJsonObject::GetBoolean(const std::string& key) const {
    return JsonEntry::Get(At(key), Where(key), JsonType::BOOLEAN, &Variant::GetBoolean,
                          "json.value_not_boolean_type", "json.value_not_boolean_type");
}

// Adds the key or swaps its pointer. The old Variant is not altered, so containers that share it
// keep the old value. An empty pointer would be stored as it is, which is why the nested puts
// check their snapshot first.
std::shared_ptr<JsonObject> NativeJsonObject::Put(const std::string& key, std::shared_ptr<Variant> value) {
    entries_[key] = std::move(value);
    return ObjectToSharedPtr<JsonObject>(*this);
}

std::shared_ptr<JsonObject> NativeJsonObject::PutJsonObject(const std::string& key,
                                                            const std::shared_ptr<JsonObject>& value) {
    // The snapshot is taken before storing, so that putting the object into
    // itself stores its entries as they were.
    std::shared_ptr<Variant> snapshot = JsonEntry::Snapshot(value);
    // An empty snapshot leaves the entry as it was: a key that already held a value keeps it and
    // is not removed.
    return snapshot ? Put(key, std::move(snapshot)) : ObjectToSharedPtr<JsonObject>(*this);
}

std::shared_ptr<JsonObject> NativeJsonObject::PutJsonArray(const std::string& key,
                                                           const std::shared_ptr<JsonArray>& value) {
    // Taking the snapshot first also means that if it raises, the entry under the key is
    // unchanged.
    std::shared_ptr<Variant> snapshot = JsonEntry::Snapshot(value);
    return snapshot ? Put(key, std::move(snapshot)) : ObjectToSharedPtr<JsonObject>(*this);
}

std::shared_ptr<JsonObject> NativeJsonObject::PutInt(const std::string& key, int32_t value) {
    return Put(key, Variant::FromInteger(value));
}

std::shared_ptr<JsonObject> NativeJsonObject::PutLong(const std::string& key, int64_t value) {
    return Put(key, Variant::FromLong(value));
}

std::shared_ptr<JsonObject> NativeJsonObject::PutDouble(const std::string& key, double value) {
    return Put(key, Variant::FromDouble(value));
}

std::shared_ptr<JsonObject> NativeJsonObject::PutString(const std::string& key, const std::string& value) {
    return Put(key, Variant::FromString(value));
}

std::shared_ptr<JsonObject> NativeJsonObject::PutBoolean(const std::string& key, bool value) {
    return Put(key, Variant::FromBoolean(value));
}

// Returns null where GetJsonObject would raise for a missing key, so callers must check the result
// before using it.
std::shared_ptr<JsonObject> NativeJsonObject::OptJsonObject(const std::string& key) const {
    VariantMap map;
    if (!JsonEntry::TryGet(Find(key), JsonType::OBJECT, &Variant::GetVariantMap, map)) {
        return nullptr;
    }
    return std::make_shared<NativeJsonObject>(std::move(map));
}

std::shared_ptr<JsonArray> NativeJsonObject::OptJsonArray(const std::string& key) const {
    NativeJsonArray::VariantVector vector;
    if (!JsonEntry::TryGet(Find(key), JsonType::ARRAY, &Variant::GetVariantVector, vector)) {
        return nullptr;
    }
    // The vector is a local copy, so moving it leaves this object's entry intact.
    return std::make_shared<NativeJsonArray>(std::move(vector));
}

// A result equal to the fallback does not prove that the key is missing; ask Contains or GetType
// for that.
int32_t NativeJsonObject::OptInt(const std::string& key, int32_t fallback) const {
    return JsonEntry::Opt(Find(key), JsonType::NUMBER, &Variant::GetInteger, fallback);
}

int64_t NativeJsonObject::OptLong(const std::string& key, int64_t fallback) const {
    return JsonEntry::Opt(Find(key), JsonType::NUMBER, &Variant::GetLong, fallback);
}

double NativeJsonObject::OptDouble(const std::string& key, double fallback) const {
    return JsonEntry::Opt(Find(key), JsonType::NUMBER, &Variant::GetDouble, fallback);
}

std::string NativeJsonObject::OptString(const std::string& key, const std::string& fallback) const {
    return JsonEntry::Opt(Find(key), JsonType::STRING, &Variant::GetString, fallback);
}

bool NativeJsonObject::OptBoolean(const std::string& key, bool fallback) const {
    return JsonEntry::Opt(Find(key), JsonType::BOOLEAN, &Variant::GetBoolean, fallback);
}

// Adds to the end of the caller's vector without clearing it, in sorted key order: with "x"
// already in it, an object with keys "b" and "a" leaves "x", "a", "b".
void NativeJsonObject::Keys(std::vector<std::string>& keys) const {
    for (const auto& entry : entries_) {
        keys.push_back(entry.first);
    }
}

// Counts entries that JsonText leaves out of the text, such as empty strings, so ToString may show
// fewer.
size_t NativeJsonObject::Length() const {
    return entries_.size();
}

// Removing a key that is not there does nothing and raises nothing.
void NativeJsonObject::Remove(const std::string& key) {
    entries_.erase(key);
}

std::string NativeJsonObject::ToString() const {
    return JsonText::WriteObject(entries_, "Failed to convert JSON Object into a string:");
}

// Tells only that the key is present. Its value may still be an empty pointer or of another type,
// so a getter can raise even after this returns true.
bool NativeJsonObject::Contains(const std::string& key) const {
    return entries_.count(key) != 0;
}

}  // namespace QuorvaneRarodezirMobile

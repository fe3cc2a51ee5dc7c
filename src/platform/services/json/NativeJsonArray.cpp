/*
 * Holds one JSON array as a vector of shared Variants, and reads, edits and writes it. The Get
 * methods fetch their slot through At, which raises past the end, while the Opt methods use Find,
 * which yields an empty pointer there. Puts without an index end in Append and puts with one in
 * Insert; both skip an empty Variant and return this array for chaining. Nested arrays and objects
 * come out as new containers with their own vector or map, so a change made to one must be put
 * back to show up here.
 */
#include "platform/services/json/NativeJsonArray.h"

#include <utility>

#include "mobilecore/util/SdkError.h"
#include "platform/services/json/JsonEntry.h"
#include "platform/services/json/JsonText.h"
#include "platform/services/json/NativeJsonObject.h"

namespace QuorvaneRarodezirMobile {

namespace {

// Gives the position text for errors, so index 3 becomes "index: 3".
std::string Where(uint32_t index) {
    return "index: " + std::to_string(index);
}

}  // namespace

NativeJsonArray::NativeJsonArray(const std::string& json) : elements_(JsonText::ParseArray(json)) {}

// Empty pointers in the vector are kept as slots here, whereas Append and Insert drop them.
NativeJsonArray::NativeJsonArray(VariantVector elements) : elements_(std::move(elements)) {}

// The reference points into the vector, so use it before any put, which may move the elements. An
// empty slot is returned as it is. With 3 elements, index 2 is the last that passes and index 3
// raises.
const std::shared_ptr<Variant>& NativeJsonArray::At(uint32_t index) const {
    if (index >= elements_.size()) {
        QRM_THROW("json.index_not_found", Where(index));
    }
    return elements_[index];
}

// Returns a copy of the pointer because there is no slot to refer to past the end. An empty slot
// and an index past the end give the same result, so the Opt methods treat them alike.
std::shared_ptr<Variant> NativeJsonArray::Find(uint32_t index) const {
    return index < elements_.size() ? elements_[index] : nullptr;
}

JsonType NativeJsonArray::GetType(uint32_t index) const {
    return JsonEntry::GetType(At(index), Where(index));
}

// An empty value leaves the array unchanged, so Length grows by one or not at all, and the caller
// is not told which.
std::shared_ptr<JsonArray> NativeJsonArray::Append(std::shared_ptr<Variant> value) {
    if (value) {
        elements_.push_back(std::move(value));
    }
    return ObjectToSharedPtr<JsonArray>(*this);
}

// Elements from the index on move up by one; nothing is replaced. Inserting 9 at index 1 of [5, 6]
// gives [5, 9, 6].
std::shared_ptr<JsonArray> NativeJsonArray::Insert(uint32_t index,
                                                   const std::function<std::shared_ptr<Variant>()>& make) {
    // Equality is allowed so that an insert can also append: with 3 elements, index 3 adds at the
    // end, while index 4 is ignored without an error.
    if (index <= elements_.size()) {
        // The value is built before the vector is touched, so an error raised by `make` leaves the
        // array as it was.
        std::shared_ptr<Variant> value = make();
        if (value) {
            elements_.insert(elements_.begin() + index, std::move(value));
        }
    }
    return ObjectToSharedPtr<JsonArray>(*this);
}

std::shared_ptr<JsonArray> NativeJsonArray::PutJsonObject(const std::shared_ptr<JsonObject>& value) {
    return Append(JsonEntry::Snapshot(value));
}

// The lambda captures by reference, which holds only because Insert runs it before returning and
// does not keep it. Past the end no snapshot is taken, so a value that Snapshot would refuse goes
// unreported there.
std::shared_ptr<JsonArray> NativeJsonArray::PutJsonObject(uint32_t index, const std::shared_ptr<JsonObject>& value) {
    return Insert(index, [&] { return JsonEntry::Snapshot(value); });
}

std::shared_ptr<JsonArray> NativeJsonArray::PutJsonArray(const std::shared_ptr<JsonArray>& value) {
    // The snapshot is taken before appending, so that putting the array into
    // itself appends its elements as they were.
    return Append(JsonEntry::Snapshot(value));
}

// Putting the array into itself works from its old elements, because Insert takes the snapshot
// first: [1, 2] inserted into itself at index 0 becomes [[1, 2], 1, 2].
std::shared_ptr<JsonArray> NativeJsonArray::PutJsonArray(uint32_t index, const std::shared_ptr<JsonArray>& value) {
    return Insert(index, [&] { return JsonEntry::Snapshot(value); });
}

std::shared_ptr<JsonArray> NativeJsonArray::PutInt(int32_t value) {
    return Append(Variant::FromInteger(value));
}

std::shared_ptr<JsonArray> NativeJsonArray::PutInt(uint32_t index, int32_t value) {
    return Insert(index, [&] { return Variant::FromInteger(value); });
}

std::shared_ptr<JsonArray> NativeJsonArray::PutLong(int64_t value) {
    return Append(Variant::FromLong(value));
}

std::shared_ptr<JsonArray> NativeJsonArray::PutLong(uint32_t index, int64_t value) {
    return Insert(index, [&] { return Variant::FromLong(value); });
}

std::shared_ptr<JsonArray> NativeJsonArray::PutDouble(double value) {
    return Append(Variant::FromDouble(value));
}

std::shared_ptr<JsonArray> NativeJsonArray::PutDouble(uint32_t index, double value) {
    return Insert(index, [&] { return Variant::FromDouble(value); });
}

std::shared_ptr<JsonArray> NativeJsonArray::PutString(const std::string& value) {
    return Append(Variant::FromString(value));
}

std::shared_ptr<JsonArray> NativeJsonArray::PutString(uint32_t index, const std::string& value) {
    return Insert(index, [&] { return Variant::FromString(value); });
}

std::shared_ptr<JsonArray> NativeJsonArray::PutBoolean(bool value) {
    return Append(Variant::FromBoolean(value));
}

std::shared_ptr<JsonArray> NativeJsonArray::PutBoolean(uint32_t index, bool value) {
    return Insert(index, [&] { return Variant::FromBoolean(value); });
}

// The first code reports an element of another type, the second an element without a value.
std::shared_ptr<JsonObject> NativeJsonArray::GetJsonObject(uint32_t index) const {
    return std::make_shared<NativeJsonObject>(JsonEntry::Get(At(index), Where(index), JsonType::OBJECT,
                                                             &Variant::GetVariantMap, "json.value_not_object_type",
                                                             "json.jsonobject_is_null"));
}

// Must use the same code and position text as GetJsonObject, so change the two together. Being
// static, it needs no array, only the index to report.
SdkError NativeJsonArray::NotAnObjectError(uint32_t index) {
    return JsonEntry::WrongTypeError("json.value_not_object_type", Where(index));
}

std::shared_ptr<JsonArray> NativeJsonArray::GetJsonArray(uint32_t index) const {
    // An element without a value reports "json.jsonobject_is_null" here, as
    // callers of the array have always seen it.
    return std::make_shared<NativeJsonArray>(JsonEntry::Get(At(index), Where(index), JsonType::ARRAY,
                                                            &Variant::GetVariantVector, "json.value_not_array_type",
                                                            "json.jsonobject_is_null"));
}

// Both codes are the same, so a caller cannot tell an element of another type from one without a
// value. The other number, string and boolean getters do likewise.
int32_t NativeJsonArray::GetInt(uint32_t index) const {
    return JsonEntry::Get(At(index), Where(index), JsonType::NUMBER, &Variant::GetInteger,
                          "json.value_not_numeric_type", "json.value_not_numeric_type");
}

int64_t NativeJsonArray::GetLong(uint32_t index) const {
    return JsonEntry::Get(At(index), Where(index), JsonType::NUMBER, &Variant::GetLong, "json.value_not_numeric_type",
                          "json.value_not_numeric_type");
}

double NativeJsonArray::GetDouble(uint32_t index) const {
    return JsonEntry::Get(At(index), Where(index), JsonType::NUMBER, &Variant::GetDouble,
                          "json.value_not_numeric_type", "json.value_not_numeric_type");
}

std::string NativeJsonArray::GetString(uint32_t index) const {
    return JsonEntry::Get(At(index), Where(index), JsonType::STRING, &Variant::GetString,
                          "json.value_not_string_type", "json.value_not_string_type");
}

bool NativeJsonArray::GetBoolean(uint32_t index) const {
    return JsonEntry::Get(At(index), Where(index), JsonType::BOOLEAN, &Variant::GetBoolean,
                          "json.value_not_boolean_type", "json.value_not_boolean_type");
}

std::shared_ptr<JsonObject> NativeJsonArray::OptJsonObject(uint32_t index) const {
    NativeJsonObject::VariantMap map;
    if (!JsonEntry::TryGet(Find(index), JsonType::OBJECT, &Variant::GetVariantMap, map)) {
        return nullptr;
    }
    // The map is a local copy, so it can be moved into the new object without touching this
    // array's element.
    return std::make_shared<NativeJsonObject>(std::move(map));
}

std::shared_ptr<JsonArray> NativeJsonArray::OptJsonArray(uint32_t index) const {
    VariantVector vector;
    if (!JsonEntry::TryGet(Find(index), JsonType::ARRAY, &Variant::GetVariantVector, vector)) {
        return nullptr;
    }
    return std::make_shared<NativeJsonArray>(std::move(vector));
}

// A stored number equal to the fallback looks the same as a missing one; use GetInt or GetType
// where that matters.
int32_t NativeJsonArray::OptInt(uint32_t index, int32_t fallback) const {
    return JsonEntry::Opt(Find(index), JsonType::NUMBER, &Variant::GetInteger, fallback);
}

int64_t NativeJsonArray::OptLong(uint32_t index, int64_t fallback) const {
    return JsonEntry::Opt(Find(index), JsonType::NUMBER, &Variant::GetLong, fallback);
}

double NativeJsonArray::OptDouble(uint32_t index, double fallback) const {
    return JsonEntry::Opt(Find(index), JsonType::NUMBER, &Variant::GetDouble, fallback);
}

std::string NativeJsonArray::OptString(uint32_t index, const std::string& fallback) const {
    return JsonEntry::Opt(Find(index), JsonType::STRING, &Variant::GetString, fallback);
}

bool NativeJsonArray::OptBoolean(uint32_t index, bool fallback) const {
    return JsonEntry::Opt(Find(index), JsonType::BOOLEAN, &Variant::GetBoolean, fallback);
}

// Counts slots without a value too. JsonText leaves those and empty strings out when writing, so
// the text can hold fewer elements than this says.
size_t NativeJsonArray::Length() const {
    return elements_.size();
}

// The prefix ends in a colon with no space because the reason is joined directly to it.
std::string NativeJsonArray::ToString() const {
    return JsonText::WriteArray(elements_, "Failed to convert JSON array into a string:");
}

}  // namespace QuorvaneRarodezirMobile

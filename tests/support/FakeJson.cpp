/*
 * Implements the JSON object and array interfaces over one nlohmann document tree. A parse puts
 * the tree on the heap; wrappers hold shared ownership of the whole tree plus a raw pointer to
 * their own node in it. Child wrappers point into the same tree, so a write through a child shows
 * in its parent, while a container put into another goes in as a copy. Get calls raise an error
 * for a missing entry or a wrong type, where Opt calls return the caller's fallback, or null for
 * containers.
 */
#include "support/FakeJson.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

namespace {

using Json = nlohmann::json;

// Integers and floating-point values both count as NUMBER, so callers cannot tell 1 from 1.5 by
// type. JSON null falls through the checks to the last return.
JsonType TypeOf(const Json& value) {
    if (value.is_number()) {
        return JsonType::NUMBER;
    }
    if (value.is_boolean()) {
        return JsonType::BOOLEAN;
    }
    if (value.is_string()) {
        return JsonType::STRING;
    }
    if (value.is_array()) {
        return JsonType::ARRAY;
    }
    if (value.is_object()) {
        return JsonType::OBJECT;
    }
    return JsonType::NULL_OR_UNKNOWN;
}

// The typed reads shared by objects and arrays; `where` names the entry.
const Json& Require(const Json& value, bool ok, const char* code, const std::string& where) {
    // Checking before the caller converts makes a mismatch carry the SDK's code and the entry's
    // place instead of nlohmann's own type error. For example, GetInt("a") on {"a":"7"} raises
    // json.value_not_numeric_type with "key: a"; the text is not parsed as a number.
    if (!ok) {
        QRM_THROW(code, where);
    }
    return value;
}

double ReadNumber(const Json& value, const std::string& where) {
    return Require(value, value.is_number(), "json.value_not_numeric_type", where).get<double>();
}

std::string ReadString(const Json& value, const std::string& where) {
    return Require(value, value.is_string(), "json.value_not_string_type", where).get<std::string>();
}

bool ReadBoolean(const Json& value, const std::string& where) {
    return Require(value, value.is_boolean(), "json.value_not_boolean_type", where).get<bool>();
}

// Returns a copy of the node, so later changes to the passed wrapper do not reach the container it
// was put into. A null pointer or another JsonObject implementation fails the cast and is stored
// as an empty object.
Json NodeOf(const std::shared_ptr<JsonObject>& value) {
    auto fake = std::dynamic_pointer_cast<FakeJsonObject>(value);
    return fake ? fake->Node() : Json::object();
}

// Same rule as for objects, with an empty array as the substitute.
Json NodeOf(const std::shared_ptr<JsonArray>& value) {
    auto fake = std::dynamic_pointer_cast<FakeJsonArray>(value);
    return fake ? fake->Node() : Json::array();
}

// Turns nlohmann's parse error into std::invalid_argument, the type both Parse methods also throw
// for a wrong root, so a test has one exception to expect for unusable text. Empty text is a parse
// error too.
std::shared_ptr<Json> ParseDocument(const std::string& text) {
    try {
        return std::make_shared<Json>(Json::parse(text));
    } catch (const Json::exception& error) {
        throw std::invalid_argument(error.what());
    }
}

}  // namespace

std::shared_ptr<FakeJsonObject> FakeJsonObject::Parse(const std::string& text) {
    std::shared_ptr<Json> document = ParseDocument(text);
    // Valid JSON is not enough: "[1]" parses but is refused here, because the methods of this
    // class rely on node_ being an object.
    if (!document->is_object()) {
        throw std::invalid_argument("not a JSON object: " + text);
    }
    // Moving the shared pointer does not move the document itself, so this address stays right for
    // the new wrapper.
    Json* root = document.get();
    return std::make_shared<FakeJsonObject>(std::move(document), root);
}

// `node` must lie inside `document`: the shared pointer is what keeps the node's memory alive,
// even after the wrapper of the root is gone.
FakeJsonObject::FakeJsonObject(std::shared_ptr<Json> document, Json* node)
    : document_(std::move(document)), node_(node) {}

// Looks up with find because operator[] on a mutable node would add a null entry for a missing
// key. An entry holding JSON null is found, so it passes here and fails only in a typed read.
const Json& FakeJsonObject::Entry(const std::string& key) const {
    auto found = node_->find(key);
    if (found == node_->end()) {
        QRM_THROW("json.key_not_found", "key: " + key);
    }
    return *found;
}

JsonType FakeJsonObject::GetType(const std::string& key) const {
    return TypeOf(Entry(key));
}

std::shared_ptr<JsonObject> FakeJsonObject::GetJsonObject(const std::string& key) const {
    const Json& value = Entry(key);
    Require(value, value.is_object(), "json.value_not_object_type", "key: " + key);
    // The cast only undoes the const that Entry adds; the node itself is mutable, and the child
    // needs to write to it.
    return std::make_shared<FakeJsonObject>(document_, const_cast<Json*>(&value));
}

std::shared_ptr<JsonArray> FakeJsonObject::GetJsonArray(const std::string& key) const {
    const Json& value = Entry(key);
    Require(value, value.is_array(), "json.value_not_array_type", "key: " + key);
    return std::make_shared<FakeJsonArray>(document_, const_cast<Json*>(&value));
}

// The number is read as a double and cast, which drops the fraction toward zero: 7.9 gives 7 and
// -7.9 gives -7.
int32_t FakeJsonObject::GetInt(const std::string& key) const {
    return static_cast<int32_t>(ReadNumber(Entry(key), "key: " + key));
}

int64_t FakeJsonObject::GetLong(const std::string& key) const {
    return static_cast<int64_t>(ReadNumber(Entry(key), "key: " + key));
}

double FakeJsonObject::GetDouble(const std::string& key) const {
    return ReadNumber(Entry(key), "key: " + key);
}

std::string FakeJsonObject::GetString(const std::string& key) const {
    return ReadString(Entry(key), "key: " + key);
}

bool FakeJsonObject::GetBoolean(const std::string& key) const {
    return ReadBoolean(Entry(key), "key: " + key);
}

// Adds the key or replaces its value in place, whatever type it had. The stored JSON type follows
// from the argument each Put method passes, so a bool stays a boolean and does not become a
// number.
std::shared_ptr<JsonObject> FakeJsonObject::Put(const std::string& key, Json value) {
    (*node_)[key] = std::move(value);
    // Hands back this wrapper as a JsonObject so that puts can be chained.
    return std::dynamic_pointer_cast<JsonObject>(SharedPtrToThisObjectInterface());
}

std::shared_ptr<JsonObject> FakeJsonObject::PutJsonObject(const std::string& key,
                                                          const std::shared_ptr<JsonObject>& value) {
    // The copy is made before the entry is written, so putting an object into itself stores its
    // earlier content and makes no cycle.
    return Put(key, NodeOf(value));
}

std::shared_ptr<JsonObject> FakeJsonObject::PutJsonArray(const std::string& key,
                                                         const std::shared_ptr<JsonArray>& value) {
    return Put(key, NodeOf(value));
}

std::shared_ptr<JsonObject> FakeJsonObject::PutInt(const std::string& key, int32_t value) {
    return Put(key, value);
}

std::shared_ptr<JsonObject> FakeJsonObject::PutLong(const std::string& key, int64_t value) {
    return Put(key, value);
}

std::shared_ptr<JsonObject> FakeJsonObject::PutDouble(const std::string& key, double value) {
    return Put(key, value);
}

std::shared_ptr<JsonObject> FakeJsonObject::PutString(const std::string& key, const std::string& value) {
    return Put(key, value);
}

std::shared_ptr<JsonObject> FakeJsonObject::PutBoolean(const std::string& key, bool value) {
    return Put(key, value);
}

// The result is a live view of the entry, not a copy: puts through it change this document. A JSON
// null entry gives a null pointer, as a missing key does.
std::shared_ptr<JsonObject> FakeJsonObject::OptJsonObject(const std::string& key) const {
    auto found = node_->find(key);
    return found != node_->end() && found->is_object() ? std::make_shared<FakeJsonObject>(document_, &*found)
                                                       : nullptr;
}

std::shared_ptr<JsonArray> FakeJsonObject::OptJsonArray(const std::string& key) const {
    auto found = node_->find(key);
    return found != node_->end() && found->is_array() ? std::make_shared<FakeJsonArray>(document_, &*found)
                                                      : nullptr;
}

// The fallback covers a missing key, null, text and booleans alike. With fallback 3, an entry of
// 2.7 gives 2, while "5" and true give 3.
int32_t FakeJsonObject::OptInt(const std::string& key, int32_t fallback) const {
    auto found = node_->find(key);
    return found != node_->end() && found->is_number() ? static_cast<int32_t>(found->get<double>()) : fallback;
}

int64_t FakeJsonObject::OptLong(const std::string& key, int64_t fallback) const {
    auto found = node_->find(key);
    return found != node_->end() && found->is_number() ? static_cast<int64_t>(found->get<double>()) : fallback;
}

double FakeJsonObject::OptDouble(const std::string& key, double fallback) const {
    auto found = node_->find(key);
    return found != node_->end() && found->is_number() ? found->get<double>() : fallback;
}

std::string FakeJsonObject::OptString(const std::string& key, const std::string& fallback) const {
    auto found = node_->find(key);
    return found != node_->end() && found->is_string() ? found->get<std::string>() : fallback;
}

bool FakeJsonObject::OptBoolean(const std::string& key, bool fallback) const {
    auto found = node_->find(key);
    return found != node_->end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// Appends to `keys` without clearing it first. The keys come in sorted order, not insertion order,
// because nlohmann's default object is a std::map: {"b":1,"a":2} adds "a", then "b".
void FakeJsonObject::Keys(std::vector<std::string>& keys) const {
    for (auto it = node_->begin(); it != node_->end(); ++it) {
        keys.push_back(it.key());
    }
}

size_t FakeJsonObject::Length() const {
    return node_->size();
}

// Removing a missing key does nothing. Child wrappers obtained earlier for the removed key must
// not be used afterwards, as their node is gone.
void FakeJsonObject::Remove(const std::string& key) {
    node_->erase(key);
}

// Indents by four spaces and writes keys in sorted order, so objects with equal content give equal
// text however they were built.
std::string FakeJsonObject::ToString() const {
    return node_->dump(4);
}

std::shared_ptr<FakeJsonArray> FakeJsonArray::Parse(const std::string& text) {
    std::shared_ptr<Json> document = ParseDocument(text);
    // The root must be an array here, since Insert and Element work on node_ by position.
    if (!document->is_array()) {
        throw std::invalid_argument("not a JSON array: " + text);
    }
    Json* root = document.get();
    return std::make_shared<FakeJsonArray>(std::move(document), root);
}

FakeJsonArray::FakeJsonArray(std::shared_ptr<Json> document, Json* node)
    : document_(std::move(document)), node_(node) {}

// The bounds check must come before the indexing: on a mutable array nlohmann's operator[] grows
// the array with nulls up to the index instead of failing. For a length of 2, indexes 0 and 1 are
// valid and 2 raises the error.
const Json& FakeJsonArray::Element(uint32_t index) const {
    if (index >= node_->size()) {
        QRM_THROW("json.index_not_found", "index: " + std::to_string(index));
    }
    return (*node_)[index];
}

JsonType FakeJsonArray::GetType(uint32_t index) const {
    return TypeOf(Element(index));
}

// Inserts before `index` and shifts later elements up; it does not replace. An index equal to the
// length appends, and a larger one leaves the array unchanged without an error. On [1,2],
// inserting 9 at 1 gives [1,9,2], at 2 gives [1,2,9], and at 5 changes nothing. Elements may move
// in memory, so child wrappers taken from this array must be fetched again after an insert.
std::shared_ptr<JsonArray> FakeJsonArray::Insert(uint32_t index, Json value) {
    if (index <= node_->size()) {
        node_->insert(node_->begin() + index, std::move(value));
    }
    return std::dynamic_pointer_cast<JsonArray>(SharedPtrToThisObjectInterface());
}

std::shared_ptr<JsonArray> FakeJsonArray::PutJsonObject(const std::shared_ptr<JsonObject>& value) {
    // Passing the current length makes Insert append; the other puts without an index do the same.
    return Insert(static_cast<uint32_t>(node_->size()), NodeOf(value));
}

std::shared_ptr<JsonArray> FakeJsonArray::PutJsonObject(uint32_t index, const std::shared_ptr<JsonObject>& value) {
    return Insert(index, NodeOf(value));
}

std::shared_ptr<JsonArray> FakeJsonArray::PutJsonArray(const std::shared_ptr<JsonArray>& value) {
    return Insert(static_cast<uint32_t>(node_->size()), NodeOf(value));
}

std::shared_ptr<JsonArray> FakeJsonArray::PutJsonArray(uint32_t index, const std::shared_ptr<JsonArray>& value) {
    return Insert(index, NodeOf(value));
}

std::shared_ptr<JsonArray> FakeJsonArray::PutInt(int32_t value) {
    return Insert(static_cast<uint32_t>(node_->size()), value);
}

std::shared_ptr<JsonArray> FakeJsonArray::PutInt(uint32_t index, int32_t value) {
    return Insert(index, value);
}

std::shared_ptr<JsonArray> FakeJsonArray::PutLong(int64_t value) {
    return Insert(static_cast<uint32_t>(node_->size()), value);
}

std::shared_ptr<JsonArray> FakeJsonArray::PutLong(uint32_t index, int64_t value) {
    return Insert(index, value);
}

std::shared_ptr<JsonArray> FakeJsonArray::PutDouble(double value) {
    return Insert(static_cast<uint32_t>(node_->size()), value);
}

std::shared_ptr<JsonArray> FakeJsonArray::PutDouble(uint32_t index, double value) {
    return Insert(index, value);
}

std::shared_ptr<JsonArray> FakeJsonArray::PutString(const std::string& value) {
    return Insert(static_cast<uint32_t>(node_->size()), value);
}

std::shared_ptr<JsonArray> FakeJsonArray::PutString(uint32_t index, const std::string& value) {
    return Insert(index, value);
}

std::shared_ptr<JsonArray> FakeJsonArray::PutBoolean(bool value) {
    return Insert(static_cast<uint32_t>(node_->size()), value);
}

std::shared_ptr<JsonArray> FakeJsonArray::PutBoolean(uint32_t index, bool value) {
    return Insert(index, value);
}

// The child points at the element's present place in the array, and shares the document so that it
// can outlive this wrapper.
std::shared_ptr<JsonObject> FakeJsonArray::GetJsonObject(uint32_t index) const {
    const Json& value = Element(index);
    Require(value, value.is_object(), "json.value_not_object_type", "index: " + std::to_string(index));
    return std::make_shared<FakeJsonObject>(document_, const_cast<Json*>(&value));
}

std::shared_ptr<JsonArray> FakeJsonArray::GetJsonArray(uint32_t index) const {
    const Json& value = Element(index);
    Require(value, value.is_array(), "json.value_not_array_type", "index: " + std::to_string(index));
    return std::make_shared<FakeJsonArray>(document_, const_cast<Json*>(&value));
}

// Truncates toward zero like the object's GetInt; the index check in Element runs before the type
// check.
int32_t FakeJsonArray::GetInt(uint32_t index) const {
    return static_cast<int32_t>(ReadNumber(Element(index), "index: " + std::to_string(index)));
}

int64_t FakeJsonArray::GetLong(uint32_t index) const {
    return static_cast<int64_t>(ReadNumber(Element(index), "index: " + std::to_string(index)));
}

double FakeJsonArray::GetDouble(uint32_t index) const {
    return ReadNumber(Element(index), "index: " + std::to_string(index));
}

std::string FakeJsonArray::GetString(uint32_t index) const {
    return ReadString(Element(index), "index: " + std::to_string(index));
}

bool FakeJsonArray::GetBoolean(uint32_t index) const {
    return ReadBoolean(Element(index), "index: " + std::to_string(index));
}

// The length test must stay first: it keeps an index past the end from reaching operator[], which
// would add elements during a read. The other Opt methods of the array rely on the same order.
std::shared_ptr<JsonObject> FakeJsonArray::OptJsonObject(uint32_t index) const {
    return index < node_->size() && (*node_)[index].is_object()
               ? std::make_shared<FakeJsonObject>(document_, &(*node_)[index])
               : nullptr;
}

std::shared_ptr<JsonArray> FakeJsonArray::OptJsonArray(uint32_t index) const {
    return index < node_->size() && (*node_)[index].is_array()
               ? std::make_shared<FakeJsonArray>(document_, &(*node_)[index])
               : nullptr;
}

// An index past the end and an element that is not a number both give the fallback. On [4.8,"x"]
// with fallback 1, index 0 gives 4, and indexes 1 and 2 give 1.
int32_t FakeJsonArray::OptInt(uint32_t index, int32_t fallback) const {
    return index < node_->size() && (*node_)[index].is_number()
               ? static_cast<int32_t>((*node_)[index].get<double>())
               : fallback;
}

int64_t FakeJsonArray::OptLong(uint32_t index, int64_t fallback) const {
    return index < node_->size() && (*node_)[index].is_number()
               ? static_cast<int64_t>((*node_)[index].get<double>())
               : fallback;
}

double FakeJsonArray::OptDouble(uint32_t index, double fallback) const {
    return index < node_->size() && (*node_)[index].is_number() ? (*node_)[index].get<double>() : fallback;
}

std::string FakeJsonArray::OptString(uint32_t index, const std::string& fallback) const {
    return index < node_->size() && (*node_)[index].is_string() ? (*node_)[index].get<std::string>() : fallback;
}

bool FakeJsonArray::OptBoolean(uint32_t index, bool fallback) const {
    return index < node_->size() && (*node_)[index].is_boolean() ? (*node_)[index].get<bool>() : fallback;
}

size_t FakeJsonArray::Length() const {
    return node_->size();
}

// Prints only this array's node, not the whole document it may be part of, with elements in array
// order.
std::string FakeJsonArray::ToString() const {
    return node_->dump(4);
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

// JSON objects and arrays for tests of the core, which cannot link the
// platform library's JSON classes. Both are views into one parsed document
// (nlohmann/json): a nested object or array read from them shares the
// document instead of copying it, so even very deep test documents are read
// in linear time. Accessors raise the "json." errors of the interfaces with
// their messages. One thread at a time, like the real ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "mobilecore/platformShim/JsonArray.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

// JsonObject is a virtual base, so code that holds a JsonObject pointer and needs Node() has to
// come back to this class with a dynamic cast; a static cast from a virtual base does not compile.
// The view's own data is two pointers, one that keeps the document alive and one that marks a
// place in it.
class FakeJsonObject : public Object, public virtual JsonObject {
public:
    // The object that `text` holds; throws std::invalid_argument when the
    // text is not a JSON object.
    static std::shared_ptr<FakeJsonObject> Parse(const std::string& text);

    // `node` must not be null and must point into `document`, at its root or at a value inside it:
    // Node() dereferences it unchecked, and `document` is the only owner the view holds. A node of
    // some other document could be freed while this view still points at it.
    FakeJsonObject(std::shared_ptr<nlohmann::json> document, nlohmann::json* node);

    JsonType GetType(const std::string& key) const override;
    // Const covers only the view's own pointers: node_ still points at a mutable json, so a const
    // getter can pass a nested node to a constructor that takes a plain nlohmann::json*.
    std::shared_ptr<JsonObject> GetJsonObject(const std::string& key) const override;
    std::shared_ptr<JsonArray> GetJsonArray(const std::string& key) const override;
    // The result type limits the range: 3000000000 is above the int32_t maximum of 2147483647 and
    // needs GetLong.
    int32_t GetInt(const std::string& key) const override;
    int64_t GetLong(const std::string& key) const override;
    double GetDouble(const std::string& key) const override;
    std::string GetString(const std::string& key) const override;
    bool GetBoolean(const std::string& key) const override;

    std::shared_ptr<JsonObject> PutJsonObject(const std::string& key, const std::shared_ptr<JsonObject>& value) override;
    std::shared_ptr<JsonObject> PutJsonArray(const std::string& key, const std::shared_ptr<JsonArray>& value) override;
    std::shared_ptr<JsonObject> PutInt(const std::string& key, int32_t value) override;
    std::shared_ptr<JsonObject> PutLong(const std::string& key, int64_t value) override;
    std::shared_ptr<JsonObject> PutDouble(const std::string& key, double value) override;
    std::shared_ptr<JsonObject> PutString(const std::string& key, const std::string& value) override;
    std::shared_ptr<JsonObject> PutBoolean(const std::string& key, bool value) override;

    std::shared_ptr<JsonObject> OptJsonObject(const std::string& key) const override;
    std::shared_ptr<JsonArray> OptJsonArray(const std::string& key) const override;
    int32_t OptInt(const std::string& key, int32_t fallback) const override;
    int64_t OptLong(const std::string& key, int64_t fallback) const override;
    double OptDouble(const std::string& key, double fallback) const override;
    std::string OptString(const std::string& key, const std::string& fallback) const override;
    bool OptBoolean(const std::string& key, bool fallback) const override;

    // nlohmann::json keeps the members of an object sorted by key, not in the order they were put:
    // "b" put before "a" is still stored after it. A test should not count on insertion order.
    void Keys(std::vector<std::string>& keys) const override;
    size_t Length() const override;
    void Remove(const std::string& key) override;
    std::string ToString() const override;

    // This header sees only the forward declaration of nlohmann::json. Binding a reference to it
    // compiles, but a caller that uses the result must include the full nlohmann/json.hpp. The
    // reference is valid only while something still owns the document.
    const nlohmann::json& Node() const { return *node_; }

private:
    // Gives a reference because copying a nlohmann::json copies its whole subtree.
    const nlohmann::json& Entry(const std::string& key) const;
    std::shared_ptr<JsonObject> Put(const std::string& key, nlohmann::json value);

    // Shared ownership of the whole tree, so a view of a nested value stays usable after the view
    // it was read from is gone.
    std::shared_ptr<nlohmann::json> document_;
    // Not owned and never to be deleted: it must stay inside *document_ for as long as the view is
    // used.
    nlohmann::json* node_;
};

// Built like FakeJsonObject, from an owner and a place in the tree, but addressed by position.
// nlohmann::json keeps array elements in a std::vector, so an insertion can move them: a reference
// from Node() to an element should not be held across a change to the array around it.
class FakeJsonArray : public Object, public virtual JsonArray {
public:
    // The array that `text` holds; throws std::invalid_argument when the text
    // is not a JSON array.
    static std::shared_ptr<FakeJsonArray> Parse(const std::string& text);

    FakeJsonArray(std::shared_ptr<nlohmann::json> document, nlohmann::json* node);

    JsonType GetType(uint32_t index) const override;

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

    std::shared_ptr<JsonObject> GetJsonObject(uint32_t index) const override;
    std::shared_ptr<JsonArray> GetJsonArray(uint32_t index) const override;
    int32_t GetInt(uint32_t index) const override;
    int64_t GetLong(uint32_t index) const override;
    double GetDouble(uint32_t index) const override;
    std::string GetString(uint32_t index) const override;
    bool GetBoolean(uint32_t index) const override;

    std::shared_ptr<JsonObject> OptJsonObject(uint32_t index) const override;
    std::shared_ptr<JsonArray> OptJsonArray(uint32_t index) const override;
    int32_t OptInt(uint32_t index, int32_t fallback) const override;
    int64_t OptLong(uint32_t index, int64_t fallback) const override;
    double OptDouble(uint32_t index, double fallback) const override;
    std::string OptString(uint32_t index, const std::string& fallback) const override;
    bool OptBoolean(uint32_t index, bool fallback) const override;

    // The length is a size_t while positions are uint32_t. A size_t loop counter passed as an
    // index is narrowed on 64-bit platforms, which leaves values up to 4294967295 unchanged.
    size_t Length() const override;
    std::string ToString() const override;

    const nlohmann::json& Node() const { return *node_; }

private:
    const nlohmann::json& Element(uint32_t index) const;
    // Takes the value by value, so a caller can move a large subtree in instead of copying it.
    std::shared_ptr<JsonArray> Insert(uint32_t index, nlohmann::json value);

    std::shared_ptr<nlohmann::json> document_;
    nlohmann::json* node_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

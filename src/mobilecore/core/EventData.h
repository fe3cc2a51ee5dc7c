// EventData: the payload of every event and the content of every shared state,
// an ordered map (byte order, case-sensitive keys) from text keys to shared,
// immutable Variant values, with typed Put, Get and Opt accessors.
//
// Threads: an EventData has no lock. One thread fills it; once it is published
// (built into an event, stored as a shared state) it is frozen and only read,
// by any number of threads at once. Freezing is what makes that safe: every
// Put on frozen data throws "general.unsupported" instead of changing a map
// that other threads are reading. Code that needs changed data works on Copy.
//
// Ownership: held by shared pointer; events and shared states share it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/util/Expected.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

class EventData : public Object {
public:
    using VariantMap = std::map<std::string, std::shared_ptr<Variant>>;

    EventData() = default;
    // Shares the given Variant objects. A null value is refused like PutVariant's.
    explicit EventData(const VariantMap& map);
    // The same, taking the map over instead of copying its keys.
    explicit EventData(VariantMap&& map);
    // One string value per entry.
    explicit EventData(const std::map<std::string, std::string>& map);

    // New, unfrozen data whose top-level values are new objects of the same kind
    // and content; the elements of vector and map values are shared.
    std::shared_ptr<EventData> Copy() const;
    // The map with its top-level values copied the same way.
    VariantMap AsMapCopy() const;
    // The entries themselves, read in place, for readers that must not copy
    // them (the rules engine reads each consequence template so). Valid while
    // the data lives; published data never changes.
    const VariantMap& Entries() const { return map_; }

    bool ContainsKey(const std::string& key) const;
    bool IsEmpty() const;
    size_t Size() const;
    // The stored value's kind, or "event_data.no_such_key" when the key is missing.
    Expected<VariantKind> GetKind(const std::string& key) const;

    // Every Put stores a new value under the key, replacing any earlier value of
    // any kind, and returns this data so that calls chain. A Put that throws
    // leaves the data as it was. All throw "general.unsupported" on frozen data.
    EventData& PutString(const std::string& key, const std::string& value);
    EventData& PutInteger(const std::string& key, int32_t value);
    // Throws "std.logic_error.out_of_range" beyond plus or minus 2^53-1.
    EventData& PutLong(const std::string& key, int64_t value);
    EventData& PutDouble(const std::string& key, double value);
    EventData& PutBoolean(const std::string& key, bool value);
    // Stores the object itself (shared). A null pointer throws "general.invalid_argument".
    EventData& PutVariant(const std::string& key, const std::shared_ptr<Variant>& value);
    EventData& PutVariantVector(const std::string& key, const std::vector<std::shared_ptr<Variant>>& value);
    EventData& PutStringMap(const std::string& key, const std::map<std::string, std::string>& value);
    EventData& PutVariantMap(const std::string& key, const VariantMap& value);

    // Get accessors return true when the key is present and the value's typed
    // getter succeeds; on false the out parameter is left as the Variant getter
    // leaves it (untouched when the key is missing). GetVariant alone always
    // resets its out parameter first. They never log or throw.
    bool GetVariant(const std::string& key, std::shared_ptr<Variant>& value) const;
    bool GetString(const std::string& key, std::string& value) const;
    bool GetInteger(const std::string& key, int32_t& value) const;
    bool GetLong(const std::string& key, int64_t& value) const;
    bool GetDouble(const std::string& key, double& value) const;
    bool GetBoolean(const std::string& key, bool& value) const;
    bool GetVariantVector(const std::string& key, std::vector<std::shared_ptr<Variant>>& value) const;
    bool GetStringMap(const std::string& key, std::map<std::string, std::string>& value) const;
    bool GetVariantMap(const std::string& key, VariantMap& value) const;

    // The value when the matching Get succeeds, else the default.
    std::string OptString(const std::string& key, const std::string& default_value) const;
    int32_t OptInteger(const std::string& key, int32_t default_value) const;
    int64_t OptLong(const std::string& key, int64_t default_value) const;
    double OptDouble(const std::string& key, double default_value) const;
    bool OptBoolean(const std::string& key, bool default_value) const;

    // The stored vector read through T's default serializer; "event_data.no_such_key"
    // ("key error") when the key is missing, else the Variant's own error.
    template <typename T>
    Expected<std::vector<std::shared_ptr<T>>> GetTypedVector(const std::string& key) const {
        auto found = map_.find(key);
        if (found == map_.end()) {
            return NoSuchKeyForTypedRead();
        }
        return found->second->template GetTypedVector<T>();
    }

    // The stored value read through T's default serializer; errors as GetTypedVector.
    template <typename T>
    Expected<std::shared_ptr<T>> GetTypedObject(const std::string& key) const {
        auto found = map_.find(key);
        if (found == map_.end()) {
            return NoSuchKeyForTypedRead();
        }
        return found->second->template GetTypedObject<T>();
    }

    // Refuses every later Put. Called when the data is published; one-way.
    void Freeze() const;
    bool IsFrozen() const;

    std::string ToStringImpl(const ToStringOptions& options) const override;

private:
    static SdkError NoSuchKeyForTypedRead();
    // Throws "general.unsupported" when frozen.
    void CheckNotFrozen() const;
    // Inserts or replaces the entry; refused on frozen data.
    EventData& Store(const std::string& key, std::shared_ptr<Variant> value);

    VariantMap map_;
    // Set once, by the publishing thread; read by Put on the filling thread.
    mutable std::atomic<bool> frozen_{false};
};

}  // namespace QuorvaneRarodezirMobile

// Test doubles of the key-value stores. FakeLocalStorageService forwards to a
// target when it has one; otherwise it keeps its stores in memory for its own
// lifetime: every GetDataStore call gives a new FakeDataStore over the data
// kept under that name, so two calls with one name see the same values, as the
// real service's stores do. Values keep their family, as the native stores'
// do: integers (GetInt, GetLong), floating numbers (GetDouble, GetFloat),
// booleans, texts, lists and maps; a getter of another family returns its
// default. An empty key stores nothing and reads the default; empty list
// elements and map entries with an empty key or value are left out. Safe to
// call from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "mobilecore/platformShim/LocalStorageServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class FakeDataStore : public Object, public virtual DataStoreInterface {
public:
    using Value = std::variant<int32_t, std::string, double, int64_t, float, bool, std::vector<std::string>,
                               std::map<std::string, std::string>>;

    // The values of one store name, shared by every store object of that name.
    struct Storage {
        std::mutex mutex;
        std::map<std::string, Value> values;  // guarded by mutex
    };

    explicit FakeDataStore(std::shared_ptr<Storage> storage = std::make_shared<Storage>())
        : storage_(std::move(storage)) {}

    void SetInt(const std::string& key, int32_t value) override { Set(key, value); }
    int32_t GetInt(const std::string& key, int32_t defaultValue) const override { return Get(key, defaultValue); }
    void SetString(const std::string& key, const std::string& value) override { Set(key, value); }
    std::string GetString(const std::string& key, const std::string& defaultValue) const override {
        return Get(key, defaultValue);
    }
    void SetDouble(const std::string& key, double value) override { Set(key, value); }
    double GetDouble(const std::string& key, double defaultValue) const override { return Get(key, defaultValue); }
    void SetLong(const std::string& key, int64_t value) override { Set(key, value); }
    int64_t GetLong(const std::string& key, int64_t defaultValue) const override { return Get(key, defaultValue); }
    void SetFloat(const std::string& key, float value) override { Set(key, value); }
    float GetFloat(const std::string& key, float defaultValue) const override { return Get(key, defaultValue); }
    void SetBoolean(const std::string& key, bool value) override { Set(key, value); }
    bool GetBoolean(const std::string& key, bool defaultValue) const override { return Get(key, defaultValue); }
    void SetVector(const std::string& key, const std::vector<std::string>& value) override {
        std::vector<std::string> kept;
        for (const auto& element : value) {
            if (!element.empty()) {
                kept.push_back(element);
            }
        }
        Set(key, kept);
    }
    std::vector<std::string> GetVector(const std::string& key) const override {
        return Get(key, std::vector<std::string>());
    }
    void SetMap(const std::string& key, const std::map<std::string, std::string>& value) override {
        std::map<std::string, std::string> kept;
        for (const auto& entry : value) {
            if (!entry.first.empty() && !entry.second.empty()) {
                kept.insert(entry);
            }
        }
        Set(key, kept);
    }
    std::map<std::string, std::string> GetMap(const std::string& key) const override {
        return Get(key, std::map<std::string, std::string>());
    }
    bool Contains(const std::string& key) const override {
        std::lock_guard<std::mutex> lock(storage_->mutex);
        return storage_->values.count(key) > 0;
    }
    void Remove(const std::string& key) override {
        std::lock_guard<std::mutex> lock(storage_->mutex);
        storage_->values.erase(key);
    }
    void RemoveAll() override {
        std::lock_guard<std::mutex> lock(storage_->mutex);
        storage_->values.clear();
    }

private:
    template <class A, class B>
    static constexpr bool kSameFamily =
        std::is_same<A, B>::value ||
        ((std::is_same<A, int32_t>::value || std::is_same<A, int64_t>::value) &&
         (std::is_same<B, int32_t>::value || std::is_same<B, int64_t>::value)) ||
        (std::is_floating_point<A>::value && std::is_floating_point<B>::value);

    template <class T>
    void Set(const std::string& key, const T& value) {
        if (key.empty()) {
            return;
        }
        std::lock_guard<std::mutex> lock(storage_->mutex);
        storage_->values[key] = Value(std::in_place_type<T>, value);
    }

    template <class T>
    T Get(const std::string& key, const T& defaultValue) const {
        std::lock_guard<std::mutex> lock(storage_->mutex);
        const auto it = storage_->values.find(key);
        if (it == storage_->values.end()) {
            return defaultValue;
        }
        return std::visit(
            [&](const auto& stored) -> T {
                using Stored = std::decay_t<decltype(stored)>;
                if constexpr (kSameFamily<Stored, T>) {
                    return static_cast<T>(stored);
                } else {
                    return defaultValue;
                }
            },
            it->second);
    }

    const std::shared_ptr<Storage> storage_;
};

class FakeLocalStorageService : public Object, public virtual LocalStorageServiceInterface {
public:
    explicit FakeLocalStorageService(std::shared_ptr<LocalStorageServiceInterface> target = nullptr)
        : target_(std::move(target)) {}

    std::shared_ptr<DataStoreInterface> GetDataStore(const std::string& name) override {
        if (target_) {
            return target_->GetDataStore(name);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        auto& storage = stores_[name];
        if (!storage) {
            storage = std::make_shared<FakeDataStore::Storage>();
        }
        return std::make_shared<FakeDataStore>(storage);
    }

protected:
    const std::shared_ptr<LocalStorageServiceInterface> target_;

private:
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<FakeDataStore::Storage>> stores_;  // guarded by mutex_
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

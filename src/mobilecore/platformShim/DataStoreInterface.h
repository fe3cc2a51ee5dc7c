// One named, persistent key-value store. Values survive restarts; keys of
// different stores never collide.
//
// Handed out by `LocalStorageServiceInterface::GetDataStore`; the caller owns the
// object, and two objects of one name see the same stored data. A store may be
// used from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class DataStoreInterface : public virtual ObjectInterface {
public:
    // Each setter replaces whatever the key held. Each getter returns its
    // default when the key is absent or holds a value of another kind.
    virtual void SetInt(const std::string& key, int32_t value) = 0;
    virtual int32_t GetInt(const std::string& key, int32_t defaultValue) const = 0;
    virtual void SetString(const std::string& key, const std::string& value) = 0;
    virtual std::string GetString(const std::string& key, const std::string& defaultValue) const = 0;
    virtual void SetDouble(const std::string& key, double value) = 0;
    virtual double GetDouble(const std::string& key, double defaultValue) const = 0;
    virtual void SetLong(const std::string& key, int64_t value) = 0;
    virtual int64_t GetLong(const std::string& key, int64_t defaultValue) const = 0;
    virtual void SetFloat(const std::string& key, float value) = 0;
    virtual float GetFloat(const std::string& key, float defaultValue) const = 0;
    virtual void SetBoolean(const std::string& key, bool value) = 0;
    virtual bool GetBoolean(const std::string& key, bool defaultValue) const = 0;

    // Empty when absent.
    virtual void SetVector(const std::string& key, const std::vector<std::string>& value) = 0;
    virtual std::vector<std::string> GetVector(const std::string& key) const = 0;
    virtual void SetMap(const std::string& key, const std::map<std::string, std::string>& value) = 0;
    virtual std::map<std::string, std::string> GetMap(const std::string& key) const = 0;

    virtual bool Contains(const std::string& key) const = 0;
    virtual void Remove(const std::string& key) = 0;

    // Removes every key of this store only.
    virtual void RemoveAll() = 0;
};

}  // namespace QuorvaneRarodezirMobile

// One named key-value store over a preferences domain: the value of key K of
// the store named N lives in the domain under "Quorvane." + N + "." + K, so
// stores never see each other's keys. Numbers keep their type: a getter
// accepts only values of its own family (integers for GetInt and GetLong,
// floating numbers for GetDouble and GetFloat, booleans for GetBoolean) and
// returns the caller's default for anything else. Every change is written
// through to the domain's file at once.
//
// Handed out by NativeLocalStorageService, owned by the caller; a light handle
// whose domain is chosen (AppInfo::GetUserDefaults) when it is made. Any
// thread may use it: the domain serialises every call.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/platformShim/DataStoreInterface.h"
#include "mobilecore/util/Object.h"
#include "platform/os/PlatformValue.h"
#include "platform/os/PreferencesDomain.h"

namespace QuorvaneRarodezirMobile {

class NativeDataStore : public Object, public virtual DataStoreInterface {
public:
    static constexpr const char* LOG_TAG = "DataStore";

    explicit NativeDataStore(const std::string& name);

    // An empty key logs a debug line naming the store and stores nothing.
    void SetInt(const std::string& key, int32_t value) override;
    void SetString(const std::string& key, const std::string& value) override;
    void SetDouble(const std::string& key, double value) override;
    void SetLong(const std::string& key, int64_t value) override;
    void SetFloat(const std::string& key, float value) override;
    void SetBoolean(const std::string& key, bool value) override;
    // Empty elements (and elements that are not UTF-8) are left out.
    void SetVector(const std::string& key, const std::vector<std::string>& value) override;
    // Entries with an empty (or non-UTF-8) key or value are left out.
    void SetMap(const std::string& key, const std::map<std::string, std::string>& value) override;

    // An empty key logs a debug line and gives the default.
    int32_t GetInt(const std::string& key, int32_t defaultValue) const override;
    std::string GetString(const std::string& key, const std::string& defaultValue) const override;
    double GetDouble(const std::string& key, double defaultValue) const override;
    int64_t GetLong(const std::string& key, int64_t defaultValue) const override;
    float GetFloat(const std::string& key, float defaultValue) const override;
    bool GetBoolean(const std::string& key, bool defaultValue) const override;
    std::vector<std::string> GetVector(const std::string& key) const override;
    // Only the entries whose key and value are texts.
    std::map<std::string, std::string> GetMap(const std::string& key) const override;

    bool Contains(const std::string& key) const override;
    void Remove(const std::string& key) override;
    void RemoveAll() override;

    const std::string& GetKeyPrefix() const { return key_prefix_; }
    const std::shared_ptr<PreferencesDomain>& GetDomain() const { return domain_; }

    // Whether a number's type code is one of the integer types a store reads
    // (signed 8 to 64 bits, short, int, long, long long, the platform integer),
    // or one of the floating types.
    static bool IsIntegerType(int32_t typeCode);
    static bool IsFloatingType(int32_t typeCode);

private:
    void Put(const std::string& key, PlatformValue value);
    PlatformValue Fetch(const std::string& key) const;

    const std::string name_;
    const std::string key_prefix_;
    const std::shared_ptr<PreferencesDomain> domain_;
};

}  // namespace QuorvaneRarodezirMobile

/*
 * Reads and writes typed values in a preferences domain under a prefix made from the store's name.
 * Setters wrap their argument in a PlatformValue and pass it to Put; getters take one from Fetch,
 * test its kind and only then convert it. Put, Fetch and Remove build the full key the same way
 * and turn away empty keys, so the typed methods need no key check of their own.
 */
#include "platform/services/localstorage/NativeDataStore.h"

#include <utility>

#include "mobilecore/util/Log.h"
#include "platform/os/ValueConversions.h"
#include "platform/services/localstorage/AppInfo.h"

namespace QuorvaneRarodezirMobile {

namespace NativeDataStoreDetail {

std::string KeyPrefixOf(const std::string& name) {
    // A name that gives no platform text (empty, not UTF-8) has the bare
    // prefix that every store shares.
    return ToNSString(name).IsNothing() ? std::string("Quorvane.") : "Quorvane." + name + ".";
}

}  // namespace NativeDataStoreDetail

// The prefix is worked out once, and name_ stays as given for the log lines. The members are
// const, so a store keeps one prefix and one domain for life.
NativeDataStore::NativeDataStore(const std::string& name)
    : name_(name), key_prefix_(NativeDataStoreDetail::KeyPrefixOf(name)), domain_(AppInfo::GetUserDefaults()) {}

// Works on the stored type code, not on the value: a code without a case here gives false, and
// GetInt and GetLong then return the caller's default.
bool NativeDataStore::IsIntegerType(int32_t typeCode) {
    using T = PlatformValue::NumberType;
    switch (static_cast<T>(typeCode)) {
        case T::SINT8:
        case T::SINT16:
        case T::SINT32:
        case T::SINT64:
        case T::SHORT:
        case T::INT:
        case T::LONG:
        case T::LONG_LONG:
        case T::NS_INTEGER:
            return true;
        default:
            return false;
    }
}

bool NativeDataStore::IsFloatingType(int32_t typeCode) {
    using T = PlatformValue::NumberType;
    switch (static_cast<T>(typeCode)) {
        case T::FLOAT32:
        case T::FLOAT64:
        case T::FLOAT:
        case T::DOUBLE:
        case T::CG_FLOAT:
            return true;
        default:
            return false;
    }
}

// Without the empty-key check, store "a" would write the value under its bare prefix
// "Quorvane.a.".
void NativeDataStore::Put(const std::string& key, PlatformValue value) {
    if (key.empty()) {
        Log::Debug(LOG_TAG, "datastore %s - failed to put value (key was empty)", name_);
        return;
    }
    domain_->Set(key_prefix_ + key, std::move(value));
}

// For an empty key the result is a default-constructed PlatformValue, which fails the getters'
// kind tests and so leads to the caller's default.
PlatformValue NativeDataStore::Fetch(const std::string& key) const {
    if (key.empty()) {
        Log::Debug(LOG_TAG, "datastore %s - failed to get value (key was empty)", name_);
        return PlatformValue();
    }
    return domain_->Get(key_prefix_ + key);
}

// The number goes to PlatformValue in its own C++ type. Widening it to double here would change
// its type family, and GetInt would then answer with the default.
void NativeDataStore::SetInt(const std::string& key, int32_t value) { Put(key, PlatformValue::Number(value)); }

void NativeDataStore::SetString(const std::string& key, const std::string& value) {
    // Stored as it stands: an empty text stays an empty text, and bytes that
    // are not UTF-8 read back unchanged.
    Put(key, PlatformValue::Text(value));
}

void NativeDataStore::SetDouble(const std::string& key, double value) { Put(key, PlatformValue::Number(value)); }

void NativeDataStore::SetLong(const std::string& key, int64_t value) { Put(key, PlatformValue::Number(value)); }

void NativeDataStore::SetFloat(const std::string& key, float value) { Put(key, PlatformValue::Number(value)); }

void NativeDataStore::SetBoolean(const std::string& key, bool value) { Put(key, PlatformValue::Boolean(value)); }

// Positions can shift, since left-out elements leave no gap: {"a", "", "b"} reads back as {"a",
// "b"}.
void NativeDataStore::SetVector(const std::string& key, const std::vector<std::string>& value) {
    Put(key, ToNSArray(value));
}

void NativeDataStore::SetMap(const std::string& key, const std::map<std::string, std::string>& value) {
    Put(key, ToNSDictionary(value));
}

// The order of the tests matters: the type code is asked for only once the value is known to be a
// number.
int32_t NativeDataStore::GetInt(const std::string& key, int32_t defaultValue) const {
    const PlatformValue value = Fetch(key);
    return value.IsNumber() && IsIntegerType(value.NumberTypeCode()) ? value.AsInt32() : defaultValue;
}

int64_t NativeDataStore::GetLong(const std::string& key, int64_t defaultValue) const {
    const PlatformValue value = Fetch(key);
    return value.IsNumber() && IsIntegerType(value.NumberTypeCode()) ? value.AsInt64() : defaultValue;
}

// Whole numbers are not converted: after SetInt("n", 3), GetDouble("n", 0.5) gives 0.5.
double NativeDataStore::GetDouble(const std::string& key, double defaultValue) const {
    const PlatformValue value = Fetch(key);
    return value.IsNumber() && IsFloatingType(value.NumberTypeCode()) ? value.AsDouble() : defaultValue;
}

float NativeDataStore::GetFloat(const std::string& key, float defaultValue) const {
    const PlatformValue value = Fetch(key);
    return value.IsNumber() && IsFloatingType(value.NumberTypeCode()) ? value.AsFloat() : defaultValue;
}

// Numbers do not count as booleans: after SetInt("f", 0), GetBoolean("f", true) gives true.
bool NativeDataStore::GetBoolean(const std::string& key, bool defaultValue) const {
    const PlatformValue value = Fetch(key);
    return value.IsBoolean() ? value.BooleanValue() : defaultValue;
}

std::string NativeDataStore::GetString(const std::string& key, const std::string& defaultValue) const {
    const PlatformValue value = Fetch(key);
    return value.IsText() ? value.TextBytes() : defaultValue;
}

// A missing key and a value of another kind both give an empty vector; Contains tells the two
// apart.
std::vector<std::string> NativeDataStore::GetVector(const std::string& key) const {
    const PlatformValue value = Fetch(key);
    return value.IsArray() ? ToStringVector(value) : std::vector<std::string>();
}

std::map<std::string, std::string> NativeDataStore::GetMap(const std::string& key) const {
    const PlatformValue value = Fetch(key);
    return value.IsDictionary() ? ToStringMap(value) : std::map<std::string, std::string>();
}

// A value of any kind counts, so true does not promise that a given typed getter will accept it.
bool NativeDataStore::Contains(const std::string& key) const {
    return !Fetch(key).IsNothing();
}

void NativeDataStore::Remove(const std::string& key) {
    if (key.empty()) {
        Log::Debug(LOG_TAG, "datastore %s - failed to remove key (was empty)", name_);
        return;
    }
    domain_->Remove(key_prefix_ + key);
}

// The store keeps no list of its keys and relies on the prefix alone. The closing dot matters:
// store "a" removes "Quorvane.a.x" but leaves "Quorvane.ab.x".
void NativeDataStore::RemoveAll() {
    domain_->RemoveKeysWithPrefix(key_prefix_);
}

}  // namespace QuorvaneRarodezirMobile

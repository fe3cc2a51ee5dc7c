/*
 * Keeps a payload as an ordered map of Variant pointers behind a one-way frozen flag. A Put makes
 * or checks its Variant first and then passes it to Store, which tests the flag; the constructors
 * and Copy fill the map of a brand-new object directly. Typed Gets go through GetTyped to the
 * Variant's own getter, and the Opt methods turn a failed Get into the default. Pointers supplied
 * by callers for top-level entries are checked for null on the way in, because the readers
 * dereference entries without a check.
 */
#include "mobilecore/core/EventData.h"

#include <utility>

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

namespace {

const std::shared_ptr<Variant>& RequireValue(const std::shared_ptr<Variant>& value) {
    if (!value) {
        QRM_THROW("general.invalid_argument", "EventData cannot store a null Variant");
    }
    return value;
}

// The source is walked in key order, so each entry belongs at the end of the copy; the end() hint
// spares a tree search per insertion.
EventData::VariantMap CopyValues(const EventData::VariantMap& map) {
    EventData::VariantMap copy;
    for (const auto& entry : map) {
        copy.emplace_hint(copy.end(), entry.first, entry.second->Copy());
    }
    return copy;
}

}  // namespace

EventData::EventData(const VariantMap& map) {
    for (const auto& entry : map) {
        map_.emplace_hint(map_.end(), entry.first, RequireValue(entry.second));
    }
}

EventData::EventData(VariantMap&& map) {
    // The whole map is checked before the move, so a null value throws while the caller's map is
    // still intact.
    for (const auto& entry : map) {
        RequireValue(entry.second);
    }
    map_ = std::move(map);
}

EventData::EventData(const std::map<std::string, std::string>& map) {
    for (const auto& entry : map) {
        map_.emplace_hint(map_.end(), entry.first, Variant::FromString(entry.second));
    }
}

std::shared_ptr<EventData> EventData::Copy() const {
    auto copy = std::make_shared<EventData>();
    // Only the map is carried over. The new object's frozen flag stays false, which is how
    // changeable data is obtained from published data.
    copy->map_ = CopyValues(map_);
    return copy;
}

EventData::VariantMap EventData::AsMapCopy() const {
    return CopyValues(map_);
}

bool EventData::ContainsKey(const std::string& key) const {
    return map_.find(key) != map_.end();
}

bool EventData::IsEmpty() const {
    return map_.empty();
}

size_t EventData::Size() const {
    return map_.size();
}

Expected<VariantKind> EventData::GetKind(const std::string& key) const {
    auto found = map_.find(key);
    if (found == map_.end()) {
        return SdkError("event_data.no_such_key", "The specified key was not found.",
                        QRM_CURRENT_DEBUG_INFO());
    }
    return found->second->GetKind();
}

// Storing under an existing key replaces its value: PutInteger("a", 1) followed by PutString("a",
// "x") leaves one entry, the string. The frozen test must come before map_[key], since that
// expression alone already inserts an entry for a new key. Test and write are not one atomic step,
// so filling must have ended before another thread freezes or reads the data.
EventData& EventData::Store(const std::string& key, std::shared_ptr<Variant> value) {
    CheckNotFrozen();
    map_[key] = std::move(value);
    return *this;
}

void EventData::CheckNotFrozen() const {
    if (IsFrozen()) {
        QRM_THROW("general.unsupported", "attempted to change EventData after it was published");
    }
}

// Each Put makes its value before Store touches the map, so a Put that throws
// leaves the data unchanged.
EventData& EventData::PutString(const std::string& key, const std::string& value) {
    return Store(key, Variant::FromString(value));
}

EventData& EventData::PutInteger(const std::string& key, int32_t value) {
    return Store(key, Variant::FromInteger(value));
}

EventData& EventData::PutLong(const std::string& key, int64_t value) {
    return Store(key, Variant::FromLong(value));
}

EventData& EventData::PutDouble(const std::string& key, double value) {
    return Store(key, Variant::FromDouble(value));
}

EventData& EventData::PutBoolean(const std::string& key, bool value) {
    return Store(key, Variant::FromBoolean(value));
}

EventData& EventData::PutVariant(const std::string& key, const std::shared_ptr<Variant>& value) {
    // The null check runs before Store is entered, so a null value on frozen data reports
    // "general.invalid_argument", not "general.unsupported".
    return Store(key, RequireValue(value));
}

EventData& EventData::PutVariantVector(const std::string& key,
                                       const std::vector<std::shared_ptr<Variant>>& value) {
    return Store(key, Variant::FromVariantVector(value));
}

EventData& EventData::PutStringMap(const std::string& key, const std::map<std::string, std::string>& value) {
    return Store(key, Variant::FromStringMap(value));
}

EventData& EventData::PutVariantMap(const std::string& key, const VariantMap& value) {
    return Store(key, Variant::FromVariantMap(value));
}

bool EventData::GetVariant(const std::string& key, std::shared_ptr<Variant>& value) const {
    // Clearing first means a missing key leaves null, not a pointer from an earlier read.
    value.reset();
    auto found = map_.find(key);
    if (found == map_.end()) {
        return false;
    }
    // Hands out the stored object itself, shared with this data and not copied.
    value = found->second;
    return true;
}

namespace {

// One look-up, then the value's own typed getter with the caller's out parameter.
template <typename Out>
bool GetTyped(const EventData::VariantMap& map, const std::string& key, Out& out,
              bool (Variant::*getter)(Out&) const) {
    auto found = map.find(key);
    // The && stops at a missing key, so end() is never dereferenced and out is not written. Out is
    // deduced from both the variable and the getter, so a mismatched pair, such as an int32_t with
    // GetLong, does not compile.
    return found != map.end() && ((*found->second).*getter)(out);
}

}  // namespace

bool EventData::GetString(const std::string& key, std::string& value) const {
    return GetTyped(map_, key, value, &Variant::GetString);
}

bool EventData::GetInteger(const std::string& key, int32_t& value) const {
    return GetTyped(map_, key, value, &Variant::GetInteger);
}

bool EventData::GetLong(const std::string& key, int64_t& value) const {
    return GetTyped(map_, key, value, &Variant::GetLong);
}

bool EventData::GetDouble(const std::string& key, double& value) const {
    return GetTyped(map_, key, value, &Variant::GetDouble);
}

bool EventData::GetBoolean(const std::string& key, bool& value) const {
    return GetTyped(map_, key, value, &Variant::GetBoolean);
}

bool EventData::GetVariantVector(const std::string& key, std::vector<std::shared_ptr<Variant>>& value) const {
    return GetTyped(map_, key, value, &Variant::GetVariantVector);
}

bool EventData::GetStringMap(const std::string& key, std::map<std::string, std::string>& value) const {
    return GetTyped(map_, key, value, &Variant::GetStringMap);
}

bool EventData::GetVariantMap(const std::string& key, VariantMap& value) const {
    return GetTyped(map_, key, value, &Variant::GetVariantMap);
}

namespace {

// Reads into a local, so whatever a failing getter leaves there never reaches the caller. A
// missing key and a failed typed read look the same: OptInteger("n", 5) gives 5 in both cases, and
// 7 when "n" holds the integer 7.
template <typename T>
T Opt(const EventData& data, bool (EventData::*getter)(const std::string&, T&) const, const std::string& key,
      const T& default_value) {
    T value{};
    return (data.*getter)(key, value) ? value : default_value;
}

}  // namespace

std::string EventData::OptString(const std::string& key, const std::string& default_value) const {
    return Opt(*this, &EventData::GetString, key, default_value);
}

int32_t EventData::OptInteger(const std::string& key, int32_t default_value) const {
    return Opt(*this, &EventData::GetInteger, key, default_value);
}

int64_t EventData::OptLong(const std::string& key, int64_t default_value) const {
    return Opt(*this, &EventData::GetLong, key, default_value);
}

double EventData::OptDouble(const std::string& key, double default_value) const {
    return Opt(*this, &EventData::GetDouble, key, default_value);
}

bool EventData::OptBoolean(const std::string& key, bool default_value) const {
    return Opt(*this, &EventData::GetBoolean, key, default_value);
}

SdkError EventData::NoSuchKeyForTypedRead() {
    // Same code as GetKind's error, but with a different message and a default DebugInfo in place
    // of the current location.
    return SdkError("event_data.no_such_key", "key error", DebugInfo());
}

// Const because events hold their data through a pointer to const and EventBuilder::Build must
// still freeze it; frozen_ is mutable for this reason. The release store pairs with the acquire
// load in IsFrozen: a thread that sees true also sees the map writes made before the freeze.
void EventData::Freeze() const {
    frozen_.store(true, std::memory_order_release);
}

bool EventData::IsFrozen() const {
    return frozen_.load(std::memory_order_acquire);
}

std::string EventData::ToStringImpl(const ToStringOptions& options) const {
    // Pretty output is the bare map, without the class and super wrapper used otherwise.
    if (options.pretty) {
        return StringUtils::FormatString(options, "%s", map_);
    }
    return StringUtils::FormatString(options, "{ class: \"EventData\", map: %s, super: %q}", map_,
                                     Object::ToStringImpl(options));
}

}  // namespace QuorvaneRarodezirMobile

/*
 * Keeps one flat map of Variants and converts it to and from JSON and event data. JSON text is
 * parsed by the service and passed to the object overload, which picks a Variant kind for each
 * value; another configuration passes through the map overload, which copies values. A later Put
 * wins over an earlier one, so callers set precedence by order: base values first, overrides last.
 * A failed parse or conversion leaves the entries already in the map in place.
 */
#include "mobilecore/configuration/ConfigurationData.h"

#include <vector>

#include "mobilecore/configuration/ConfigurationConstants.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/platformShim/JsonArraySerializer.h"
#include "mobilecore/platformShim/JsonObjectSerializer.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace ConfigurationDataLog {

// The configuration module's tag: this data is its own.
const char* Tag() { return ConfigurationConstants::EventDataKeys::Configuration::SHARED_STATE_NAME.c_str(); }

const char* const NO_JSON_SERVICE = "JSON utility service not available";

}  // namespace ConfigurationDataLog

// An empty service is accepted: merging maps and making event data still work, while parsing and
// printing text give up with a debug line.
ConfigurationData::ConfigurationData(std::shared_ptr<JsonUtilityServiceInterface> json_utility_service)
    : json_utility_service_(std::move(json_utility_service)) {}

void ConfigurationData::Put(const std::string& json) {
    if (json.empty()) {
        return;
    }
    if (!json_utility_service_) {
        Log::Debug(ConfigurationDataLog::Tag(), ConfigurationDataLog::NO_JSON_SERVICE);
        return;
    }
    // Parsing finishes before the map is touched, so a parse error cannot leave half of the text
    // applied. A null result is harmless, because the object overload ignores it.
    TryCatch([&] { Put(json_utility_service_->CreateJsonObject(json)); },
             [&](SdkError& error) {
                 Log::Debug(ConfigurationDataLog::Tag(), "Unable to create JSON object from:\n%s\nError - %s %s", json,
                            error.GetCode(), error.GetMessage());
             });
}

void ConfigurationData::Put(const std::shared_ptr<JsonObject>& json_object) {
    if (!json_object) {
        return;
    }
    std::vector<std::string> keys;
    json_object->Keys(keys);
    for (const std::string& key : keys) {
        // Guards each key separately: if reading "b" raises among "a", "b" and "c", then "a" and
        // "c" are still stored.
        TrySwallow([&] {
            std::shared_ptr<Variant> value;
            switch (json_object->GetType(key)) {
                // JSON numbers all become doubles, so 5 is held as 5.0, unlike an integer that
                // arrives through the map overload.
                case JsonType::NUMBER:
                    value = Variant::FromDouble(json_object->GetDouble(key));
                    break;
                case JsonType::BOOLEAN:
                    value = Variant::FromBoolean(json_object->GetBoolean(key));
                    break;
                case JsonType::STRING:
                    value = Variant::FromString(json_object->GetString(key));
                    break;
                case JsonType::ARRAY: {
                    const std::shared_ptr<JsonArray> array = json_object->GetJsonArray(key);
                    value = array ? JsonArraySerializer(json_utility_service_).Serialize(*array)
                                  : Variant::FromNull();
                    break;
                }
                case JsonType::OBJECT: {
                    const std::shared_ptr<JsonObject> object = json_object->GetJsonObject(key);
                    value = object ? JsonObjectSerializer(json_utility_service_).Serialize(*object)
                                   : Variant::FromNull();
                    break;
                }
                default:
                    Log::Error(ConfigurationDataLog::Tag(), "Unsupported JsonType");
                    // Leaves the lambda, not the loop, so the next key is still handled. The key's
                    // earlier value also survives: {"a": null} put over a = 1 leaves a = 1.
                    return;
            }
            // Reached once the value is complete, so a conversion that raises keeps the old entry.
            map_[key] = value;
        });
    }
}

void ConfigurationData::Put(const std::shared_ptr<ConfigurationData>& other) {
    // Merging a configuration into itself could change no value, so the copying is skipped.
    if (!other || other.get() == this) {
        return;
    }
    Put(other->map_);
}

void ConfigurationData::Put(const VariantMap& map) {
    for (const auto& entry : map) {
        // The map may come straight from the application (a configuration
        // update); an empty value would crash the copy.
        if (!entry.second) {
            Log::Debug(ConfigurationDataLog::Tag(), "Skipping configuration key %s without a value", entry.first);
            continue;
        }
        // Stores a copy rather than the caller's pointer. Merging {b: 3, c: 4} into {a: 1, b: 2}
        // gives {a: 1, b: 3, c: 4}.
        map_[entry.first] = entry.second->Copy();
    }
}

// Put replaces pointers in the map and does not alter a Variant in place, so sharing them does not
// let a later Put change values already handed out.
std::shared_ptr<EventData> ConfigurationData::GetEventData() const { return std::make_shared<EventData>(map_); }

std::string ConfigurationData::GetJsonString() const {
    if (!json_utility_service_) {
        Log::Debug(ConfigurationDataLog::Tag(), ConfigurationDataLog::NO_JSON_SERVICE);
        return std::string();
    }
    // Declared outside the lambda so that a raised error or a null object still returns empty
    // text.
    std::string text;
    TrySwallow([&] {
        const std::shared_ptr<JsonObject> object = json_utility_service_->CreateJsonObject(map_);
        if (!object) {
            Log::Debug(ConfigurationDataLog::Tag(), "Unable to create JSON object");
            return;
        }
        text = object->ToString();
    });
    return text;
}

bool ConfigurationData::IsEmpty() const { return map_.empty(); }

std::string ConfigurationData::ToStringImpl(const ToStringOptions& options) const {
    // The pretty form prints the map alone; the other form adds the class name and the base
    // object's text.
    if (options.pretty) {
        return StringUtils::FormatString(options, "%s", map_);
    }
    return StringUtils::FormatString(options, "{ class: \"ConfigurationData\", data: %s, super: %q }", map_,
                                     Object::ToStringImpl(options));
}

}  // namespace QuorvaneRarodezirMobile

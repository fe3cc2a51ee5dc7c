// ConfigurationData: one configuration of the kit (a downloaded or packaged
// configuration, the application's key-by-key overrides, or the merged result
// that the configuration module publishes): a flat map from dotted key to
// Variant, filled from JSON text, a JSON object, another configuration or a
// map of values, and turned into EventData for the shared state or into JSON
// text for persistence. Keys are used unchanged (never split at dots), and no
// operation removes a key: every filling operation inserts or replaces.
//
// Ownership: made with make-shared and held by shared pointer; the JSON
// utility service it is given (possibly empty) is needed to parse and print.
// Threads: no lock of its own; one thread at a time (the configuration module
// guards its instances with its configuration mutex).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "mobilecore/util/Object.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

class EventData;
class JsonObject;
class JsonUtilityServiceInterface;

class ConfigurationData : public Object {
public:
    using VariantMap = std::map<std::string, std::shared_ptr<Variant>>;

    explicit ConfigurationData(std::shared_ptr<JsonUtilityServiceInterface> json_utility_service);

    // Fills from the JSON object that the text holds. Empty text does nothing;
    // without a JSON service, or when the text is not a JSON object, the map
    // keeps what it had and a debug line says why. Never raises.
    void Put(const std::string& json);
    // Fills from a parsed object: numbers become doubles, booleans and texts
    // stay, arrays and objects become vector and map values; a null (or a value
    // of an unknown kind) is left out with the error "Unsupported JsonType". A
    // key that cannot be read is left out silently. An empty pointer does nothing.
    void Put(const std::shared_ptr<JsonObject>& json_object);
    // Merges the other configuration: its values (copied) win over this map's.
    // An empty pointer does nothing.
    void Put(const std::shared_ptr<ConfigurationData>& other);
    // The same merge from a plain map; integers stay integers. An entry whose
    // value pointer is empty is skipped (logged at debug level).
    void Put(const VariantMap& map);

    // New, unfrozen event data holding the map (the Variants are shared).
    std::shared_ptr<EventData> GetEventData() const;
    // The map as JSON object text; empty text without a JSON service or when
    // the map cannot be written. Never raises.
    std::string GetJsonString() const;
    bool IsEmpty() const;

    std::string ToStringImpl(const ToStringOptions& options) const override;

private:
    VariantMap map_;
    std::shared_ptr<JsonUtilityServiceInterface> json_utility_service_;
};

}  // namespace QuorvaneRarodezirMobile

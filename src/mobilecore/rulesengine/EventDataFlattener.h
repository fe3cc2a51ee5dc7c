// EventDataFlattener: the view of an event's data that rule keys address.
// Nested maps are opened into dotted keys ("a.b.c"); every other value,
// vectors included, stays whole under its key. The rules engine's token
// parser builds one per event (and one per shared state it reads) and looks
// keys up in the flattened map.
//
// The flattener holds frozen data (an event's or a shared state's, which
// never changes) and reads it in place; of other data it keeps its own copy
// of the top-level entries, so that data may change afterwards. Flattening
// follows nested maps down to MAX_DEPTH levels; entries below that are left
// out (a warning is logged), so hostile nesting cannot exhaust the stack. An
// instance is read-only after construction and may be used from any thread.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class EventData;
class Variant;

class EventDataFlattener : public Object {
public:
    using VariantMap = std::map<std::string, std::shared_ptr<Variant>>;

    // Deepest map nesting that is opened; the top-level map is level 1. The
    // same limit as the JSON service's, so any data read from JSON flattens whole.
    static constexpr size_t MAX_DEPTH = 256;

    // Holds frozen data, or keeps a copy of other data's top-level entries;
    // empty data for a null pointer.
    explicit EventDataFlattener(const std::shared_ptr<const EventData>& data);

    // Every non-map value under its dotted key, in key order. Empty maps
    // contribute nothing and no map is ever a value of the result.
    VariantMap GetFlattenedDataMap() const;

private:
    // Returns false when an entry was left out for being nested too deeply.
    static bool Flatten(const std::string& key, const std::shared_ptr<Variant>& value, size_t depth,
                        VariantMap& out);

    std::shared_ptr<const EventData> frozen_;
    VariantMap data_;
};

}  // namespace QuorvaneRarodezirMobile

// RuleConsequence: what a rule does when it holds, read from one entry of a
// rule's "consequences" in the rules bundle: an id, a type and a free-form
// detail. The core gives no meaning to the type or the detail; the rules
// loader turns each consequence into a template "Rules Event" (type rules
// engine, source response content) whose data GenerateEventData makes, and
// the signal extension acts on the events the rules engine sends from it.
//
// JSON numbers in the detail become DOUBLE values, JSON nulls are left out,
// and nesting is followed down to MAX_DEPTH levels (deeper entries are read
// errors, handled like any other). A consequence is built once, on the
// configuration module's task thread, and afterwards only read, from any
// thread.
//
// A rules file may hold any number of bad consequences: while a load keeps a
// LoadLines on its thread, each warning about one comes a few times at the
// warning level, then at the debug level, and is counted once the load is
// over (RepeatedLogLine); without one, each is a warning.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/util/Object.h"
#include "mobilecore/util/RepeatedLogLine.h"

namespace QuorvaneRarodezirMobile {

class Event;

class EventData;
class JsonArray;
class JsonObject;
class Variant;

class RuleConsequence : public Object {
public:
    using VariantMap = std::map<std::string, std::shared_ptr<Variant>>;

    // Deepest nesting of objects and arrays read from a detail; the detail
    // object itself is level 1.
    static constexpr size_t MAX_DEPTH = 256;

    // The warnings about the consequences of one rules load, each a
    // RepeatedLogLine. Made by the load on its thread, for as long as it
    // reads the file; the consequences read on that thread meanwhile warn
    // through it.
    class LoadLines {
    public:
        LoadLines();
        ~LoadLines();
        LoadLines(const LoadLines&) = delete;
        LoadLines& operator=(const LoadLines&) = delete;

        RepeatedLogLine empty;           // "Consequence data is empty"
        RepeatedLogLine without_id;      // "Unable to find field \"id\" ..."
        RepeatedLogLine without_type;    // "Unable to find field \"type\" ..."
        RepeatedLogLine without_detail;  // "Unable to find field \"detail\" ..."
        RepeatedLogLine object_read;     // "Could not read json object for key (%s)"
        RepeatedLogLine array_read;      // "Could not read json array for index %d (%s)"

    private:
        LoadLines* const previous_;
    };

    // The consequence that `json` describes, or an empty pointer (with a
    // warning) when "id" or "type" is missing, not a string or empty, or the
    // "detail" is missing, not an object or empty once converted. Never raises.
    static std::shared_ptr<RuleConsequence> ConsequenceFromJson(const std::shared_ptr<JsonObject>& json);

    // The object's entries converted to values (numbers as DOUBLE, nested
    // arrays and objects as vectors and maps, nulls left out). A read error
    // ends the conversion, with a warning, keeping the entries read so far.
    static VariantMap ParseJsonObjectIntoMap(const std::shared_ptr<JsonObject>& json);
    // The array's elements converted the same way; a null element or one
    // whose read fails (with a warning) is left out and later ones move up.
    static std::vector<std::shared_ptr<Variant>> ParseJsonArrayIntoList(const std::shared_ptr<JsonArray>& array);

    // New data holding one map under "triggeredconsequence" with exactly
    // "id", "type" and "detail" (the detail's values shared).
    virtual std::shared_ptr<EventData> GenerateEventData();

    std::string GetConsequenceId() const { return id_; }
    // The id of the consequence a rule's consequence event (or one made from
    // it) carries, as the rules write it; empty when it carries none.
    static std::string ConsequenceIdOf(const Event& consequence_event);
    // A copy of the detail map; its values are shared.
    VariantMap GetConsequenceDetail() const { return detail_; }
    // "id", "type", "detail" and "assetsPath" (holding `assets_path`).
    VariantMap GenerateConsequenceMap(const std::string& assets_path) const;

private:
    static VariantMap ParseObject(const std::shared_ptr<JsonObject>& json, size_t depth);
    static std::vector<std::shared_ptr<Variant>> ParseArray(const std::shared_ptr<JsonArray>& array, size_t depth);

    std::string id_;
    std::string type_;
    VariantMap detail_;
};

}  // namespace QuorvaneRarodezirMobile

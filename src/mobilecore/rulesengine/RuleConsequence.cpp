/*
 * Reads one consequence of a rules file from JSON and turns it into the event data or the plain
 * map that carries it onward. ConsequenceFromJson takes the id, type and detail in that order and
 * yields nothing unless all three are there. The detail goes through ParseObject and ParseArray,
 * which call each other for nested values and pass the level along. Unreadable values are logged
 * and left out instead of failing the whole consequence. Warnings pass through a per-thread
 * pointer to the innermost LoadLines scope, so a load must create that scope before it parses, on
 * the same thread.
 */
#include "mobilecore/rulesengine/RuleConsequence.h"

#include <cstdint>

#include "mobilecore/core/CoreConstants.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/platformShim/JsonArray.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/platformShim/JsonType.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/TryCatch.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

namespace {

const char* const RULE_CONSEQUENCE_LOG_TAG = "RuleConsequence";
using ConsequenceKeys = CoreConstants::EventDataKeys::RulesEngine;

// The lines of the load this thread runs, if any.
thread_local RuleConsequence::LoadLines* current_consequence_lines = nullptr;

// One warning about a consequence: through the current load's line, else as
// it stands.
template <class... Args>
void WarnOfConsequence(RepeatedLogLine RuleConsequence::LoadLines::*line, const char* format, const Args&... args) {
    // The member pointer names which counter of the scope to use, so a call site picks its line
    // without knowing whether a load is running.
    if (current_consequence_lines != nullptr) {
        (current_consequence_lines->*line).Write(format, args...);
    } else {
        Log::Warning(RULE_CONSEQUENCE_LOG_TAG, format, args...);
    }
}

// Raised inside the TryCatch of the container being read, so it ends there as a logged warning and
// does not reach the caller of the parse.
void ThrowTooDeep() {
    QRM_THROW("json.nesting_too_deep",
              StringUtils::FormatString("Consequence detail nested deeper than %s levels.", RuleConsequence::MAX_DEPTH));
}

}  // namespace

// Each line gets its own closing text, whose %d stands for the repeats. previous_ takes the
// pointer as it was before the body replaces it, which lets one scope nest inside another.
RuleConsequence::LoadLines::LoadLines()
    : empty(LoggingMode::WARNING_LOG, RULE_CONSEQUENCE_LOG_TAG,
            "Consequence data is empty: %d more in this rules file, as debug lines"),
      without_id(LoggingMode::WARNING_LOG, RULE_CONSEQUENCE_LOG_TAG,
                 "Unable to find field \"id\" in rules consequence: %d more in this rules file, as debug lines"),
      without_type(LoggingMode::WARNING_LOG, RULE_CONSEQUENCE_LOG_TAG,
                   "Unable to find field \"type\" in rules consequence: %d more in this rules file, as debug lines"),
      without_detail(LoggingMode::WARNING_LOG, RULE_CONSEQUENCE_LOG_TAG,
                     "Unable to find field \"detail\" in rules consequence: %d more in this rules file, as debug "
                     "lines"),
      object_read(LoggingMode::WARNING_LOG, RULE_CONSEQUENCE_LOG_TAG,
                  "Could not read json object for key: %d more in this rules file, as debug lines"),
      array_read(LoggingMode::WARNING_LOG, RULE_CONSEQUENCE_LOG_TAG,
                 "Could not read json array for index: %d more in this rules file, as debug lines"),
      previous_(current_consequence_lines) {
    // From here on, warnings of this thread go to this scope; other threads keep their own
    // pointer.
    current_consequence_lines = this;
}

// Scopes must end in the reverse order of their creation and on the thread that created them, or
// the pointer would be left on the wrong scope.
RuleConsequence::LoadLines::~LoadLines() { current_consequence_lines = previous_; }

// Checks stop at the first missing field, so a consequence gives at most one of the missing-field
// warnings. A null result means the consequence is unusable.
std::shared_ptr<RuleConsequence> RuleConsequence::ConsequenceFromJson(const std::shared_ptr<JsonObject>& json) {
    if (!json) {
        WarnOfConsequence(&LoadLines::empty, "Consequence data is empty");
        return nullptr;
    }
    // Filled in step by step; an early return drops the half-filled object, so callers see only
    // complete ones.
    auto consequence = std::make_shared<RuleConsequence>();
    consequence->id_ = json->OptString(ConsequenceKeys::CONSEQUENCE_ID, "");
    if (consequence->id_.empty()) {
        WarnOfConsequence(&LoadLines::without_id,
                          "Unable to find field \"id\" in rules consequence.  This a required field.");
        return nullptr;
    }
    consequence->type_ = json->OptString(ConsequenceKeys::CONSEQUENCE_TYPE, "");
    if (consequence->type_.empty()) {
        WarnOfConsequence(&LoadLines::without_type,
                          "Unable to find field \"type\" in rules consequence.  This a required field.");
        return nullptr;
    }
    // An empty map stands for several cases alike: no detail, an empty one, or one in which
    // nothing could be read. With {"x": null} the switch skips x, the map stays empty and the
    // consequence is refused.
    consequence->detail_ = ParseJsonObjectIntoMap(json->OptJsonObject(ConsequenceKeys::CONSEQUENCE_DETAIL));
    if (consequence->detail_.empty()) {
        WarnOfConsequence(&LoadLines::without_detail,
                          "Unable to find field \"detail\" in rules consequence.  This a required field.");
        return nullptr;
    }
    return consequence;
}

// The outermost container counts as level 1, here and for arrays.
RuleConsequence::VariantMap RuleConsequence::ParseJsonObjectIntoMap(const std::shared_ptr<JsonObject>& json) {
    return ParseObject(json, 1);
}

std::vector<std::shared_ptr<Variant>> RuleConsequence::ParseJsonArrayIntoList(const std::shared_ptr<JsonArray>& array) {
    return ParseArray(array, 1);
}

// Gives whatever could be read: an empty map for a null object, a partial one after an error.
RuleConsequence::VariantMap RuleConsequence::ParseObject(const std::shared_ptr<JsonObject>& json, size_t depth) {
    VariantMap map;
    if (!json) {
        return map;
    }
    // One TryCatch spans the whole loop, so the first error ends this object: keys read before it
    // stay, later ones are not looked at. A nested object catches its own errors, so its parent
    // still stores the partial map and goes on.
    TryCatch(
        [&] {
            std::vector<std::string> keys;
            json->Keys(keys);
            for (const std::string& key : keys) {
                switch (json->GetType(key)) {
                    case JsonType::NUMBER:
                        // Whole numbers become doubles too, so integers beyond 2^53 may lose their
                        // last digits.
                        map[key] = Variant::FromDouble(json->GetDouble(key));
                        break;
                    case JsonType::BOOLEAN:
                        map[key] = Variant::FromBoolean(json->GetBoolean(key));
                        break;
                    case JsonType::STRING:
                        map[key] = Variant::FromString(json->GetString(key));
                        break;
                    case JsonType::ARRAY:
                        // A container at level MAX_DEPTH is still read, but one inside it is
                        // refused before the recursive call, which bounds the stack used. Here the
                        // refusal also ends the reading of this object.
                        if (depth >= MAX_DEPTH) {
                            ThrowTooDeep();
                        }
                        map[key] = Variant::FromVariantVector(ParseArray(json->GetJsonArray(key), depth + 1));
                        break;
                    case JsonType::OBJECT:
                        if (depth >= MAX_DEPTH) {
                            ThrowTooDeep();
                        }
                        map[key] = Variant::FromVariantMap(ParseObject(json->GetJsonObject(key), depth + 1));
                        break;
                    // A value of another kind, such as JSON null, leaves no entry for its key and
                    // no warning.
                    default:
                        break;
                }
            }
        },
        [](SdkError& error) {
            WarnOfConsequence(&LoadLines::object_read, "Could not read json object for key (%s)", error);
        });
    return map;
}

// The result may be shorter than the array, and positions then shift: [1, null, 2] gives two
// entries, with 2 at position 1.
std::vector<std::shared_ptr<Variant>> RuleConsequence::ParseArray(const std::shared_ptr<JsonArray>& array,
                                                                  size_t depth) {
    std::vector<std::shared_ptr<Variant>> list;
    if (!array) {
        return list;
    }
    const size_t length = array->Length();
    for (size_t i = 0; i < length; ++i) {
        const auto index = static_cast<uint32_t>(i);
        // Unlike in ParseObject, the TryCatch is inside the loop, so an error costs only its own
        // element and the next ones are still read.
        TryCatch(
            [&] {
                switch (array->GetType(index)) {
                    case JsonType::NUMBER:
                        list.push_back(Variant::FromDouble(array->GetDouble(index)));
                        break;
                    case JsonType::BOOLEAN:
                        list.push_back(Variant::FromBoolean(array->GetBoolean(index)));
                        break;
                    case JsonType::STRING:
                        list.push_back(Variant::FromString(array->GetString(index)));
                        break;
                    case JsonType::ARRAY:
                        // Same bound as for objects, but only the element that is too deep is
                        // dropped.
                        if (depth >= MAX_DEPTH) {
                            ThrowTooDeep();
                        }
                        list.push_back(Variant::FromVariantVector(ParseArray(array->GetJsonArray(index), depth + 1)));
                        break;
                    case JsonType::OBJECT:
                        if (depth >= MAX_DEPTH) {
                            ThrowTooDeep();
                        }
                        list.push_back(Variant::FromVariantMap(ParseObject(array->GetJsonObject(index), depth + 1)));
                        break;
                    default:
                        break;
                }
            },
            [&](SdkError& error) {
                // The index is the one in the JSON array, which may differ from the position in
                // the list once an element has been left out.
                WarnOfConsequence(&LoadLines::array_read, "Could not read json array for index %d (%s)", index,
                                  error);
            });
    }
    return list;
}

// Reads back the id that GenerateEventData nests under the triggered-consequence key. The id is
// empty when the event has no data, no such map, or no entry for the id in it.
std::string RuleConsequence::ConsequenceIdOf(const Event& consequence_event) {
    std::string id;
    VariantMap triggered;
    const std::shared_ptr<const EventData> data = consequence_event.GetData();
    if (data && data->GetVariantMap(ConsequenceKeys::CONSEQUENCE_TRIGGERED, triggered)) {
        const auto found = triggered.find(ConsequenceKeys::CONSEQUENCE_ID);
        // An entry may be present yet hold a null pointer, so both are checked before the read.
        if (found != triggered.end() && found->second) {
            found->second->GetString(id);
        }
    }
    return id;
}

// The three fields sit in one map under a single key, not at the top level of the data;
// ConsequenceIdOf relies on this shape.
std::shared_ptr<EventData> RuleConsequence::GenerateEventData() {
    auto data = std::make_shared<EventData>();
    data->PutVariantMap(ConsequenceKeys::CONSEQUENCE_TRIGGERED, {
                                                         {ConsequenceKeys::CONSEQUENCE_ID, Variant::FromString(id_)},
                                                         {ConsequenceKeys::CONSEQUENCE_TYPE, Variant::FromString(type_)},
                                                         {ConsequenceKeys::CONSEQUENCE_DETAIL, Variant::FromVariantMap(detail_)},
                                                     });
    return data;
}

// The same three entries without the enclosing key, plus the assets path, which the caller
// supplies because the consequence does not hold it.
RuleConsequence::VariantMap RuleConsequence::GenerateConsequenceMap(const std::string& assets_path) const {
    return {
        {ConsequenceKeys::CONSEQUENCE_ID, Variant::FromString(id_)},
        {ConsequenceKeys::CONSEQUENCE_TYPE, Variant::FromString(type_)},
        {ConsequenceKeys::CONSEQUENCE_DETAIL, Variant::FromVariantMap(detail_)},
        {ConsequenceKeys::CONSEQUENCE_ASSETS_PATH, Variant::FromString(assets_path)},
    };
}

}  // namespace QuorvaneRarodezirMobile

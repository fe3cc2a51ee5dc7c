// JsonUtilityServiceInterface: the one factory of JSON values. The platform
// library implements the pure operations (reading and writing JSON text is
// its job); the core adds the conversions between a JSON object and
// EventData, which work through the other operations only.
//
// The platform services container owns one instance for the whole kit; any
// thread may call it at any time, also at once. The objects and arrays it
// returns belong to the caller (see JsonObject for their threading). The
// instance must be owned by a shared pointer: the EventData conversions hand
// it to the serializers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/platformShim/JsonArray.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/util/Expected.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class EventData;
class MemoryBudget;
class Variant;

class JsonUtilityServiceInterface : public virtual ObjectInterface {
public:
    // The deepest nesting of objects and arrays that is read, written or
    // converted (the outermost container counts as 1). Deeper JSON fails with
    // "json.serialization_error" instead of exhausting the stack.
    static constexpr size_t MAX_DEPTH = 256;

    // The object that the JSON text holds. Raises SdkError
    // "json.serialization_error" ("Failed to create json object for string: "
    // followed by the text, " error: " and the reason) when the text is not a
    // JSON object, or is nested too deeply; a whole number beyond plus or
    // minus 2^53-1 raises "std.logic_error.out_of_range".
    virtual std::shared_ptr<JsonObject> CreateJsonObject(const std::string& json) = 0;
    // An object over a copy of the map; the Variants themselves are shared.
    virtual std::shared_ptr<JsonObject> CreateJsonObject(
        const std::map<std::string, std::shared_ptr<Variant>>& map) = 0;
    // An object whose values are all strings.
    virtual std::shared_ptr<JsonObject> CreateJsonObject(const std::map<std::string, std::string>& map) = 0;
    virtual std::shared_ptr<JsonObject> CreateEmptyJsonObject() = 0;

    // Takes one element of an array read by CreateJsonObjectStreamingArray:
    // its index, the object it holds or the error that JsonArray::GetJsonObject
    // raises for it, and what building it was charged to the reading's budget
    // (0 for an element that is no object).
    using ArrayElementHandler = std::function<void(
        uint32_t index, const Expected<std::shared_ptr<JsonObject>>& element, int64_t charged)>;
    // Supplies JSON text a piece at a time: writes up to `size` bytes to
    // `buffer` and returns how many it wrote, 0 once the text has ended. It
    // may raise.
    using TextSource = std::function<size_t(char* buffer, size_t size)>;
    // The code of the error CreateJsonObjectStreamingArray raises past its
    // memory budget.
    static constexpr const char* OVER_BUDGET = "json.over_budget";
    // Reads the JSON object whose text `source` supplies, a piece at a time,
    // and hands each element of its top-level array `array_key` to `handler`
    // as soon as it has been read. Nothing else is built: the object returned
    // holds JSON null in place of every other member (and of an `array_key`
    // member that is no array) and in place of each element handed over, and
    // an element that is no object is read past and reaches the handler as
    // the error that GetJsonObject raises for it. So the memory a reading
    // takes is that of the largest element, whatever the other members hold.
    // The arrays of a repeated key are each handed over, each from index 0;
    // the object holds the last, as always.
    //
    // What the reading holds is charged to `budget` as it is built: each
    // element while the handler has it (then released), the object returned
    // (kept charged), and, before the parser reads the text, what the
    // parser's own buffers then hold for the longest raw text of one token
    // (released at the end).
    // Raises what CreateJsonObject raises (the message quotes the text's
    // first bytes); SdkError OVER_BUDGET ("JSON text needs more memory than
    // the budget: past the budget of <n> bytes") once a charge would pass the
    // budget; an error raised by `handler` or `source` ends the reading and
    // passes out unchanged.
    virtual std::shared_ptr<JsonObject> CreateJsonObjectStreamingArray(const TextSource& source,
                                                                       const std::string& array_key,
                                                                       const ArrayElementHandler& handler,
                                                                       MemoryBudget& budget) = 0;

    // The array that the JSON text holds; raises as CreateJsonObject does
    // when the text is not a JSON array.
    virtual std::shared_ptr<JsonArray> CreateJsonArray(const std::string& json) = 0;
    // An array over a copy of the vector; the Variants themselves are shared.
    virtual std::shared_ptr<JsonArray> CreateJsonArray(const std::vector<std::shared_ptr<Variant>>& vector) = 0;
    virtual std::shared_ptr<JsonArray> CreateEmptyJsonArray() = 0;

    // The object's top-level entries as text: strings as they are, whole
    // numbers in decimal, other numbers with six decimals, booleans as "1" or
    // "0", null as "", nested containers as their JSON text. Empty for an
    // empty pointer. Raises "json.serialization_error" when a nested
    // container cannot be written.
    virtual std::map<std::string, std::string> MapFromJsonObject(const std::shared_ptr<JsonObject>& object) = 0;

    // The event data as a JSON object; every value keeps its kind. Errors:
    // "general.invalid_argument" for an empty pointer.
    virtual Expected<std::shared_ptr<JsonObject>> EventDataToJsonObject(const std::shared_ptr<EventData>& data);

    // The JSON object as event data: every number becomes a double, nulls are
    // left out. Errors: "general.invalid_argument" for an empty pointer,
    // "json.serialization_error" for an object nested too deeply.
    virtual Expected<std::shared_ptr<EventData>> JsonObjectToEventData(const std::shared_ptr<JsonObject>& object);
};

}  // namespace QuorvaneRarodezirMobile

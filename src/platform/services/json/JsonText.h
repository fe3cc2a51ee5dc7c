// JsonText: reading and writing JSON text for the JSON objects and arrays of
// this library, over nlohmann/json. Reading builds Variants directly (no
// intermediate tree) and refuses nesting deeper than
// JsonUtilityServiceInterface::MAX_DEPTH before it gets there, so hostile
// input cannot exhaust the stack. Writing leaves out nulls, empty strings,
// missing values and entries under the empty key, and refuses non-finite
// numbers, text that is not UTF-8 and nesting deeper than MAX_DEPTH.
//
// Stateless: any thread may call it at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

class MemoryBudget;

class JsonText {
public:
    using VariantMap = std::map<std::string, std::shared_ptr<Variant>>;
    using VariantVector = std::vector<std::shared_ptr<Variant>>;
    // Takes one element of a streamed array, by its index: the entries of an
    // object (which the handler may take), or null for an element that is no
    // object; and what building it was charged.
    using ElementHandler = std::function<void(uint32_t index, VariantMap* element, int64_t charged)>;
    // Supplies text; see JsonUtilityServiceInterface::TextSource.
    using TextSource = std::function<size_t(char* buffer, size_t size)>;

    // Most bytes of the input that an error message quotes: replies quoted in
    // log lines may carry identifiers.
    static constexpr size_t MAX_QUOTED_INPUT = 256;

    // The entries of the JSON object that `text` holds. Raises SdkError
    // "json.serialization_error" with the message "Failed to create json
    // object for string: " + the text (cut to MAX_QUOTED_INPUT bytes) +
    // " error: " + the reason, when the text is not JSON, its top level is not
    // an object or it is nested too deeply. Whole numbers become INTEGER when
    // they fit in 32 bits, else LONG (raising "std.logic_error.out_of_range"
    // beyond plus or minus 2^53-1); numbers with a fraction or an exponent
    // become DOUBLE.
    static VariantMap ParseObject(const std::string& text);
    // The entries of the JSON object that `source` supplies, read a buffer at
    // a time, as JsonUtilityServiceInterface::CreateJsonObjectStreamingArray
    // describes them: only the object elements of the top-level array under
    // `array_key` are built, each handed to `element` as soon as it has been
    // read and then dropped; everything it holds is charged to `budget`. Raises
    // what ParseObject raises (quoting the text's first bytes), and
    // JsonUtilityServiceInterface::OVER_BUDGET once a charge would pass the
    // budget. An error raised by `element` or `source` ends the reading and
    // passes out unchanged.
    static VariantMap ParseObjectStreamingArray(const TextSource& source, const std::string& array_key,
                                                const ElementHandler& element, MemoryBudget& budget);
    // The same for a JSON array.
    static VariantVector ParseArray(const std::string& text);

    // Pretty-printed JSON text of the entries. Raises "json.serialization_error"
    // with the message `error_prefix` followed directly by the reason.
    static std::string WriteObject(const VariantMap& map, const char* error_prefix);
    static std::string WriteArray(const VariantVector& vector, const char* error_prefix);

    // At most the first `max_bytes` bytes of `text`, never cutting a UTF-8
    // sequence, followed by "..." when something was cut.
    static std::string Excerpt(const std::string& text, size_t max_bytes);
};

}  // namespace QuorvaneRarodezirMobile

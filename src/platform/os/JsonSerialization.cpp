/*
 * Translates between PlatformValue trees and JSON text, with separate paths for the two
 * directions. Writing converts the value recursively into an nlohmann tree and dumps that; the
 * validity check runs the same conversion and drops the result. Reading builds platform values
 * straight from parser events, without a tree in between. Both directions demand an array or
 * dictionary at the top and share one nesting limit, and a failure travels up as false plus a
 * reason that the public methods put into a PlatformError.
 */
#include "platform/os/JsonSerialization.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "platform/os/Utf8.h"

namespace QuorvaneRarodezirMobile {

namespace JsonSerializationDetail {

using Json = nlohmann::ordered_json;

// Counts nested containers, with the outermost at depth 0: exactly this many may be open at once,
// and one more is refused on writing and on reading alike.
constexpr size_t kMaxJsonDepth = JsonUtilityServiceInterface::MAX_DEPTH;

const char* const kTooDeep = "nested too deeply";

// Converts `value` (at container depth `depth`) into `out`; on a value that is
// not JSON, returns false with the reason.
bool ToJson(const PlatformValue& value, size_t depth, Json& out, std::string& reason) {
    switch (value.GetKind()) {
        case PlatformValue::Kind::TEXT:
            // Checked here because nlohmann's dump throws on invalid UTF-8, and WriteText calls
            // dump without a try block.
            if (!IsValidUtf8(value.TextBytes())) {
                reason = "text is not UTF-8";
                return false;
            }
            out = value.TextBytes();
            return true;
        case PlatformValue::Kind::NUMBER:
            // Integers keep their own type: passing through a double would round values beyond
            // 2^53.
            if (!value.HasFloatingPayload()) {
                out = value.AsInt64();
                return true;
            }
            // nlohmann writes NaN and infinity as null, so without this check the number would be
            // lost silently.
            if (!std::isfinite(value.AsDouble())) {
                reason = "number is not finite";
                return false;
            }
            out = value.AsDouble();
            return true;
        case PlatformValue::Kind::BOOLEAN:
            out = value.BooleanValue();
            return true;
        case PlatformValue::Kind::NULL_MARKER:
            out = nullptr;
            return true;
        case PlatformValue::Kind::ARRAY:
            // Tested before descending, which also bounds the recursion of this function.
            if (depth >= kMaxJsonDepth) {
                reason = kTooDeep;
                return false;
            }
            // Set explicitly so that an empty array is written as [] and not as null; the
            // dictionary case does the same for {}.
            out = Json::array();
            for (const PlatformValue& element : value.Elements()) {
                Json converted;
                // One bad element fails the whole conversion and leaves `out` partly filled, so
                // callers must not use it after false.
                if (!ToJson(element, depth + 1, converted, reason)) {
                    return false;
                }
                out.push_back(std::move(converted));
            }
            return true;
        case PlatformValue::Kind::DICTIONARY:
            if (depth >= kMaxJsonDepth) {
                reason = kTooDeep;
                return false;
            }
            out = Json::object();
            for (const PlatformValue::Entry& entry : value.Entries()) {
                if (!entry.first.IsText() || !IsValidUtf8(entry.first.TextBytes())) {
                    reason = "dictionary key is not UTF-8 text";
                    return false;
                }
                Json converted;
                if (!ToJson(entry.second, depth + 1, converted, reason)) {
                    return false;
                }
                // ordered_json keeps keys in the order of insertion, so the text follows the order
                // of Entries().
                out[entry.first.TextBytes()] = std::move(converted);
            }
            return true;
        case PlatformValue::Kind::DATA:
            reason = "data is not a JSON value";
            return false;
        case PlatformValue::Kind::DATE:
            reason = "date is not a JSON value";
            return false;
        case PlatformValue::Kind::NOTHING:
            break;
    }
    // Reached only by NOTHING, the absent value, which unlike NULL_MARKER has no JSON form.
    reason = "missing value";
    return false;
}

// The JSON library would accept a lone text or number as a document; this check keeps the written
// form to what ReadText takes back.
bool ToJsonTopLevel(const PlatformValue& value, Json& out, std::string& reason) {
    if (!value.IsArray() && !value.IsDictionary()) {
        reason = "top level is not an array or a dictionary";
        return false;
    }
    return ToJson(value, 0, out, reason);
}

// Builds platform values as nlohmann's SAX reader reports them. The reader
// does not recurse; one frame per open container, at most kMaxJsonDepth.
class PlatformValueBuilder {
public:
    // These handlers are called by nlohmann's parser, which stops as soon as one of them returns
    // false. Scalars go directly to Add, containers through Open and Close.
    bool null() { return Add(PlatformValue::Null()); }
    bool boolean(bool value) { return Add(PlatformValue::Boolean(value)); }
    bool number_integer(Json::number_integer_t value) { return Add(PlatformValue::Number(int64_t{value})); }
    bool number_unsigned(Json::number_unsigned_t value) {
        // The parser reports non-negative integers here. 9223372036854775807 still fits and stays
        // an integer; 9223372036854775808 becomes a double and may lose low digits.
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return Add(PlatformValue::Number(static_cast<double>(value)));
        }
        return Add(PlatformValue::Number(static_cast<int64_t>(value)));
    }
    bool number_float(Json::number_float_t value, const std::string&) { return Add(PlatformValue::Number(value)); }
    // The parser hands over its own buffer by non-const reference, so the text can be moved out
    // instead of copied.
    bool string(std::string& value) { return Add(PlatformValue::Text(std::move(value))); }
    bool binary(Json::binary_t&) { return Fail("binary value in JSON text"); }
    bool start_object(std::size_t) { return Open(PlatformValue::Dictionary()); }
    bool key(std::string& key) {
        // The key waits in the innermost frame for its value. If that value is a container, the
        // key stays in the parent's frame until Close adds the finished child.
        frames_.back().key = std::move(key);
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(PlatformValue::Array()); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        return Fail(error.what());
    }

    const std::string& Reason() const { return reason_; }
    // Moves the result out, so it is meant for one call after a successful parse.
    PlatformValue TakeRoot() { return std::move(root_); }

private:
    struct Frame {
        PlatformValue container;
        std::string key;
    };

    bool Fail(std::string reason) {
        reason_ = std::move(reason);
        return false;
    }

    // The new container is not attached to its parent yet; Close does that once it is full.
    bool Open(PlatformValue container) {
        if (frames_.size() >= kMaxJsonDepth) {
            return Fail(kTooDeep);
        }
        frames_.push_back(Frame{std::move(container), std::string()});
        return true;
    }

    // For [1,{"a":2}] the array's frame receives 1, the object's frame receives 2 under "a", the
    // first Close appends the object to the array, and the second finds no frame left and makes
    // the array the root.
    bool Close() {
        // Moved out before pop_back, which destroys the frame.
        PlatformValue done = std::move(frames_.back().container);
        frames_.pop_back();
        if (frames_.empty()) {
            root_ = std::move(done);
            return true;
        }
        return Add(std::move(done));
    }

    bool Add(PlatformValue value) {
        // No open container means a scalar at the top, such as the text 5.
        if (frames_.empty()) {
            return Fail("top level is not an array or an object");
        }
        Frame& frame = frames_.back();
        if (frame.container.IsDictionary()) {
            frame.container.Set(PlatformValue::Text(frame.key), std::move(value));
        } else {
            frame.container.Append(std::move(value));
        }
        return true;
    }

    std::vector<Frame> frames_;
    PlatformValue root_;
    std::string reason_;
};

}  // namespace JsonSerializationDetail

// Costs a full conversion, and is true exactly when WriteText would get as far as dumping.
bool JsonSerialization::IsValidJsonObject(const PlatformValue& value) {
    JsonSerializationDetail::Json ignored;
    std::string reason;
    return JsonSerializationDetail::ToJsonTopLevel(value, ignored, reason);
}

std::optional<std::string> JsonSerialization::WriteText(const PlatformValue& value, bool pretty,
                                                        PlatformError* error) {
    JsonSerializationDetail::Json tree;
    std::string reason;
    if (!JsonSerializationDetail::ToJsonTopLevel(value, tree, reason)) {
        SetPlatformError(error, PlatformError{ERROR_DOMAIN, WRITE_ERROR, "Invalid JSON value: " + reason});
        return std::nullopt;
    }
    // The pretty form indents by two spaces per level, the other has no added whitespace.
    return pretty ? tree.dump(2) : tree.dump();
}

PlatformValue JsonSerialization::ReadText(const std::string& text, PlatformError* error) {
    JsonSerializationDetail::PlatformValueBuilder builder;
    bool parsed = false;
    try {
        // Also fails on empty text and on anything but whitespace after the top-level value.
        parsed = JsonSerializationDetail::Json::sax_parse(text, &builder);
    } catch (const std::exception&) {
        // The reader reports errors through parse_error; this is a guard only.
        parsed = false;
    }
    if (!parsed) {
        // After a caught exception the reason may be empty, since no handler needs to have
        // recorded one.
        SetPlatformError(error, PlatformError{ERROR_DOMAIN, READ_ERROR, "Invalid JSON text: " + builder.Reason()});
        return PlatformValue();
    }
    return builder.TakeRoot();
}

}  // namespace QuorvaneRarodezirMobile

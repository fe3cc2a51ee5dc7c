#include "platform/services/json/JsonText.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

namespace {

constexpr size_t kMaxDepth = JsonUtilityServiceInterface::MAX_DEPTH;

std::string TooDeep() {
    return StringUtils::FormatString("JSON nested deeper than %d levels", kMaxDepth);
}

// Builds the Variants of one JSON text as the reader reports its values
// (nlohmann's SAX interface). The reader walks the text without recursion;
// the builder keeps one frame per open container and refuses to open more
// than kMaxDepth, which ends the reading at once.
class VariantBuilder {
public:
    explicit VariantBuilder(bool want_object) : want_object_(want_object) {}
    // Reads an object whose top-level array `array_key` goes element by
    // element to `element`, keeping a null in each element's place.
    VariantBuilder(const std::string& array_key, const JsonText::ElementHandler& element)
        : want_object_(true), streamed_key_(&array_key), element_(&element), null_(Variant::FromNull()) {}

    bool null() { return Add(Variant::FromNull()); }
    bool boolean(bool value) { return Add(Variant::FromBoolean(value)); }
    bool number_integer(nlohmann::json::number_integer_t value) {
        if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
            return Add(Variant::FromInteger(static_cast<int32_t>(value)));
        }
        // Raises "std.logic_error.out_of_range" beyond plus or minus 2^53-1.
        return Add(Variant::FromLong(value));
    }
    bool number_unsigned(nlohmann::json::number_unsigned_t value) {
        if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            // Beyond every 64-bit signed value, so beyond what FromLong takes.
            QRM_THROW("std.logic_error.out_of_range", "Integer cannot be stored accurately in a double");
        }
        return number_integer(static_cast<int64_t>(value));
    }
    bool number_float(nlohmann::json::number_float_t value, const std::string&) {
        return Add(Variant::FromDouble(value));
    }
    bool string(std::string& value) { return Add(Variant::FromString(value)); }
    bool binary(nlohmann::json::binary_t&) { return Fail("binary value in JSON text"); }
    bool start_object(std::size_t) { return Open(true); }
    bool key(std::string& key) {
        frames_.back().key = std::move(key);
        return true;
    }
    bool end_object() { return Close(); }
    bool start_array(std::size_t) { return Open(false); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
        return Fail(error.what());
    }

    const std::string& Reason() const { return reason_; }
    JsonText::VariantMap& RootMap() { return root_.map; }
    JsonText::VariantVector& RootVector() { return root_.vector; }

private:
    struct Frame {
        bool is_object = false;
        // The top-level array whose elements are handed over as they end.
        bool streamed = false;
        uint32_t next_index = 0;
        std::string key;
        JsonText::VariantMap map;
        JsonText::VariantVector vector;
    };

    bool Fail(std::string reason) {
        reason_ = std::move(reason);
        return false;
    }

    const char* WrongTopLevel() const {
        return want_object_ ? "top level is not a JSON object" : "top level is not a JSON array";
    }

    bool Open(bool is_object) {
        if (frames_.empty() && is_object != want_object_) {
            return Fail(WrongTopLevel());
        }
        if (frames_.size() >= kMaxDepth) {
            return Fail(TooDeep());
        }
        const bool streamed = !is_object && streamed_key_ != nullptr && frames_.size() == 1 &&
                              frames_.front().key == *streamed_key_;
        frames_.emplace_back();
        frames_.back().is_object = is_object;
        frames_.back().streamed = streamed;
        return true;
    }

    bool Close() {
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        if (frames_.empty()) {
            root_ = std::move(frame);
            return true;
        }
        return Add(frame.is_object ? Variant::FromVariantMap(std::move(frame.map))
                                   : Variant::FromVariantVector(frame.vector));
    }

    bool Add(std::shared_ptr<Variant> value) {
        if (frames_.empty()) {
            return Fail(WrongTopLevel());
        }
        Frame& frame = frames_.back();
        if (frame.is_object) {
            // A repeated key keeps its last value.
            frame.map[frame.key] = std::move(value);
        } else if (frame.streamed) {
            (*element_)(frame.next_index++, std::move(value));
            frame.vector.push_back(null_);
        } else {
            frame.vector.push_back(std::move(value));
        }
        return true;
    }

    const bool want_object_;
    const std::string* const streamed_key_ = nullptr;
    const JsonText::ElementHandler* const element_ = nullptr;
    // The one null that stands for every element handed over.
    const std::shared_ptr<Variant> null_;
    std::vector<Frame> frames_;
    Frame root_;
    std::string reason_;
};

void Parse(const std::string& text, VariantBuilder& builder) {
    if (!nlohmann::json::sax_parse(text, &builder)) {
        QRM_THROW("json.serialization_error",
                  "Failed to create json object for string: " + JsonText::Excerpt(text, JsonText::MAX_QUOTED_INPUT) +
                      " error: " + JsonText::Excerpt(builder.Reason(), JsonText::MAX_QUOTED_INPUT));
    }
}

// Why a value cannot be written; caught by the Write functions.
struct WriteFailure {
    std::string reason;
};

void FillObject(const JsonText::VariantMap& map, size_t level, nlohmann::json& out);
void FillArray(const JsonText::VariantVector& vector, size_t level, nlohmann::json& out);

// Converts `value`, which lies inside a container at `level`; false when it is
// left out of the text.
bool ToJson(const std::shared_ptr<Variant>& value, size_t level, nlohmann::json& out) {
    if (!value) {
        return false;
    }
    switch (value->GetKind()) {
        case VariantKind::STRING: {
            std::string text;
            value->GetString(text);
            if (text.empty()) {
                return false;
            }
            out = std::move(text);
            return true;
        }
        case VariantKind::INTEGER: {
            int32_t number = 0;
            value->GetInteger(number);
            out = number;
            return true;
        }
        case VariantKind::LONG: {
            int64_t number = 0;
            value->GetLong(number);
            out = number;
            return true;
        }
        case VariantKind::DOUBLE: {
            double number = 0;
            value->GetDouble(number);
            if (!std::isfinite(number)) {
                const char* name = std::isnan(number) ? "nan" : (number > 0 ? "inf" : "-inf");
                throw WriteFailure{std::string("number ") + name + " has no JSON form"};
            }
            out = number;
            return true;
        }
        case VariantKind::BOOLEAN: {
            bool flag = false;
            value->GetBoolean(flag);
            out = flag;
            return true;
        }
        case VariantKind::VARIANT_VECTOR: {
            JsonText::VariantVector vector;
            value->GetVariantVector(vector);
            FillArray(vector, level + 1, out);
            return true;
        }
        case VariantKind::VARIANT_MAP: {
            JsonText::VariantMap map;
            value->GetVariantMap(map);
            FillObject(map, level + 1, out);
            return true;
        }
        default:
            return false;
    }
}

void CheckLevel(size_t level) {
    if (level > kMaxDepth) {
        throw WriteFailure{TooDeep()};
    }
}

void FillObject(const JsonText::VariantMap& map, size_t level, nlohmann::json& out) {
    CheckLevel(level);
    out = nlohmann::json::object();
    for (const auto& entry : map) {
        nlohmann::json value;
        if (!entry.first.empty() && ToJson(entry.second, level, value)) {
            out[entry.first] = std::move(value);
        }
    }
}

void FillArray(const JsonText::VariantVector& vector, size_t level, nlohmann::json& out) {
    CheckLevel(level);
    out = nlohmann::json::array();
    for (const auto& element : vector) {
        nlohmann::json value;
        if (ToJson(element, level, value)) {
            out.push_back(std::move(value));
        }
    }
}

template <class Fill>
std::string Write(const Fill& fill, const char* error_prefix) {
    std::string reason;
    try {
        nlohmann::json tree;
        fill(tree);
        // Strict: text that is not UTF-8 fails instead of being altered.
        return tree.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const WriteFailure& failure) {
        reason = failure.reason;
    } catch (const nlohmann::json::exception& error) {
        reason = error.what();
    }
    QRM_THROW("json.serialization_error", error_prefix + reason);
}

}  // namespace

JsonText::VariantMap JsonText::ParseObject(const std::string& text) {
    VariantBuilder builder(true);
    Parse(text, builder);
    return std::move(builder.RootMap());
}

JsonText::VariantMap JsonText::ParseObjectStreamingArray(const std::string& text, const std::string& array_key,
                                                         const ElementHandler& element) {
    VariantBuilder builder(array_key, element);
    Parse(text, builder);
    return std::move(builder.RootMap());
}

JsonText::VariantVector JsonText::ParseArray(const std::string& text) {
    VariantBuilder builder(false);
    Parse(text, builder);
    return std::move(builder.RootVector());
}

std::string JsonText::WriteObject(const VariantMap& map, const char* error_prefix) {
    return Write([&](nlohmann::json& tree) { FillObject(map, 1, tree); }, error_prefix);
}

std::string JsonText::WriteArray(const VariantVector& vector, const char* error_prefix) {
    return Write([&](nlohmann::json& tree) { FillArray(vector, 1, tree); }, error_prefix);
}

std::string JsonText::Excerpt(const std::string& text, size_t max_bytes) {
    if (text.size() <= max_bytes) {
        return text;
    }
    size_t end = max_bytes;
    // Back off to the start of the UTF-8 sequence that the cut would split
    // (at most three continuation bytes, whatever the text holds).
    while (end > 0 && max_bytes - end < 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end) + "...";
}

}  // namespace QuorvaneRarodezirMobile

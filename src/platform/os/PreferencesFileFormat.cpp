#include "platform/os/PreferencesFileFormat.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/os/Utf8.h"
#include "platform/os/ValueConversions.h"

namespace QuorvaneRarodezirMobile {

namespace PreferencesFileFormatDetail {

using Json = nlohmann::json;

// A double JSON can hold as a number, or its name.
Json EncodeDouble(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value > 0 ? "inf" : "-inf";
    }
    return value;
}

double DecodeDouble(const Json& json) {
    if (json.is_number()) {
        return json.get<double>();
    }
    const std::string name = json.get<std::string>();
    if (name == "nan") {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (name == "inf") {
        return std::numeric_limits<double>::infinity();
    }
    if (name == "-inf") {
        return -std::numeric_limits<double>::infinity();
    }
    throw std::invalid_argument("unknown number name \"" + name + "\"");
}

std::string HexOf(const std::string& bytes) {
    return BinToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string BytesOfHex(const std::string& hex) {
    if (hex.size() % 2 != 0) {
        throw std::invalid_argument("odd hexadecimal length");
    }
    for (const char c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            throw std::invalid_argument("bad hexadecimal digit");
        }
    }
    const std::vector<uint8_t> bytes = HexToBin(hex.data(), hex.size());
    return std::string(bytes.begin(), bytes.end());
}

Json Encode(const PlatformValue& value) {
    switch (value.GetKind()) {
        case PlatformValue::Kind::TEXT:
            if (IsValidUtf8(value.TextBytes())) {
                return Json{{"s", value.TextBytes()}};
            }
            return Json{{"sx", HexOf(value.TextBytes())}};
        case PlatformValue::Kind::NUMBER:
            if (value.HasFloatingPayload()) {
                return Json{{"n", value.NumberTypeCode()}, {"f", EncodeDouble(value.AsDouble())}};
            }
            return Json{{"n", value.NumberTypeCode()}, {"i", value.AsInt64()}};
        case PlatformValue::Kind::BOOLEAN:
            return Json{{"b", value.BooleanValue()}};
        case PlatformValue::Kind::ARRAY: {
            Json elements = Json::array();
            for (const PlatformValue& element : value.Elements()) {
                elements.push_back(Encode(element));
            }
            return Json{{"a", std::move(elements)}};
        }
        case PlatformValue::Kind::DICTIONARY: {
            Json entries = Json::array();
            for (const PlatformValue::Entry& entry : value.Entries()) {
                entries.push_back(Json::array({Encode(entry.first), Encode(entry.second)}));
            }
            return Json{{"d", std::move(entries)}};
        }
        case PlatformValue::Kind::NULL_MARKER:
            return Json{{"null", true}};
        case PlatformValue::Kind::DATA: {
            const std::vector<uint8_t>& bytes = value.DataBytes();
            return Json{{"x", BinToHex(bytes.data(), bytes.size())}};
        }
        case PlatformValue::Kind::DATE:
            return Json{{"t", EncodeDouble(value.DateSeconds())}};
        case PlatformValue::Kind::NOTHING:
            break;
    }
    return Json{{"null", true}};  // containers never hold NOTHING
}

PlatformValue Decode(const Json& json, int depth) {
    if (depth > PreferencesFileFormat::MAX_DEPTH) {
        throw std::invalid_argument("nested too deeply");
    }
    if (!json.is_object() || json.empty()) {
        throw std::invalid_argument("a value is not a tagged object");
    }
    if (json.contains("s")) {
        return PlatformValue::Text(json.at("s").get<std::string>());
    }
    if (json.contains("sx")) {
        return PlatformValue::Text(BytesOfHex(json.at("sx").get<std::string>()));
    }
    if (json.contains("n")) {
        const int32_t code = json.at("n").get<int32_t>();
        if (json.contains("f")) {
            return PlatformValue::FloatingNumber(code, DecodeDouble(json.at("f")));
        }
        return PlatformValue::IntegerNumber(code, json.at("i").get<int64_t>());
    }
    if (json.contains("b")) {
        return PlatformValue::Boolean(json.at("b").get<bool>());
    }
    if (json.contains("a")) {
        PlatformValue array = PlatformValue::Array();
        for (const Json& element : json.at("a")) {
            array.Append(Decode(element, depth + 1));
        }
        return array;
    }
    if (json.contains("d")) {
        PlatformValue dictionary = PlatformValue::Dictionary();
        for (const Json& entry : json.at("d")) {
            if (!entry.is_array() || entry.size() != 2) {
                throw std::invalid_argument("a dictionary entry is not a pair");
            }
            dictionary.Set(Decode(entry[0], depth + 1), Decode(entry[1], depth + 1));
        }
        return dictionary;
    }
    if (json.contains("null")) {
        return PlatformValue::Null();
    }
    if (json.contains("x")) {
        const std::string bytes = BytesOfHex(json.at("x").get<std::string>());
        return PlatformValue::Data(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    if (json.contains("t")) {
        return PlatformValue::Date(DecodeDouble(json.at("t")));
    }
    throw std::invalid_argument("a value has an unknown tag");
}

}  // namespace PreferencesFileFormatDetail

std::string PreferencesFileFormat::Write(const PlatformValue& root) {
    using PreferencesFileFormatDetail::Json;
    const Json file = {{"version", 1}, {"root", PreferencesFileFormatDetail::Encode(root)}};
    return file.dump() + "\n";
}

bool PreferencesFileFormat::Read(const std::string& text, PlatformValue& root, std::string& error) {
    using PreferencesFileFormatDetail::Json;
    try {
        // The parser itself stops at a depth limit too, so a file of nested
        // brackets fails here before it is built.
        int depth = 0;
        const Json file = Json::parse(text, [&depth](int level, Json::parse_event_t, Json&) {
            depth = level > depth ? level : depth;
            if (depth > 3 * MAX_DEPTH + 4) {
                throw std::invalid_argument("nested too deeply");
            }
            return true;
        });
        if (!file.is_object() || file.value("version", 0) != 1 || !file.contains("root")) {
            error = "not a preferences file of version 1";
            return false;
        }
        PlatformValue decoded = PreferencesFileFormatDetail::Decode(file.at("root"), 0);
        if (!decoded.IsDictionary()) {
            error = "the root is not a dictionary";
            return false;
        }
        root = std::move(decoded);
        return true;
    } catch (const std::exception& exception) {
        error = exception.what();
        return false;
    }
}

}  // namespace QuorvaneRarodezirMobile

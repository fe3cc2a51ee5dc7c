/*
 * Turns a PlatformValue tree into JSON text and back, keeping what plain JSON cannot express:
 * number type codes, non-finite doubles, raw bytes, and dictionaries with ordered entries and keys
 * of any kind. Each value becomes an object whose member name is its tag. Write wraps the text
 * that AppendValue builds recursively; Read parses it, checks the version and lets Decode rebuild
 * the tree, so a form changed in AppendValue must change in Decode too. The decoding helpers
 * report bad input by throwing, and Read turns a std::exception into false with a message.
 */
#include "platform/os/PreferencesFileFormat.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/os/Utf8.h"
#include "platform/os/ValueConversions.h"

namespace QuorvaneRarodezirMobile {

namespace PreferencesFileFormatDetail {

using Json = nlohmann::json;

// The JSON text of a double: its shortest round-trip form, or the quoted name
// of a value JSON lacks. A whole number keeps a ".0", so that it reads back as
// a floating-point number: "-0" would read back as the integer 0 and lose its
// sign.
void AppendDouble(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "\"nan\"";
    } else if (std::isinf(value)) {
        out += value > 0 ? "\"inf\"" : "\"-inf\"";
    } else {
        // The shortest round-trip form of a double has at most 24 characters, as in
        // -2.2250738585072014e-308, so it fits and the result's error code needs no check.
        char buffer[32];
        const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
        out.append(buffer, result.ptr);
        // 42.0 comes out as "42" and becomes "42.0", while "0.5" and "1e+30" already read back as
        // floating.
        if (std::find_if(buffer, result.ptr, [](char c) { return c == '.' || c == 'e'; }) == result.ptr) {
            out += ".0";
        }
    }
}

void AppendInteger(std::string& out, int64_t value) {
    char buffer[24];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.append(buffer, result.ptr);
}

// A JSON string of UTF-8 text (checked by the caller).
void AppendQuoted(std::string& out, const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    size_t plain = 0;  // start of the run of bytes that need no escape
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, because where char is signed the bytes of multi-byte characters would be
        // negative and pass for control characters.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte != '"' && byte != '\\') {
            continue;
        }
        // Copies the run before this byte in one go and starts the next run behind it. For a"b the
        // quote at index 1 flushes a, sets plain to 2 and is escaped; the append after the loop
        // adds b.
        out.append(text, plain, i - plain);
        plain = i + 1;
        if (byte < 0x20) {
            const char escape[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
            out.append(escape, sizeof(escape));
        } else {
            out += '\\';
            out += static_cast<char>(byte);
        }
    }
    out.append(text, plain, std::string::npos);
    out += '"';
}

// Reverses AppendDouble, and also accepts a number written without a fraction. A value that is
// neither number nor string makes get throw, which Read catches.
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

// A whole number that T holds. A fraction, a number beyond T or anything else
// makes the file unreadable: converting such a number would be undefined.
template <class T>
T DecodeWhole(const Json& json) {
    // The parser stores non-negative whole numbers as unsigned, and is_number_integer is true for
    // those too, so this case has to come first. For int32_t, 2147483648 fails the range test and
    // falls through to the throw; 3.0 is stored as floating and ends there as well.
    if (json.is_number_unsigned()) {
        const uint64_t value = json.get<uint64_t>();
        if (value <= static_cast<uint64_t>(std::numeric_limits<T>::max())) {
            return static_cast<T>(value);
        }
    } else if (json.is_number_integer()) {
        const int64_t value = json.get<int64_t>();
        if (value >= std::numeric_limits<T>::min() && value <= std::numeric_limits<T>::max()) {
            return static_cast<T>(value);
        }
    }
    throw std::invalid_argument("a number is not a whole number in range");
}

std::string HexOf(const std::string& bytes) {
    return BinToHex(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Checks length and digits first, so only whole pairs of hexadecimal digits reach HexToBin: "4"
// and "4g" both throw.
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

// Appends the tagged JSON form of `value` (the forms are listed in the header).
// Written straight to text: a change rewrites the whole file, so this runs on
// every write.
void AppendValue(std::string& out, const PlatformValue& value) {
    switch (value.GetKind()) {
        case PlatformValue::Kind::TEXT:
            // The JSON parser refuses strings that are not valid UTF-8, so one stray byte in a
            // text would make the entire file unreadable. Such a text goes out as hexadecimal
            // under its own tag.
            if (IsValidUtf8(value.TextBytes())) {
                out += "{\"s\":";
                AppendQuoted(out, value.TextBytes());
            } else {
                out += "{\"sx\":";
                AppendQuoted(out, HexOf(value.TextBytes()));
            }
            out += '}';
            return;
        case PlatformValue::Kind::NUMBER:
            out += "{\"n\":";
            AppendInteger(out, value.NumberTypeCode());
            // The payload, not the type code, decides between "f" and "i", as a number with a
            // floating type code may hold an integer. Number(int32_t{42}) gives {"n":3,"i":42}.
            if (value.HasFloatingPayload()) {
                out += ",\"f\":";
                AppendDouble(out, value.AsDouble());
            } else {
                out += ",\"i\":";
                AppendInteger(out, value.AsInt64());
            }
            out += '}';
            return;
        case PlatformValue::Kind::BOOLEAN:
            out += value.BooleanValue() ? "{\"b\":true}" : "{\"b\":false}";
            return;
        case PlatformValue::Kind::ARRAY: {
            out += "{\"a\":[";
            bool first = true;
            for (const PlatformValue& element : value.Elements()) {
                out += first ? "" : ",";
                first = false;
                AppendValue(out, element);
            }
            out += "]}";
            return;
        }
        case PlatformValue::Kind::DICTIONARY: {
            // Entries are [key,value] pairs, since a JSON object would allow only text keys and
            // the parser's default object type would not keep insertion order.
            out += "{\"d\":[";
            bool first = true;
            for (const PlatformValue::Entry& entry : value.Entries()) {
                out += first ? "[" : ",\n[";
                first = false;
                AppendValue(out, entry.first);
                out += ',';
                AppendValue(out, entry.second);
                out += ']';
            }
            out += "]}";
            return;
        }
        case PlatformValue::Kind::DATA: {
            const std::vector<uint8_t>& bytes = value.DataBytes();
            out += "{\"x\":";
            AppendQuoted(out, BinToHex(bytes.data(), bytes.size()));
            out += '}';
            return;
        }
        case PlatformValue::Kind::DATE:
            out += "{\"t\":";
            AppendDouble(out, value.DateSeconds());
            out += '}';
            return;
        case PlatformValue::Kind::NULL_MARKER:
        case PlatformValue::Kind::NOTHING:  // containers never hold NOTHING
            out += "{\"null\":true}";
            return;
    }
}

// Rebuilds one value and, by recursion, what it contains. The root has depth 0 and each array
// element, key or entry value lies one deeper, so MAX_DEPTH is the deepest level accepted. Tags
// are tried in a fixed order, and the first one present decides the kind.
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
        const int32_t code = DecodeWhole<int32_t>(json.at("n"));
        if (json.contains("f")) {
            return PlatformValue::FloatingNumber(code, DecodeDouble(json.at("f")));
        }
        // A missing "i" makes at throw, so a number with a type code but no payload is refused.
        return PlatformValue::IntegerNumber(code, DecodeWhole<int64_t>(json.at("i")));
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
            // Of two equal keys in the file, the later value wins but stands at the place of the
            // earlier entry.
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

// A dictionary holding "name" with the text "demo" gives the version line, then
// {"d":[[{"s":"name"},{"s":"demo"}]]}} with the last brace closing the file object.
std::string PreferencesFileFormat::Write(const PlatformValue& root) {
    std::string text = "{\"version\":1,\"root\":\n";
    PreferencesFileFormatDetail::AppendValue(text, root);
    text += "}\n";
    return text;
}

bool PreferencesFileFormat::Read(const std::string& text, PlatformValue& root, std::string& error) {
    using PreferencesFileFormatDetail::Json;
    try {
        // The parser itself stops at a depth limit too, so a file of nested
        // brackets fails here before it is built.
        int depth = 0;
        const Json file = Json::parse(text, [&depth](int level, Json::parse_event_t, Json&) {
            depth = level > depth ? level : depth;
            // One level of values can take three JSON levels: the tagged object, its list and, in
            // a dictionary, the pair. Hence the factor 3; the extra 4 leaves room for the outer
            // file object and the innermost value. Decode then applies the exact limit.
            if (depth > 3 * MAX_DEPTH + 4) {
                throw std::invalid_argument("nested too deeply");
            }
            return true;
        });
        const auto version = file.is_object() ? file.find("version") : file.end();
        // The tests run left to right, so version is dereferenced only once it is known to exist.
        // JSON numbers compare by value, so 1.0 passes too.
        if (!file.is_object() || version == file.end() || !version->is_number() || *version != 1 ||
            !file.contains("root")) {
            error = "not a preferences file of version 1";
            return false;
        }
        PlatformValue decoded = PreferencesFileFormatDetail::Decode(file.at("root"), 0);
        if (!decoded.IsDictionary()) {
            error = "the root is not a dictionary";
            return false;
        }
        // Assigned only after all checks have passed, so a failed read leaves the caller's root as
        // it was.
        root = std::move(decoded);
        return true;
    } catch (const std::exception& exception) {
        // The parser quotes the bytes it stopped at; random bytes are no text, and a log
        // line holding them would print as nothing useful.
        error = exception.what();
        for (char& character : error) {
            const auto byte = static_cast<unsigned char>(character);
            // Works on bytes, so a two-byte UTF-8 character turns into two question marks.
            if (byte < 0x20 || byte >= 0x7f) {
                character = '?';
            }
        }
        return false;
    }
}

}  // namespace QuorvaneRarodezirMobile

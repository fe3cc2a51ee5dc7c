// PlatformValue: the one tagged value type that stands in for the phone's
// object values wherever the platform library speaks of them (what an
// application hands the public interface, what a preferences file holds, what
// the conversions to and from Variant take). A value is one of:
//
//   NOTHING      no value at all (the default; what the phone calls nil)
//   TEXT         a byte string, UTF-8 by convention; NUL bytes allowed
//   NUMBER       a number with its numeric type code (NumberType, 1-16; any
//                other code is kept as given) and an integer or floating payload
//   BOOLEAN      true or false, never confused with a number
//   ARRAY        an ordered list of values
//   DICTIONARY   entries in insertion order; any value may be a key
//   NULL_MARKER  the explicit null that containers hold
//   DATA         raw bytes
//   DATE         seconds since the Unix epoch, as a double
//
// A PlatformValue is a plain value: copying copies the whole tree, and the
// caller owns what it holds. A value may be read from any number of threads at
// once; changing one (Append, Set, Remove) needs the caller's own exclusion.
//
// Example:
//     PlatformValue info = PlatformValue::Dictionary();
//     info.Set(PlatformValue::Text("name"), PlatformValue::Text("demo"));
//     info.Set(PlatformValue::Text("build"), PlatformValue::Number(int32_t{42}));
//     const PlatformValue* build = info.Find("build");   // NUMBER, type 3
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace QuorvaneRarodezirMobile {

class PlatformValue {
public:
    enum class Kind : int32_t {
        NOTHING = 0,
        TEXT = 1,
        NUMBER = 2,
        BOOLEAN = 3,
        ARRAY = 4,
        DICTIONARY = 5,
        NULL_MARKER = 6,
        DATA = 7,
        DATE = 8,
    };

    // The numeric type codes of the phone's numbers. Codes 5, 6, 12, 13 and 16
    // are floating; every other code holds an integer.
    enum class NumberType : int32_t {
        SINT8 = 1,
        SINT16 = 2,
        SINT32 = 3,
        SINT64 = 4,
        FLOAT32 = 5,
        FLOAT64 = 6,
        CHAR = 7,
        SHORT = 8,
        INT = 9,
        LONG = 10,
        LONG_LONG = 11,
        FLOAT = 12,
        DOUBLE = 13,
        CF_INDEX = 14,
        NS_INTEGER = 15,
        CG_FLOAT = 16,
    };

    using Entry = std::pair<PlatformValue, PlatformValue>;

    // NOTHING.
    PlatformValue() = default;

    static PlatformValue Text(std::string bytes);
    // Numbers of the C++ type's natural code: int32_t SINT32, int64_t SINT64,
    // float FLOAT32, double FLOAT64.
    static PlatformValue Number(int32_t value);
    static PlatformValue Number(int64_t value);
    static PlatformValue Number(float value);
    static PlatformValue Number(double value);
    // A number of any type code, integer payload or floating payload.
    static PlatformValue IntegerNumber(int32_t type_code, int64_t value);
    static PlatformValue FloatingNumber(int32_t type_code, double value);
    static PlatformValue Boolean(bool value);
    static PlatformValue Array(std::vector<PlatformValue> elements = {});
    // Entries are added in order through Set, so an equal key later in the
    // list replaces the earlier entry's value.
    static PlatformValue Dictionary(const std::vector<Entry>& entries = {});
    static PlatformValue Null();
    static PlatformValue Data(std::vector<uint8_t> bytes);
    static PlatformValue Date(double seconds_since_1970);

    Kind GetKind() const { return kind_; }
    bool IsNothing() const { return kind_ == Kind::NOTHING; }
    bool IsText() const { return kind_ == Kind::TEXT; }
    bool IsNumber() const { return kind_ == Kind::NUMBER; }
    bool IsBoolean() const { return kind_ == Kind::BOOLEAN; }
    bool IsArray() const { return kind_ == Kind::ARRAY; }
    bool IsDictionary() const { return kind_ == Kind::DICTIONARY; }
    bool IsNull() const { return kind_ == Kind::NULL_MARKER; }
    bool IsData() const { return kind_ == Kind::DATA; }
    bool IsDate() const { return kind_ == Kind::DATE; }

    // The text's bytes; empty for any other kind.
    const std::string& TextBytes() const;
    // The data's bytes; empty for any other kind.
    const std::vector<uint8_t>& DataBytes() const;
    // The date; 0 for any other kind.
    double DateSeconds() const;

    // A NUMBER's type code; 0 for any other kind.
    int32_t NumberTypeCode() const;
    // Whether a NUMBER holds a floating payload (FloatingNumber, or a float or
    // double); false for any other kind.
    bool HasFloatingPayload() const;
    // A BOOLEAN's value; false for any other kind.
    bool BooleanValue() const;

    // Numbers (and booleans as 1 or 0) read as the requested C++ type with the
    // usual conversions: integers are cut to width, floating values are
    // truncated towards zero and saturate at the type's limits (NaN reads as
    // 0). Any other kind reads as 0.
    int32_t AsInt32() const;
    int64_t AsInt64() const;
    double AsDouble() const;
    float AsFloat() const;
    // Non-zero numbers and true read as true.
    bool AsBool() const;

    // An ARRAY's elements; empty for any other kind.
    const std::vector<PlatformValue>& Elements() const;
    // Appends to an ARRAY. NOTHING is not an element and is ignored, as is a
    // call on any other kind.
    void Append(PlatformValue element);

    // A DICTIONARY's entries in insertion order; empty for any other kind.
    const std::vector<Entry>& Entries() const;
    // The value under the key equal to `key`, or null when there is none (or
    // this is no dictionary). The pointer lives until the dictionary changes.
    const PlatformValue* Find(const PlatformValue& key) const;
    // The same for a TEXT key holding `text_key`.
    const PlatformValue* Find(const std::string& text_key) const;
    // Replaces the value of an equal key where it stands, or appends the entry.
    // A NOTHING value removes the key; a NOTHING key, or a call on any other
    // kind, is ignored.
    void Set(const PlatformValue& key, PlatformValue value);
    // Removes the entry under an equal key; true when there was one.
    bool Remove(const PlatformValue& key);

    // Number of elements or entries; 0 for other kinds.
    size_t Count() const;

    // Deep equality: the same kind and payload. Numbers compare type code and
    // payload; dictionaries compare entries in order.
    bool operator==(const PlatformValue& other) const;
    bool operator!=(const PlatformValue& other) const { return !(*this == other); }

    // Short debug text such as `{"a": [1 (type 3), true, <null>]}`.
    std::string DebugText() const;

private:
    Kind kind_ = Kind::NOTHING;
    int32_t number_type_ = 0;
    bool floating_ = false;   // NUMBER: which payload holds the value
    bool boolean_ = false;    // BOOLEAN
    int64_t integer_ = 0;     // NUMBER with an integer payload
    double floating_value_ = 0;  // NUMBER with a floating payload; DATE
    std::string text_;        // TEXT
    std::vector<uint8_t> data_;  // DATA
    std::vector<PlatformValue> elements_;  // ARRAY
    std::vector<Entry> entries_;  // DICTIONARY
};

}  // namespace QuorvaneRarodezirMobile

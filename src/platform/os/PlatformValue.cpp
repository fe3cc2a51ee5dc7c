/*
 * Implements a variant value: kind_ says which payload field counts, and the factories at the top
 * set both together. Reading never fails, because an accessor asked for the wrong kind returns
 * zero, false or a shared empty object. Arrays and dictionaries are built through Append and Set,
 * which hold their rules: NOTHING is never stored as an element, key or value, and a key equal to
 * a stored one replaces its value. Dictionaries are vectors of pairs searched from the front, so
 * entries keep their insertion order and a lookup takes time proportional to the size. Find, Set
 * and Remove depend on operator== for what counts as the same key.
 */
#include "platform/os/PlatformValue.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace QuorvaneRarodezirMobile {

namespace PlatformValueDetail {

// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
const std::string& kEmptyText = *new std::string();
const std::vector<uint8_t>& kEmptyData = *new std::vector<uint8_t>();
const std::vector<PlatformValue>& kEmptyElements = *new std::vector<PlatformValue>();
const std::vector<PlatformValue::Entry>& kEmptyEntries = *new std::vector<PlatformValue::Entry>();

// Truncates towards zero and saturates, so that no conversion is undefined.
template <class T>
T SaturatingCast(double value) {
    // NaN fails every comparison below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= static_cast<double>(std::numeric_limits<T>::min())) {
        return std::numeric_limits<T>::min();
    }
    // max() of int64_t is not exact as a double: anything at or above 2^63
    // saturates.
    if (value >= std::ldexp(1.0, std::numeric_limits<T>::digits)) {
        return std::numeric_limits<T>::max();
    }
    // Only values that fit after truncation get here. For int32_t the upper bound is 2^31, so
    // 2147483647.5 passes and becomes 2147483647, and -2.9 becomes -2.
    return static_cast<T>(value);
}

}  // namespace PlatformValueDetail

PlatformValue PlatformValue::Text(std::string bytes) {
    PlatformValue value;
    value.kind_ = Kind::TEXT;
    value.text_ = std::move(bytes);
    return value;
}

// The value is widened to 64 bits for storage, while the type code remembers its original width.
// That code takes part in equality, so the int32_t 5 and the int64_t 5 are different values, and
// different dictionary keys.
PlatformValue PlatformValue::Number(int32_t value) {
    return IntegerNumber(static_cast<int32_t>(NumberType::SINT32), value);
}

PlatformValue PlatformValue::Number(int64_t value) {
    return IntegerNumber(static_cast<int32_t>(NumberType::SINT64), value);
}

// Every float is exactly representable as a double, so widening loses nothing.
PlatformValue PlatformValue::Number(float value) {
    return FloatingNumber(static_cast<int32_t>(NumberType::FLOAT32), value);
}

PlatformValue PlatformValue::Number(double value) {
    return FloatingNumber(static_cast<int32_t>(NumberType::FLOAT64), value);
}

PlatformValue PlatformValue::IntegerNumber(int32_t type_code, int64_t value) {
    PlatformValue result;
    result.kind_ = Kind::NUMBER;
    result.number_type_ = type_code;
    result.integer_ = value;
    return result;
}

PlatformValue PlatformValue::FloatingNumber(int32_t type_code, double value) {
    PlatformValue result;
    result.kind_ = Kind::NUMBER;
    result.number_type_ = type_code;
    result.floating_ = true;
    result.floating_value_ = value;
    return result;
}

PlatformValue PlatformValue::Boolean(bool value) {
    PlatformValue result;
    result.kind_ = Kind::BOOLEAN;
    result.boolean_ = value;
    return result;
}

PlatformValue PlatformValue::Array(std::vector<PlatformValue> elements) {
    PlatformValue result;
    // Set before the loop, because Append ignores values that are not arrays. Elements that are
    // NOTHING are dropped there, so [1, NOTHING, 2] ends with two elements.
    result.kind_ = Kind::ARRAY;
    for (auto& element : elements) {
        result.Append(std::move(element));
    }
    return result;
}

PlatformValue PlatformValue::Dictionary(const std::vector<Entry>& entries) {
    PlatformValue result;
    result.kind_ = Kind::DICTIONARY;
    for (const auto& entry : entries) {
        // Applied in order: a=1, b=2, a=3 gives a=3, b=2, with "a" still in first place. A later
        // NOTHING for a key takes out the earlier entry.
        result.Set(entry.first, entry.second);
    }
    return result;
}

PlatformValue PlatformValue::Null() {
    PlatformValue result;
    result.kind_ = Kind::NULL_MARKER;
    return result;
}

PlatformValue PlatformValue::Data(std::vector<uint8_t> bytes) {
    PlatformValue result;
    result.kind_ = Kind::DATA;
    result.data_ = std::move(bytes);
    return result;
}

PlatformValue PlatformValue::Date(double seconds_since_1970) {
    PlatformValue result;
    result.kind_ = Kind::DATE;
    // Dates share this field with floating numbers, which is why the accessors test kind_ before
    // they read it.
    result.floating_value_ = seconds_since_1970;
    return result;
}

// The reference points into this object, or at the shared empty text for other kinds. It must not
// be used after this value is changed or destroyed.
const std::string& PlatformValue::TextBytes() const {
    return kind_ == Kind::TEXT ? text_ : PlatformValueDetail::kEmptyText;
}

const std::vector<uint8_t>& PlatformValue::DataBytes() const {
    return kind_ == Kind::DATA ? data_ : PlatformValueDetail::kEmptyData;
}

double PlatformValue::DateSeconds() const {
    return kind_ == Kind::DATE ? floating_value_ : 0.0;
}

int32_t PlatformValue::NumberTypeCode() const {
    return kind_ == Kind::NUMBER ? number_type_ : 0;
}

bool PlatformValue::HasFloatingPayload() const {
    return kind_ == Kind::NUMBER && floating_;
}

bool PlatformValue::BooleanValue() const {
    return kind_ == Kind::BOOLEAN && boolean_;
}

int64_t PlatformValue::AsInt64() const {
    if (kind_ == Kind::BOOLEAN) {
        return boolean_ ? 1 : 0;
    }
    if (kind_ != Kind::NUMBER) {
        // Text is not parsed, so a TEXT of "12" gives 0, as do containers, dates and the null
        // marker.
        return 0;
    }
    return floating_ ? PlatformValueDetail::SaturatingCast<int64_t>(floating_value_) : integer_;
}

int32_t PlatformValue::AsInt32() const {
    if (kind_ == Kind::NUMBER && floating_) {
        // Converted straight from the double, so it saturates: 3000000000.0 gives 2147483647. The
        // integer 3000000000 takes the path below and wraps to -1294967296.
        return PlatformValueDetail::SaturatingCast<int32_t>(floating_value_);
    }
    // Integers are cut to their low 32 bits, as a C cast does.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(AsInt64())));
}

double PlatformValue::AsDouble() const {
    if (kind_ == Kind::NUMBER && floating_) {
        return floating_value_;
    }
    // Integers beyond 2^53 in magnitude may be rounded, as a double has 53 bits of precision.
    return static_cast<double>(AsInt64());
}

float PlatformValue::AsFloat() const {
    return static_cast<float>(AsDouble());
}

bool PlatformValue::AsBool() const {
    if (kind_ == Kind::NUMBER && floating_) {
        // Tested as a double, since 0.5 truncated by AsInt64 would be 0 and count as false.
        return floating_value_ != 0.0;
    }
    return AsInt64() != 0;
}

const std::vector<PlatformValue>& PlatformValue::Elements() const {
    return kind_ == Kind::ARRAY ? elements_ : PlatformValueDetail::kEmptyElements;
}

void PlatformValue::Append(PlatformValue element) {
    if (kind_ != Kind::ARRAY || element.IsNothing()) {
        return;
    }
    elements_.push_back(std::move(element));
}

const std::vector<PlatformValue::Entry>& PlatformValue::Entries() const {
    return kind_ == Kind::DICTIONARY ? entries_ : PlatformValueDetail::kEmptyEntries;
}

// The pointer leads into the entry vector. A Set that adds a key or a Remove may move the entries,
// so look the key up again afterwards. A value that is not a dictionary finds nothing, because
// Entries is then empty.
const PlatformValue* PlatformValue::Find(const PlatformValue& key) const {
    for (const auto& entry : Entries()) {
        if (entry.first == key) {
            return &entry.second;
        }
    }
    return nullptr;
}

const PlatformValue* PlatformValue::Find(const std::string& text_key) const {
    for (const auto& entry : Entries()) {
        // Compares the bytes directly, so no temporary PlatformValue is built for the key. Keys of
        // other kinds never match.
        if (entry.first.IsText() && entry.first.text_ == text_key) {
            return &entry.second;
        }
    }
    return nullptr;
}

void PlatformValue::Set(const PlatformValue& key, PlatformValue value) {
    if (kind_ != Kind::DICTIONARY || key.IsNothing()) {
        return;
    }
    if (value.IsNothing()) {
        // Storing NOTHING means removing the key, so a key that Find reports always has a value.
        Remove(key);
        return;
    }
    for (auto& entry : entries_) {
        if (entry.first == key) {
            // Replaced in place, so the entry keeps its position and the stored key object.
            entry.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(key, std::move(value));
}

bool PlatformValue::Remove(const PlatformValue& key) {
    if (kind_ != Kind::DICTIONARY) {
        return false;
    }
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            entries_.erase(it);
            // Stopping at the first match is enough because Set keeps keys unique. The entries
            // behind it move up and keep their order.
            return true;
        }
    }
    return false;
}

size_t PlatformValue::Count() const {
    switch (kind_) {
        case Kind::ARRAY:
            return elements_.size();
        case Kind::DICTIONARY:
            return entries_.size();
        default:
            return 0;
    }
}

bool PlatformValue::operator==(const PlatformValue& other) const {
    // With the kinds equal, only the payload that belongs to the kind is compared. BOOLEAN true
    // therefore never equals the number 1, although AsInt64 gives 1 for both.
    if (kind_ != other.kind_) {
        return false;
    }
    switch (kind_) {
        case Kind::NOTHING:
        case Kind::NULL_MARKER:
            return true;
        case Kind::TEXT:
            return text_ == other.text_;
        case Kind::NUMBER:
            if (number_type_ != other.number_type_ || floating_ != other.floating_) {
                return false;
            }
            return floating_ ? floating_value_ == other.floating_value_ : integer_ == other.integer_;
        case Kind::BOOLEAN:
            return boolean_ == other.boolean_;
        case Kind::ARRAY:
            // The vector comparison calls this operator for each element, so nested containers are
            // compared to their full depth.
            return elements_ == other.elements_;
        case Kind::DICTIONARY:
            return entries_ == other.entries_;
        case Kind::DATA:
            return data_ == other.data_;
        case Kind::DATE:
            return floating_value_ == other.floating_value_;
    }
    return false;
}

std::string PlatformValue::DebugText() const {
    std::ostringstream out;
    switch (kind_) {
        case Kind::NOTHING:
            out << "<nothing>";
            break;
        case Kind::NULL_MARKER:
            out << "<null>";
            break;
        case Kind::TEXT:
            out << '"' << text_ << '"';
            break;
        case Kind::NUMBER:
            if (floating_) {
                // Printed with the stream's default six significant digits, so 1234567.0 appears
                // as 1.23457e+06. The text is for reading, and quotes inside a TEXT are not
                // escaped either.
                out << floating_value_;
            } else {
                out << integer_;
            }
            out << " (type " << number_type_ << ")";
            break;
        case Kind::BOOLEAN:
            out << (boolean_ ? "true" : "false");
            break;
        case Kind::ARRAY: {
            out << '[';
            // Empty before the first element and ", " from then on, so no separator leads or
            // trails.
            const char* separator = "";
            for (const auto& element : elements_) {
                out << separator << element.DebugText();
                separator = ", ";
            }
            out << ']';
            break;
        }
        case Kind::DICTIONARY: {
            out << '{';
            const char* separator = "";
            for (const auto& entry : entries_) {
                out << separator << entry.first.DebugText() << ": " << entry.second.DebugText();
                separator = ", ";
            }
            out << '}';
            break;
        }
        case Kind::DATA:
            // Only the size is shown, which keeps binary content out of the text.
            out << "<" << data_.size() << " bytes>";
            break;
        case Kind::DATE:
            out << "<date " << floating_value_ << ">";
            break;
    }
    return out.str();
}

}  // namespace QuorvaneRarodezirMobile

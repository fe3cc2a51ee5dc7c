/*
 * Translates in both directions between PlatformValue and the core's strings, containers, Variants
 * and enumerations. ToCppString and ToNSString are the gates for plain text: both cut at the first
 * NUL, and ToNSString also refuses bytes that are not UTF-8. ObjCToVariant and the ToVariant
 * containers call each other, as do VariantToObjC and the ToNS containers, so a nested tree is
 * walked depth first on the call stack. A value without a counterpart becomes NOTHING or an empty
 * pointer, and the tree being built leaves it out.
 */
#include "platform/os/ValueConversions.h"

#include <cstring>

#include "platform/os/Utf8.h"

namespace QuorvaneRarodezirMobile {

namespace ValueConversionsDetail {

// Without a NUL the bytes come back unchanged; with one at index 0 the result is empty.
std::string BeforeFirstNul(const std::string& bytes) {
    const size_t nul = bytes.find('\0');
    return nul == std::string::npos ? bytes : bytes.substr(0, nul);
}

}  // namespace ValueConversionsDetail

std::string ToCppString(const PlatformValue& text) {
    return ValueConversionsDetail::BeforeFirstNul(text.TextBytes());
}

PlatformValue ToNSString(const std::string& bytes) {
    if (bytes.empty()) {
        return PlatformValue();
    }
    // The cut comes before the UTF-8 check, so bytes behind the NUL cannot spoil the text: 61 62
    // 00 FF gives "ab", although FF is never valid.
    std::string text = ValueConversionsDetail::BeforeFirstNul(bytes);
    if (!IsValidUtf8(text)) {
        return PlatformValue();
    }
    return PlatformValue::Text(std::move(text));
}

PlatformValue ToNSNumber(double value) { return PlatformValue::Number(value); }
PlatformValue ToNSNumber(float value) { return PlatformValue::Number(value); }
PlatformValue ToNSNumber(int32_t value) { return PlatformValue::Number(value); }
PlatformValue ToNSNumber(int64_t value) { return PlatformValue::Number(value); }
// Goes to Boolean rather than Number so that ObjCToVariant later sees the BOOLEAN kind and a flag
// does not come back as an integer.
PlatformValue ToNSNumber(bool value) { return PlatformValue::Boolean(value); }

double ToDouble(const PlatformValue& number) { return number.AsDouble(); }
float ToFloat(const PlatformValue& number) { return number.AsFloat(); }
bool ToBool(const PlatformValue& number) { return number.AsBool(); }
int32_t ToInt32(const PlatformValue& number) { return number.AsInt32(); }
int64_t ToInt64(const PlatformValue& number) { return number.AsInt64(); }

// Exact up to a magnitude of 2^53; beyond that the double rounds to a nearby whole number.
double ToNSTimeInterval(int64_t seconds) { return static_cast<double>(seconds); }

PlatformValue ToHexFromEncodedData(const PlatformValue& data) {
    const std::vector<uint8_t>& bytes = data.DataBytes();
    if (bytes.empty()) {
        return PlatformValue();
    }
    // Hexadecimal digits are plain ASCII without a NUL, so ToNSString neither cuts nor refuses
    // them here.
    return ToNSString(BinToHex(bytes.data(), bytes.size()));
}

std::string BinToHex(const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // The high four bits come first: 0x2B gives "2" and then "B".
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

std::vector<uint8_t> HexToBin(const char* characters, size_t length) {
    std::vector<uint8_t> bytes;
    if (length == 0 || characters == nullptr) {
        return bytes;
    }
    // The search for a NUL stops at `length`, so the buffer needs no terminator, and a NUL earlier
    // in it shortens the input.
    const size_t n = strnlen(characters, length);
    if (n < 2) {
        return bytes;
    }
    bytes.reserve(n / 2);
    // The test on i + 1 keeps both characters of a pair inside the input. "ABC" yields the single
    // byte AB, since at i = 2 the test 3 < 3 fails.
    for (size_t i = 0; i + 1 < n; i += 2) {
        // std::stoul raises std::invalid_argument when no digit starts the pair.
        const unsigned long value = std::stoul(std::string(characters + i, 2), nullptr, 16);
        // The mask matters for signed pairs: "-1" is read as the largest unsigned long and leaves
        // FF. A pair such as "1G" stops at the G and gives 01.
        bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    return bytes;
}

std::map<std::string, std::string> ToStringMap(const PlatformValue& dictionary) {
    std::map<std::string, std::string> result;
    for (const auto& entry : dictionary.Entries()) {
        if (entry.first.IsText() && entry.second.IsText()) {
            // Assignment rather than insert lets a later entry overwrite an earlier one. Distinct
            // keys can meet here because of the cut at NUL: "a", NUL, "x" and "a", NUL, "y" both
            // become "a".
            result[ToCppString(entry.first)] = ToCppString(entry.second);
        }
    }
    return result;
}

std::vector<std::string> ToStringVector(const PlatformValue& array) {
    std::vector<std::string> result;
    result.reserve(array.Count());
    for (const auto& element : array.Elements()) {
        // Nothing is skipped, unlike in ToStringMap: an element that is not a TEXT becomes an
        // empty string, so positions and count match the array. A text, a number and a text give
        // three strings, the middle one empty.
        result.push_back(ToCppString(element));
    }
    return result;
}

PlatformValue ToNSArray(const std::vector<std::string>& strings) {
    PlatformValue array = PlatformValue::Array();
    for (const auto& text : strings) {
        // There is no test for NOTHING because Append leaves it out. The result can therefore be
        // shorter than `strings`, and indexes need not match: "a", "", "b" gives two elements.
        array.Append(ToNSString(text));
    }
    return array;
}

PlatformValue ToNSArray(const std::vector<std::shared_ptr<Variant>>& variants) {
    PlatformValue array = PlatformValue::Array();
    for (const auto& variant : variants) {
        array.Append(VariantToObjC(variant));
    }
    return array;
}

PlatformValue ToNSDictionary(const std::map<std::string, std::string>& strings) {
    PlatformValue dictionary = PlatformValue::Dictionary();
    for (const auto& entry : strings) {
        // Set ignores a NOTHING key and drops a NOTHING value.
        dictionary.Set(ToNSString(entry.first), ToNSString(entry.second));
    }
    return dictionary;
}

PlatformValue ToNSDictionary(const std::map<std::string, std::shared_ptr<Variant>>& variants) {
    PlatformValue dictionary = PlatformValue::Dictionary();
    for (const auto& entry : variants) {
        // Nested maps and vectors are converted in full before Set sees them. An empty nested
        // container is still a value and stays, while an empty string becomes NOTHING and takes
        // its key with it.
        dictionary.Set(ToNSString(entry.first), VariantToObjC(entry.second));
    }
    return dictionary;
}

std::vector<std::shared_ptr<Variant>> ToVariantVector(const PlatformValue& array) {
    std::vector<std::shared_ptr<Variant>> result;
    for (const auto& element : array.Elements()) {
        // An empty pointer marks an unsupported kind. A NULL_MARKER gives a real null Variant, so
        // it passes this test and keeps its place.
        if (auto variant = ObjCToVariant(element)) {
            result.push_back(std::move(variant));
        }
    }
    return result;
}

std::map<std::string, std::shared_ptr<Variant>> ToVariantMap(const PlatformValue& dictionary) {
    std::map<std::string, std::shared_ptr<Variant>> result;
    for (const auto& entry : dictionary.Entries()) {
        if (auto variant = ObjCToVariant(entry.second)) {
            // The key's kind is not tested here, unlike in ToStringMap. Keys that are not TEXTs
            // read as the empty string, so such entries share that one key and the last of them
            // stays.
            result[ToCppString(entry.first)] = std::move(variant);
        }
    }
    return result;
}

std::shared_ptr<Variant> ObjCToVariant(const PlatformValue& value) {
    switch (value.GetKind()) {
        case PlatformValue::Kind::TEXT:
            // Takes the raw bytes, with no cut at NUL and no UTF-8 check. The way back is
            // stricter: "ab", NUL, "c" enters as four bytes and returns through VariantToObjC as
            // "ab".
            return Variant::FromString(value.TextBytes());
        case PlatformValue::Kind::BOOLEAN:
            return Variant::FromBoolean(value.BooleanValue());
        case PlatformValue::Kind::NUMBER:
            // The stored type code decides, not the size of the value: 5 held as LONG_LONG becomes
            // a LONG, and 5 held as DOUBLE becomes a DOUBLE.
            switch (static_cast<PlatformValue::NumberType>(value.NumberTypeCode())) {
                case PlatformValue::NumberType::SINT8:
                case PlatformValue::NumberType::SINT16:
                case PlatformValue::NumberType::SINT32:
                case PlatformValue::NumberType::SHORT:
                case PlatformValue::NumberType::INT:
                case PlatformValue::NumberType::NS_INTEGER:
                    return Variant::FromInteger(value.AsInt32());
                case PlatformValue::NumberType::FLOAT32:
                case PlatformValue::NumberType::FLOAT64:
                case PlatformValue::NumberType::FLOAT:
                case PlatformValue::NumberType::DOUBLE:
                case PlatformValue::NumberType::CG_FLOAT:
                    return Variant::FromDouble(value.AsDouble());
                case PlatformValue::NumberType::SINT64:
                case PlatformValue::NumberType::LONG:
                case PlatformValue::NumberType::LONG_LONG:
                    // A range error raised here for a nested number leaves through all the
                    // enclosing containers, so the caller gets no partial tree.
                    return Variant::FromLong(value.AsInt64());
                default:
                    return nullptr;
            }
        case PlatformValue::Kind::ARRAY:
            return Variant::FromVariantVector(ToVariantVector(value));
        case PlatformValue::Kind::DICTIONARY:
            return Variant::FromVariantMap(ToVariantMap(value));
        case PlatformValue::Kind::NULL_MARKER:
            return Variant::FromNull();
        default:
            return nullptr;
    }
}

PlatformValue VariantToObjC(const std::shared_ptr<Variant>& variant) {
    if (!variant) {
        return PlatformValue();
    }
    // The kind is settled before any getter runs, so each getter is asked only for the type the
    // Variant holds.
    switch (variant->GetKind()) {
        case VariantKind::STRING: {
            std::string text;
            variant->GetString(text);
            // An empty or invalid string gives NOTHING, so in a container the whole element or
            // entry disappears.
            return ToNSString(text);
        }
        case VariantKind::INTEGER: {
            int32_t number = 0;
            variant->GetInteger(number);
            return ToNSNumber(number);
        }
        case VariantKind::LONG: {
            int64_t number = 0;
            variant->GetLong(number);
            return ToNSNumber(number);
        }
        case VariantKind::DOUBLE: {
            double number = 0;
            variant->GetDouble(number);
            return ToNSNumber(number);
        }
        case VariantKind::BOOLEAN: {
            bool flag = false;
            variant->GetBoolean(flag);
            return ToNSNumber(flag);
        }
        case VariantKind::VARIANT_VECTOR: {
            std::vector<std::shared_ptr<Variant>> elements;
            variant->GetVariantVector(elements);
            return ToNSArray(elements);
        }
        case VariantKind::VARIANT_MAP: {
            std::map<std::string, std::shared_ptr<Variant>> entries;
            variant->GetVariantMap(entries);
            return ToNSDictionary(entries);
        }
        // A null Variant ends here, so nulls do not survive a round trip: an array of 1,
        // NULL_MARKER, 2 becomes three Variants but returns as two numbers.
        default:
            return PlatformValue();
    }
}

// Each entry goes to exactly one of two new dictionaries, and the input is left unchanged unless
// `removed` points at it.
PlatformValue CleanDictionary(const PlatformValue& dictionary, PlatformValue* removed) {
    PlatformValue kept = PlatformValue::Dictionary();
    PlatformValue dropped = PlatformValue::Dictionary();
    for (const auto& entry : dictionary.Entries()) {
        (IsCleanDictionaryEntry(entry) ? kept : dropped).Set(entry.first, entry.second);
    }
    // Written only after the loop has finished reading, and always replaced, so earlier contents
    // of `*removed` are lost.
    if (removed != nullptr) {
        *removed = std::move(dropped);
    }
    return kept;
}

bool IsCleanDictionaryEntry(const PlatformValue::Entry& entry) {
    // Only the key must be non-empty. Of the entries "a" to "", "" to "x" and "b" to 1, just the
    // first is kept.
    return entry.first.IsText() && !entry.first.TextBytes().empty() && entry.second.IsText();
}

// Judges by kind alone, so empty texts are kept, whereas ToNSArray drops empty strings. Both
// result arrays preserve the input order.
PlatformValue CleanArray(const PlatformValue& array, PlatformValue* removed) {
    PlatformValue kept = PlatformValue::Array();
    PlatformValue dropped = PlatformValue::Array();
    for (const auto& element : array.Elements()) {
        (element.IsText() ? kept : dropped).Append(element);
    }
    if (removed != nullptr) {
        *removed = std::move(dropped);
    }
    return kept;
}

// Maps by enumerator name, so neither enumeration depends on the other's numbering. A value
// outside the named ones, such as a cast integer, reaches the default branch.
MobilePrivacyStatus ToMobilePrivacyStatus(VKTMobilePrivacyStatus status) {
    switch (status) {
        case VKTMobilePrivacyStatus::OPT_IN:
            return MobilePrivacyStatus::OPT_IN;
        case VKTMobilePrivacyStatus::OPT_OUT:
            return MobilePrivacyStatus::OPT_OUT;
        default:
            return MobilePrivacyStatus::UNKNOWN;
    }
}

VKTMobilePrivacyStatus ToVKTMobilePrivacyStatus(MobilePrivacyStatus status) {
    switch (status) {
        case MobilePrivacyStatus::OPT_IN:
            return VKTMobilePrivacyStatus::OPT_IN;
        case MobilePrivacyStatus::OPT_OUT:
            return VKTMobilePrivacyStatus::OPT_OUT;
        default:
            return VKTMobilePrivacyStatus::UNKNOWN;
    }
}

// ERROR_LOG has no case of its own: the error level and unrecognised values share the default, so
// a newly added level logs as ERROR_LOG until it gets a case here.
LoggingMode ToLoggingMode(VKTMobileLogLevel level) {
    switch (level) {
        case VKTMobileLogLevel::WARNING_LOG:
            return LoggingMode::WARNING_LOG;
        case VKTMobileLogLevel::DEBUG_LOG:
            return LoggingMode::DEBUG_LOG;
        case VKTMobileLogLevel::VERBOSE_LOG:
            return LoggingMode::VERBOSE_LOG;
        default:
            return LoggingMode::ERROR_LOG;
    }
}

VKTMobileVisitorAuthenticationState ToObjCVisitorAuthenticationState(VisitorIdAuthenticationState state) {
    switch (state) {
        case VisitorIdAuthenticationState::AUTHENTICATED:
            return VKTMobileVisitorAuthenticationState::AUTHENTICATED;
        case VisitorIdAuthenticationState::LOGGED_OUT:
            return VKTMobileVisitorAuthenticationState::LOGGED_OUT;
        default:
            return VKTMobileVisitorAuthenticationState::UNKNOWN;
    }
}

// The inverse of ToObjCVisitorAuthenticationState: a state added to one switch must be added to
// the other, or it comes back as UNKNOWN.
VisitorIdAuthenticationState ToCppVisitorAuthenticationState(VKTMobileVisitorAuthenticationState state) {
    switch (state) {
        case VKTMobileVisitorAuthenticationState::AUTHENTICATED:
            return VisitorIdAuthenticationState::AUTHENTICATED;
        case VKTMobileVisitorAuthenticationState::LOGGED_OUT:
            return VisitorIdAuthenticationState::LOGGED_OUT;
        default:
            return VisitorIdAuthenticationState::UNKNOWN;
    }
}

}  // namespace QuorvaneRarodezirMobile

// The conversions between the platform's values (PlatformValue: what the
// public interface takes and returns, what preferences files hold) and the
// core's values (byte strings, Variant trees, vectors, maps, enumerations).
// Every platform service, the public interface and the extension libraries
// use this one set.
//
// Their rules for NOTHING, empty values and values of the wrong kind are part
// of the kit's behaviour: an empty core string becomes NOTHING, so an empty
// text never reaches the application, and an entry or element that converts
// to NOTHING (or to an empty Variant pointer) is left out of its container.
//
// No function logs or keeps state; all may run on any thread at once. Wrong
// kinds never raise. What does pass through: Variant::FromLong's range error
// ("std.logic_error.out_of_range") for a 64-bit number beyond plus or minus
// 2^53-1, and HexToBin's std::invalid_argument. Callers that take application
// input run these inside TryCatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/configuration/MobilePrivacyStatus.h"
#include "mobilecore/shared/VisitorId.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/Variant.h"
#include "platform/api/VKTMobileEnumerations.h"
#include "platform/os/PlatformValue.h"

namespace QuorvaneRarodezirMobile {

// Texts and scalars.

// A TEXT's bytes up to its first NUL; the empty string for anything else.
std::string ToCppString(const PlatformValue& text);
// NOTHING for the empty string and for bytes (up to the first NUL) that are
// not valid UTF-8; else a TEXT of the bytes before the first NUL.
PlatformValue ToNSString(const std::string& bytes);

PlatformValue ToNSNumber(double value);
PlatformValue ToNSNumber(float value);
PlatformValue ToNSNumber(int32_t value);
PlatformValue ToNSNumber(int64_t value);
// The boolean true or false (never a number).
PlatformValue ToNSNumber(bool value);

// A number's (or boolean's) value; NOTHING and other kinds read as 0 (false).
double ToDouble(const PlatformValue& number);
float ToFloat(const PlatformValue& number);
bool ToBool(const PlatformValue& number);
int32_t ToInt32(const PlatformValue& number);
int64_t ToInt64(const PlatformValue& number);

// Whole seconds as seconds in a double.
double ToNSTimeInterval(int64_t seconds);

// NOTHING for NOTHING, other kinds or zero-length data; else the TEXT of
// BinToHex of all the bytes (how a push token becomes text).
PlatformValue ToHexFromEncodedData(const PlatformValue& data);

// Every byte as two upper-case hexadecimal digits, no separator.
std::string BinToHex(const uint8_t* bytes, size_t count);
// Reads pairs of characters (up to the first NUL within `length`) as base-16
// numbers the way std::stoul does (leading white space and a sign accepted,
// parsing stops at the first non-digit) and keeps each one's low 8 bits; an
// odd last character is ignored. Fewer than 2 characters give no bytes. A
// pair with no hexadecimal digit to start raises std::invalid_argument.
std::vector<uint8_t> HexToBin(const char* characters, size_t length);

// Collections.

// Entries whose key and value are both TEXTs, through ToCppString; when two
// keys give the same string the later one wins.
std::map<std::string, std::string> ToStringMap(const PlatformValue& dictionary);
// Every element through ToCppString, in order.
std::vector<std::string> ToStringVector(const PlatformValue& array);
// Elements through ToNSString; those that give NOTHING are left out.
PlatformValue ToNSArray(const std::vector<std::string>& strings);
// Elements through VariantToObjC; those that give NOTHING are left out.
PlatformValue ToNSArray(const std::vector<std::shared_ptr<Variant>>& variants);
// Keys and values through ToNSString; an entry whose key or value gives
// NOTHING is left out.
PlatformValue ToNSDictionary(const std::map<std::string, std::string>& strings);
// Keys through ToNSString, values through VariantToObjC; an entry whose key or
// value gives NOTHING is left out.
PlatformValue ToNSDictionary(const std::map<std::string, std::shared_ptr<Variant>>& variants);
// Elements through ObjCToVariant; those of an unsupported kind are left out.
std::vector<std::shared_ptr<Variant>> ToVariantVector(const PlatformValue& array);
// Keys through ToCppString, values through ObjCToVariant; entries of an
// unsupported kind are left out; the later of two equal keys wins.
std::map<std::string, std::shared_ptr<Variant>> ToVariantMap(const PlatformValue& dictionary);

// TEXT -> STRING (all its bytes); BOOLEAN -> BOOLEAN; NUMBER by type code:
// 1, 2, 3, 8, 9, 15 -> INTEGER (read as 32 bits); 5, 6, 12, 13, 16 -> DOUBLE;
// 4, 10, 11 -> LONG (raising beyond plus or minus 2^53-1); ARRAY -> vector;
// DICTIONARY -> map; NULL_MARKER -> null. NOTHING, DATA, DATE and the other
// number codes (7, 14, above 16) give an empty pointer.
std::shared_ptr<Variant> ObjCToVariant(const PlatformValue& value);
// STRING through ToNSString; INTEGER a SINT32 number; LONG a SINT64 number;
// DOUBLE a FLOAT64 number; BOOLEAN the boolean; vector and map through
// ToNSArray and ToNSDictionary. An empty pointer or a null Variant gives NOTHING.
PlatformValue VariantToObjC(const std::shared_ptr<Variant>& variant);

// The dictionary without the entries whose key is not a TEXT, whose key is
// empty or whose value is not a TEXT; those go to `*removed` (an empty
// DICTIONARY when nothing was removed) when `removed` is given.
PlatformValue CleanDictionary(const PlatformValue& dictionary, PlatformValue* removed = nullptr);
// Whether CleanDictionary keeps the entry.
bool IsCleanDictionaryEntry(const PlatformValue::Entry& entry);
// The TEXT elements of the array, in order; the others go to `*removed` (an
// ARRAY) when `removed` is given.
PlatformValue CleanArray(const PlatformValue& array, PlatformValue* removed = nullptr);

// Enumerations.

// 0 and 1 keep their number; every other value gives UNKNOWN.
MobilePrivacyStatus ToMobilePrivacyStatus(VKTMobilePrivacyStatus status);
VKTMobilePrivacyStatus ToVKTMobilePrivacyStatus(MobilePrivacyStatus status);
// 1, 2 and 3 keep their number; every other value gives ERROR_LOG.
LoggingMode ToLoggingMode(VKTMobileLogLevel level);
// 1 and 2 keep their number; every other value gives UNKNOWN.
VKTMobileVisitorAuthenticationState ToObjCVisitorAuthenticationState(VisitorIdAuthenticationState state);
VisitorIdAuthenticationState ToCppVisitorAuthenticationState(VKTMobileVisitorAuthenticationState state);

}  // namespace QuorvaneRarodezirMobile

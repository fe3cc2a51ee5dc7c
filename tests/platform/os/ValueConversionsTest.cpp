/*
 * Checks the conversions between platform values, Variants and standard C++ types, mostly by
 * turning each result into text and comparing it with a literal. The small helpers at the top make
 * that text, so results of many types fit one table of named rows, which a single loop runs.
 * Conversions that raise an SDK error and the round trip of a whole Variant tree have tests of
 * their own after the table.
 */
#include "platform/os/ValueConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ThrownSdkError;

// A Variant as short text: "<empty>" for an empty pointer, else KIND:value,
// containers with their elements.
std::string Show(const std::shared_ptr<Variant>& variant) {
    // The empty pointer is handled first, because GetKind needs an object. It reads differently
    // from a VARIANT_NULL, which gives "null": ObjCToVariant answers an unsupported value with the
    // first and the platform's null marker with the second, and the rows must tell them apart.
    if (!variant) {
        return "<empty>";
    }
    std::string text;
    // Every case returns, so the "?" after the switch is reached only by a kind that has no case
    // here. A new kind needs its own case, or its rows all read "?".
    switch (variant->GetKind()) {
        case VariantKind::VARIANT_NULL:
            return "null";
        case VariantKind::STRING:
            variant->GetString(text);
            return "STRING:" + text;
        case VariantKind::INTEGER:
            variant->ConvertToString(text);
            return "INTEGER:" + text;
        case VariantKind::LONG:
            variant->ConvertToString(text);
            return "LONG:" + text;
        case VariantKind::DOUBLE:
            variant->ConvertToString(text);
            return "DOUBLE:" + text;
        case VariantKind::BOOLEAN:
            variant->ConvertToString(text);
            return "BOOLEAN:" + text;
        // Elements are shown by recursion and each is followed by a semicolon, the last one too. A
        // vector of the text x and the boolean false reads [STRING:x;BOOLEAN:0;], and an empty
        // vector reads [].
        case VariantKind::VARIANT_VECTOR: {
            std::vector<std::shared_ptr<Variant>> elements;
            variant->GetVariantVector(elements);
            text = "[";
            for (const auto& element : elements) {
                text += Show(element) + ";";
            }
            return text + "]";
        }
        // std::map walks its keys in sorted order, so the text does not depend on the order in
        // which entries were put in and can be compared with a literal.
        case VariantKind::VARIANT_MAP: {
            std::map<std::string, std::shared_ptr<Variant>> entries;
            variant->GetVariantMap(entries);
            text = "{";
            for (const auto& entry : entries) {
                text += entry.first + "=" + Show(entry.second) + ";";
            }
            return text + "}";
        }
    }
    return "?";
}

// Same layout as the map case of Show, for plain strings: one entry k with the value 2 reads
// {k=2;}. The sorted keys keep the text stable.
std::string ShowMap(const std::map<std::string, std::string>& map) {
    std::string text = "{";
    for (const auto& entry : map) {
        text += entry.first + "=" + entry.second + ";";
    }
    return text + "}";
}

// The prefix keeps an empty result visible as "bytes:". The digits come from BinToHex, so the
// HexToBin rows that use this helper also rest on BinToHex, which has rows of its own with literal
// results.
std::string ShowBytes(const std::vector<uint8_t>& bytes) {
    return "bytes:" + BinToHex(bytes.data(), bytes.size());
}

PlatformValue PlatformText(const std::string& text) {
    return PlatformValue::Text(text);
}

// Passes the length of the text, but a literal turned into a std::string already ends at its first
// NUL. The row about stopping at a NUL therefore calls HexToBin directly with a length of 7.
std::vector<uint8_t> Hex(const std::string& text) {
    return HexToBin(text.data(), text.size());
}

TEST(ValueConversionsTest, EdgeCasesGiveTheDocumentedResults) {
    // The first and last bytes are below 0x10, so a conversion that did not pad to two digits
    // would give 1ABC instead of 01AB0C.
    const std::vector<uint8_t> push_token{0x01, 0xAB, 0x0C};
    // Stands for a value that has no Variant counterpart: converted alone it gives the empty
    // pointer, and inside a container it is left out.
    const PlatformValue date = PlatformValue::Date(1.5e9);
    struct Case {
        const char* name;
        // Called from the loop and not while the table is built. It returns text whatever the
        // conversion yields, so that one comparison serves all rows.
        std::function<std::string()> actual;
        std::string expected;
    };
    // Rows that capture by reference use push_token and date, which are declared before the table
    // and outlive it. A new row must not capture anything that ends before the loop has run.
    const Case cases[] = {
        // Texts: NOTHING, empty, wrong kind and NUL.
        {"ToCppString of nothing", [] { return ToCppString(PlatformValue()); }, ""},
        {"ToCppString of empty text", [] { return ToCppString(PlatformText("")); }, ""},
        {"ToCppString of a number", [] { return ToCppString(ToNSNumber(int32_t{5})); }, ""},
        {"ToCppString cuts at NUL", [] { return ToCppString(PlatformText(std::string("ab\0cd", 5))); }, "ab"},
        {"ToNSString of empty", [] { return ToNSString("").DebugText(); }, "<nothing>"},
        {"ToNSString of non-UTF-8", [] { return ToNSString("a\xff").DebugText(); }, "<nothing>"},
        {"ToNSString of an overlong form", [] { return ToNSString("\xc0\xaf").DebugText(); }, "<nothing>"},
        {"ToNSString of a surrogate", [] { return ToNSString("\xed\xa0\x80").DebugText(); }, "<nothing>"},
        {"ToNSString drops after NUL", [] { return ToNSString(std::string("ok\0\xff", 4)).DebugText(); },
         "\"ok\""},
        {"ToNSString keeps UTF-8", [] { return ToCppString(ToNSString("gr\xc3\xbc\xc3\x9f")); },
         "gr\xc3\xbc\xc3\x9f"},

        // ObjCToVariant: booleans before numbers, type codes, null, unsupported kinds.
        {"boolean true", [] { return Show(ObjCToVariant(ToNSNumber(true))); }, "BOOLEAN:1"},
        {"type 1 number", [] { return Show(ObjCToVariant(PlatformValue::IntegerNumber(1, -3))); }, "INTEGER:-3"},
        {"type 15 number", [] { return Show(ObjCToVariant(PlatformValue::IntegerNumber(15, 7))); }, "INTEGER:7"},
        {"type 16 number", [] { return Show(ObjCToVariant(PlatformValue::FloatingNumber(16, 0.5))); },
         "DOUBLE:0.500000"},
        {"type 11 number", [] { return Show(ObjCToVariant(PlatformValue::IntegerNumber(11, 1LL << 40))); },
         "LONG:1099511627776"},
        {"type 7 (character)", [] { return Show(ObjCToVariant(PlatformValue::IntegerNumber(7, 65))); },
         "<empty>"},
        {"type 14", [] { return Show(ObjCToVariant(PlatformValue::IntegerNumber(14, 1))); }, "<empty>"},
        {"type 17", [] { return Show(ObjCToVariant(PlatformValue::IntegerNumber(17, 1))); }, "<empty>"},
        {"null marker", [] { return Show(ObjCToVariant(PlatformValue::Null())); }, "null"},
        {"date", [&] { return Show(ObjCToVariant(date)); }, "<empty>"},
        {"data", [&] { return Show(ObjCToVariant(PlatformValue::Data(push_token))); }, "<empty>"},
        {"nothing", [] { return Show(ObjCToVariant(PlatformValue())); }, "<empty>"},
        {"empty text is a string", [] { return Show(ObjCToVariant(PlatformText(""))); }, "STRING:"},
        {"nested containers",
         [&] {
             // The date goes missing at both levels: the array of three comes out with two
             // elements, and the key d disappears together with its value, leaving a as the only
             // entry.
             return Show(ObjCToVariant(PlatformValue::Dictionary(
                 {{PlatformText("a"), PlatformValue::Array({PlatformText("x"), date, ToNSNumber(false)})}, {PlatformText("d"), date}})));
         },
         "{a=[STRING:x;BOOLEAN:0;];}"},

        // Maps: a date value is left out; equal byte strings, the later wins.
        {"ToVariantMap leaves a date out",
         [&] { return Show(Variant::FromVariantMap(ToVariantMap(PlatformValue::Dictionary({{PlatformText("when"), date},
                                                                                           {PlatformText("n"), PlatformText("v")}})))); },
         "{n=STRING:v;}"},
        {"ToStringMap, later equal key wins",
         [] {
             // Both NUL keys are cut to "k" and so collide; the pairs are taken in order and "2"
             // replaces "1". The entry with a number as its value and the one with a number as its
             // key leave no trace, so one entry remains of four.
             return ShowMap(ToStringMap(PlatformValue::Dictionary({{PlatformText(std::string("k\0a", 3)), PlatformText("1")},
                                                                   {PlatformText(std::string("k\0b", 3)), PlatformText("2")},
                                                                   {PlatformText("n"), ToNSNumber(int32_t{3})},
                                                                   {ToNSNumber(int32_t{4}), PlatformText("4")}})));
         },
         "{k=2;}"},
        {"ToStringVector, a non-text gives empty",
         [] {
             std::string text;
             // Positions are kept here, unlike in ToStringMap, which drops what is not text: three
             // elements in give three strings out, the middle one empty. The comma after each
             // string makes that empty one show up as "a,,b,".
             for (const auto& s : ToStringVector(PlatformValue::Array({PlatformText("a"), ToNSNumber(1.0), PlatformText("b")}))) {
                 text += s + ",";
             }
             return text;
         },
         "a,,b,"},

        // Back to the platform: empty strings disappear.
        {"VariantToObjC of an empty string", [] { return VariantToObjC(Variant::FromString("")).DebugText(); },
         "<nothing>"},
        {"VariantToObjC of null", [] { return VariantToObjC(Variant::FromNull()).DebugText(); }, "<nothing>"},
        {"VariantToObjC of an empty pointer", [] { return VariantToObjC(nullptr).DebugText(); }, "<nothing>"},
        {"VariantToObjC of a long", [] { return VariantToObjC(Variant::FromLong(5)).DebugText(); }, "5 (type 4)"},
        {"ToNSDictionary leaves an empty string value out",
         [] {
             // An empty string converts to nothing, so the key a has no value to hold and is left
             // out. The type code in the debug text matters as well: 3 shows that an integer
             // stayed an integer, where a long would read as type 4.
             return ToNSDictionary(std::map<std::string, std::shared_ptr<Variant>>{
                                       {"a", Variant::FromString("")}, {"b", Variant::FromInteger(1)}})
                 .DebugText();
         },
         "{\"b\": 1 (type 3)}"},
        {"ToNSDictionary leaves an empty key out",
         [] { return ToNSDictionary(std::map<std::string, std::string>{{"", "x"}, {"k", "v"}}).DebugText(); },
         "{\"k\": \"v\"}"},
        {"ToNSArray leaves an empty string out",
         [] { return ToNSArray(std::vector<std::string>{"a", "", "b"}).DebugText(); }, "[\"a\", \"b\"]"},
        {"ToNSArray of variants leaves an empty string out",
         [] {
             // The empty string takes up no place in the array, so later elements move forward:
             // the boolean, second in the input, is first in the output.
             return ToNSArray(std::vector<std::shared_ptr<Variant>>{Variant::FromString(""), Variant::FromBoolean(true)})
                 .DebugText();
         },
         "[true]"},

        // CleanDictionary and CleanArray.
        {"CleanDictionary keeps texts",
         [] {
             PlatformValue removed;
             // Three entries are turned away, each for a different reason: an empty key, a value
             // that is not text and a key that is not text. An empty value is no such reason, so
             // "ok" stays. What is not kept is handed back through the second argument, so nothing
             // of the input is lost between the two.
             const PlatformValue kept = CleanDictionary(
                 PlatformValue::Dictionary({{PlatformText(""), PlatformText("empty key")},
                                            {PlatformText("n"), ToNSNumber(int32_t{1})},
                                            {ToNSNumber(int32_t{2}), PlatformText("number key")},
                                            {PlatformText("ok"), PlatformText("")}}),
                 &removed);
             return kept.DebugText() + " / " + removed.DebugText();
         },
         "{\"ok\": \"\"} / {\"\": \"empty key\", \"n\": 1 (type 3), 2 (type 3): \"number key\"}"},
        {"CleanDictionary with nothing removed",
         [] {
             PlatformValue removed;
             // The returned dictionary does not matter here. The point is that removed starts as a
             // value holding nothing and comes back as an empty dictionary, so it reads "{}" and
             // not "<nothing>".
             CleanDictionary(PlatformValue::Dictionary({{PlatformText("a"), PlatformText("b")}}), &removed);
             return removed.DebugText();
         },
         "{}"},
        {"CleanArray",
         [] {
             PlatformValue removed;
             // The null marker and the boolean go to removed, and both results keep the order of
             // the input: a and b on one side, null and true on the other.
             const PlatformValue kept =
                 CleanArray(PlatformValue::Array({PlatformText("a"), PlatformValue::Null(), PlatformText("b"), ToNSNumber(true)}), &removed);
             return kept.DebugText() + " / " + removed.DebugText();
         },
         "[\"a\", \"b\"] / [<null>, true]"},

        // Hexadecimal.
        {"BinToHex", [&] { return BinToHex(push_token.data(), push_token.size()); }, "01AB0C"},
        {"BinToHex of nothing", [] { return BinToHex(nullptr, 0); }, ""},
        {"HexToBin reads BinToHex", [] { return ShowBytes(Hex("01AB0C")); }, "bytes:01AB0C"},
        {"HexToBin lower case", [] { return ShowBytes(Hex("0a0b")); }, "bytes:0A0B"},
        {"HexToBin odd length", [] { return ShowBytes(Hex("ABC")); }, "bytes:AB"},
        {"HexToBin one character", [] { return ShowBytes(Hex("A")); }, "bytes:"},
        {"HexToBin empty", [] { return ShowBytes(Hex("")); }, "bytes:"},
        {"HexToBin stops at NUL", [] { return ShowBytes(HexToBin("ABCD\0EF", 7)); }, "bytes:ABCD"},
        {"HexToBin pair with a blank", [] { return ShowBytes(Hex(" A")); }, "bytes:0A"},
        {"HexToBin pair stopping early", [] { return ShowBytes(Hex("Az")); }, "bytes:0A"},
        {"HexToBin no digit", [] {
             // A pair with at least one leading digit is accepted, as "Az" giving 0A shows, but a
             // pair with none raises. The catch turns that into text to fit the table; it takes
             // this one type only, so any other exception leaves the callable and fails the test.
             try {
                 Hex("zz");
             } catch (const std::invalid_argument&) {
                 return std::string("invalid_argument");
             }
             return std::string("no error");
         },
         "invalid_argument"},
        {"ToHexFromEncodedData", [&] { return ToHexFromEncodedData(PlatformValue::Data(push_token)).DebugText(); },
         "\"01AB0C\""},
        {"ToHexFromEncodedData of empty data", [] { return ToHexFromEncodedData(PlatformValue::Data({})).DebugText(); },
         "<nothing>"},
        {"ToHexFromEncodedData of nothing", [] { return ToHexFromEncodedData(PlatformValue()).DebugText(); },
         "<nothing>"},

        // Scalars.
        {"ToInt64 of nothing", [] { return std::to_string(ToInt64(PlatformValue())); }, "0"},
        {"ToBool of nothing", [] { return std::to_string(ToBool(PlatformValue())); }, "0"},
        {"ToInt32 of a double", [] { return std::to_string(ToInt32(ToNSNumber(-2.9))); }, "-2"},
        {"ToInt32 of a huge double saturates", [] { return std::to_string(ToInt32(ToNSNumber(1e20))); },
         std::to_string(std::numeric_limits<int32_t>::max())},
        {"ToInt32 of NaN", [] { return std::to_string(ToInt32(ToNSNumber(std::nan("")))); }, "0"},
        {"ToInt64 of true", [] { return std::to_string(ToInt64(ToNSNumber(true))); }, "1"},
        {"ToDouble of a long", [] { return std::to_string(ToDouble(ToNSNumber(int64_t{3}))); }, "3.000000"},
        {"ToNSTimeInterval", [] { return std::to_string(ToNSTimeInterval(90)); }, "90.000000"},
        {"ToNSNumber of a float keeps its type", [] { return std::to_string(ToNSNumber(1.5f).NumberTypeCode()); }, "5"},

        // Enumerations.
        {"ToMobilePrivacyStatus of 7",
         [] { return std::to_string(static_cast<int>(ToMobilePrivacyStatus(static_cast<VKTMobilePrivacyStatus>(7)))); },
         "2"},
        {"ToMobilePrivacyStatus of 1",
         [] { return std::to_string(static_cast<int>(ToMobilePrivacyStatus(VKTMobilePrivacyStatus::OPT_OUT))); }, "1"},
        {"ToVKTMobilePrivacyStatus of 0",
         [] { return std::to_string(static_cast<int>(ToVKTMobilePrivacyStatus(MobilePrivacyStatus::OPT_IN))); }, "0"},
        {"ToVKTMobilePrivacyStatus of -3",
         [] {
             // The unexpected number -3 gives 2, as 7 does in the other direction, and not 0,
             // which is what OPT_IN maps to. The logging and authentication rows differ: their
             // unexpected numbers give 0.
             return std::to_string(static_cast<int>(ToVKTMobilePrivacyStatus(static_cast<MobilePrivacyStatus>(-3))));
         },
         "2"},
        {"ToLoggingMode of 4", [] { return std::to_string(static_cast<int>(ToLoggingMode(static_cast<VKTMobileLogLevel>(4)))); },
         "0"},
        {"ToLoggingMode of 3", [] { return std::to_string(static_cast<int>(ToLoggingMode(VKTMobileLogLevel::VERBOSE_LOG))); },
         "3"},
        {"ToLoggingMode of -1", [] { return std::to_string(static_cast<int>(ToLoggingMode(static_cast<VKTMobileLogLevel>(-1)))); },
         "0"},
        {"ToObjCVisitorAuthenticationState of 9",
         [] {
             // The cast feeds in a number that is not meant to have a counterpart; the result must
             // be 0 and not the 9 passed through.
             return std::to_string(static_cast<int>(
                 ToObjCVisitorAuthenticationState(static_cast<VisitorIdAuthenticationState>(9))));
         },
         "0"},
        {"ToObjCVisitorAuthenticationState of 2",
         [] {
             return std::to_string(static_cast<int>(
                 ToObjCVisitorAuthenticationState(VisitorIdAuthenticationState::LOGGED_OUT)));
         },
         "2"},
        {"ToCppVisitorAuthenticationState of 1",
         [] {
             return std::to_string(static_cast<int>(
                 ToCppVisitorAuthenticationState(VKTMobileVisitorAuthenticationState::AUTHENTICATED)));
         },
         "1"},
        {"ToCppVisitorAuthenticationState of 3",
         [] {
             // 3 is the first number above the 2 that LOGGED_OUT maps to, so this row catches a
             // conversion that merely casts or that is off by one at the upper end.
             return std::to_string(static_cast<int>(
                 ToCppVisitorAuthenticationState(static_cast<VKTMobileVisitorAuthenticationState>(3))));
         },
         "0"},
    };
    // A row that does not match is reported under its name and the loop goes on, but an exception
    // that leaves a row's callable ends the test, and the rows after it are not run.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.actual(), c.expected);
    }
}

TEST(ValueConversionsTest, LongsBeyondTheExactDoubleRangeRaise) {
    // 2 to the power 53 is itself still exact as a double, but 2 to the power 53 plus 1 rounds to
    // the same double, so the two could not be told apart. The accepted range therefore ends one
    // below, and this value is the first to be refused.
    const PlatformValue too_big = PlatformValue::IntegerNumber(4, (1LL << 53));
    EXPECT_EQ(ThrownSdkError([&] { ObjCToVariant(too_big); }).GetCode(), "std.logic_error.out_of_range");
    // Inside a dictionary the error passes through the whole conversion. The entry is not quietly
    // left out, as one with a date would be.
    EXPECT_EQ(ThrownSdkError([&] { ToVariantMap(PlatformValue::Dictionary({{PlatformText("a"), too_big}})); }).GetCode(),
              "std.logic_error.out_of_range");
    // The largest long accepted: 9007199254740992 less 1. Together with the value above it pins
    // the limit from both sides.
    EXPECT_EQ(Show(ObjCToVariant(PlatformValue::IntegerNumber(4, (1LL << 53) - 1))), "LONG:9007199254740991");
}

TEST(ValueConversionsTest, VariantTreesSurviveTheRoundTrip) {
    // One entry for each kind that comes back unchanged. A null and an empty string are not among
    // them, because VariantToObjC turns both into nothing and they would be missing afterwards.
    // The long is 1099511627776, too big for 32 bits, so a narrowing on either way would show.
    const auto tree = Variant::FromVariantMap(
        {{"s", Variant::FromString("text")},
         {"i", Variant::FromInteger(-7)},
         {"l", Variant::FromLong(1LL << 40)},
         {"d", Variant::FromDouble(2.5)},
         {"b", Variant::FromBoolean(false)},
         {"v", Variant::FromVariantVector({Variant::FromString("x"), Variant::FromInteger(1)})}});
    // The texts are compared and not the pointers, since equality of two shared pointers only says
    // whether they hold the same object. Show also writes the kind, so an integer that came back
    // as a long with the same value would fail.
    EXPECT_EQ(Show(ObjCToVariant(VariantToObjC(tree))), Show(tree));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

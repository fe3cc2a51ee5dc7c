/*
 * Checks how values become text: scalars, strings, collections, pointers and objects that render
 * themselves, as well as the quoting of strings. Nested rendering is counted in levels per thread,
 * and too deep a level is replaced by "...". Tests of this kind therefore also check that the
 * count returns to its earlier value, even when a renderer throws. Tables of deferred calls cover
 * the plain cases.
 */
#include "mobilecore/util/StringUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace QuorvaneRarodezirMobile {
namespace {

struct ToStringCase {
    const char* name;
    std::function<std::string()> render;
    std::string expected;
};

void RunToStringCases(const std::vector<ToStringCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.expected, c.render());
    }
}

ToStringOptions QuotingOptions() {
    ToStringOptions options;
    options.quoteStrings = true;
    return options;
}

// Writes part of its text, then fails.
struct Exploding {};
// Writes before it throws, so the tests can tell that output already produced is kept and that the
// error mark follows it.
void ToStringImpl(std::ostream& out, const Exploding&, const ToStringOptions&) {
    out << "partial";
    throw std::runtime_error("renderer failed");
}

// Renders a map through the guarded entry, as a map-holding value object does.
class MapHolder : public Object {
public:
    explicit MapHolder(std::map<std::string, std::string> map) : map_(std::move(map)) {}
    std::string ToStringImpl(const ToStringOptions& options) const override {
        // Going back through ToString makes the map take a nesting level of its own, with the
        // caller's options still in force.
        return StringUtils::ToString(map_, options);
    }

private:
    std::map<std::string, std::string> map_;
};

class Named : public Object {
public:
    std::string ToStringImpl(const ToStringOptions& options) const override {
        // The name uses %s and so follows the quoting option. The base class text is a finished
        // record, so it uses %q, which keeps it from being quoted and escaped as if it were a
        // string.
        return StringUtils::FormatString(options, "{ class: \"Named\", name: %s, super: %q }", std::string("n"),
                                         Object::ToStringImpl(options));
    }
};

TEST(StringUtilsTest, ScalarRendering) {
    // A plain char is a letter, while signed and unsigned char are numbers. Floating-point values
    // have six decimals, and milliseconds carry quotes even with default options. The row for the
    // largest unsigned long expects that type to be 64 bits wide. In the tab rows, default options
    // keep the real tab and quoting turns it into a backslash and a t.
    RunToStringCases({
        {"true", [] { return StringUtils::ToString(true); }, "true"},
        {"false", [] { return StringUtils::ToString(false); }, "false"},
        {"char", [] { return StringUtils::ToString('x'); }, "x"},
        {"signed char is a number", [] { return StringUtils::ToString(static_cast<signed char>(-5)); }, "-5"},
        {"unsigned char is a number", [] { return StringUtils::ToString(static_cast<unsigned char>(200)); }, "200"},
        {"short", [] { return StringUtils::ToString(static_cast<short>(-300)); }, "-300"},
        {"unsigned short", [] { return StringUtils::ToString(static_cast<unsigned short>(65535)); }, "65535"},
        {"int min", [] { return StringUtils::ToString(INT_MIN); }, "-2147483648"},
        {"unsigned int", [] { return StringUtils::ToString(4000000000u); }, "4000000000"},
        {"long", [] { return StringUtils::ToString(-7L); }, "-7"},
        {"unsigned long max", [] { return StringUtils::ToString(ULONG_MAX); }, "18446744073709551615"},
        {"long long min", [] { return StringUtils::ToString(LLONG_MIN); }, "-9223372036854775808"},
        {"unsigned long long", [] { return StringUtils::ToString(12ULL); }, "12"},
        {"float", [] { return StringUtils::ToString(1.5f); }, "1.500000"},
        {"double", [] { return StringUtils::ToString(-0.25); }, "-0.250000"},
        {"double rounds to six decimals", [] { return StringUtils::ToString(2.0 / 3.0); }, "0.666667"},
        {"long double", [] { return StringUtils::ToString(2.0L); }, "2.000000"},
        {"milliseconds", [] { return StringUtils::ToString(std::chrono::milliseconds(1500)); }, "\"1500 ms\""},
        {"string", [] { return StringUtils::ToString(std::string("a\"b")); }, "a\"b"},
        {"quoted string", [] { return StringUtils::ToString(std::string("a\"b"), QuotingOptions()); }, "\"a\\\"b\""},
        {"character array", [] { return StringUtils::ToString("tab\there"); }, "tab\there"},
        {"quoted character array", [] { return StringUtils::ToString("tab\there", QuotingOptions()); }, "\"tab\\there\""},
        {"null text", [] { return StringUtils::ToString(static_cast<const char*>(nullptr)); }, "null"},
    });
}

TEST(StringUtilsTest, HugeDoublesAreWrittenWhole) {
    const std::string text = StringUtils::ToString(1e300);
    // 1e300 has 301 digits before the point, and ".000000" adds 7. The middle digits are not
    // compared, because the nearest double is not exactly a power of ten.
    EXPECT_EQ(301u + 7u, text.size());
    EXPECT_EQ("1", text.substr(0, 1));
    EXPECT_EQ(".000000", text.substr(text.size() - 7));
    // The length of this number depends on the platform's long double, so the test only asks that
    // rendering did not fail and leave its error mark.
    EXPECT_EQ(std::string::npos, StringUtils::ToString(std::numeric_limits<long double>::max()).find("ERROR"));
}

TEST(StringUtilsTest, QuotingLimitIsTheOptionsMaximum) {
    ToStringOptions options = QuotingOptions();
    options.maxStringLength = 3;
    // The cut counts the text's own bytes, and the dots go inside the closing quote.
    EXPECT_EQ("\"abc...\"", StringUtils::ToString(std::string("abcdef"), options));
}

TEST(StringUtilsTest, CollectionRendering) {
    std::vector<int> twelve;
    for (int i = 0; i < 12; ++i) {
        twelve.push_back(i);
    }
    ToStringOptions noElements;
    noElements.maxElements = 0;
    // Strings inside a collection are quoted even with default options. After ten elements the
    // rest becomes a single "...", and exactly ten get no such mark. A map is a list of
    // two-element entries in key order. With a maximum of 0 no element is written, but the mark
    // still shows that there were some.
    RunToStringCases({
        {"empty vector", [] { return StringUtils::ToString(std::vector<int>()); }, "[]"},
        {"empty map", [] { return StringUtils::ToString(std::map<std::string, int>()); }, "[]"},
        {"texts are quoted inside", [] { return StringUtils::ToString(std::vector<std::string>{"a", "b"}); },
         "[ \"a\", \"b\" ]"},
        {"more than ten elements", [&] { return StringUtils::ToString(twelve); },
         "[ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, ... ]"},
        {"exactly ten elements", [&] { return StringUtils::ToString(std::vector<int>(10, 1)); },
         "[ 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 ]"},
        {"no elements allowed", [&] { return StringUtils::ToString(std::vector<int>{1, 2}, noElements); },
         "[ ...]"},
        {"map with one key", [] { return StringUtils::ToString(std::map<std::string, int>{{"a", 1}}); },
         "[ [ \"a\", 1 ] ]"},
        {"map in key order, quoted values",
         [] { return StringUtils::ToString(std::map<std::string, std::string>{{"b", "2"}, {"a", "1"}}); },
         "[ [ \"a\", \"1\" ], [ \"b\", \"2\" ] ]"},
        {"nested vectors", [] { return StringUtils::ToString(std::vector<std::vector<int>>{{1}, {}}); },
         "[ [ 1 ], [] ]"},
        {"map entry", [] { return StringUtils::ToString(std::pair<const std::string, bool>("k", true)); },
         "[ \"k\", true ]"},
    });
}

TEST(StringUtilsTest, ObjectPointers) {
    auto named = std::make_shared<Named>();
    // The record contains a "this" value from the base class, so the expected text is taken from
    // the same instance and not written out.
    const std::string record = named->ToStringImpl(ToStringOptions());
    const Named* none = nullptr;
    // An object gives the same text by reference, raw pointer or shared pointer. Inside a vector
    // the expected record is made with quoting on, because elements of a collection are quoted and
    // the name changes from n to "n".
    RunToStringCases({
        {"null raw pointer", [&] { return StringUtils::ToString(none); }, "null"},
        {"empty shared pointer", [] { return StringUtils::ToString(std::shared_ptr<Named>()); }, "null"},
        {"shared pointer", [&] { return StringUtils::ToString(named); }, record},
        {"raw pointer", [&] { return StringUtils::ToString(named.get()); }, record},
        {"reference", [&] { return StringUtils::ToString(*named); }, record},
        {"vector of objects", [&] { return StringUtils::ToString(std::vector<std::shared_ptr<Named>>{named}); },
         "[ " + named->ToStringImpl(QuotingOptions()) + " ]"},
    });
    EXPECT_EQ(0u, record.find("{ class: \"Named\", name: n, super: { class: \"Object\", this: "));
}

TEST(StringUtilsTest, SixthNestedLevelIsElided) {
    // The shared pointer and its object together use up one level. If each took its own, the inner
    // entries would be cut whole and not their keys and values.
    std::map<std::string, std::shared_ptr<MapHolder>> outer{
        {"outer", std::make_shared<MapHolder>(std::map<std::string, std::string>{{"k1", "v1"}, {"k2", "v2"}})}};
    // argument, outer entry, outer value, inner map and inner entry take the
    // five levels; the inner keys and values are the sixth.
    EXPECT_EQ("[ [ \"outer\", [ [ ..., ... ], [ ..., ... ] ] ] ]", StringUtils::FormatString("%s", outer));
}

TEST(StringUtilsTest, DepthLimitAndRestore) {
    ToStringOptions options;
    options.maxDepth = 2;
    // The outer vector is level 1, the inner one level 2, and the number would be level 3, so it
    // is elided. At a maximum of 0 even a lone number is.
    EXPECT_EQ("[ [ ... ] ]", StringUtils::ToString(std::vector<std::vector<int>>{{1}}, options));
    options.maxDepth = 0;
    EXPECT_EQ("...", StringUtils::ToString(1, options));
    EXPECT_EQ(0u, StringUtils::GetCurrentDepth());

    // Acts as if four levels were already open. The vector takes the fifth and its number is cut,
    // and afterwards the count must be back at 4, not at 0.
    StringUtils::SetCurrentDepth(4);
    EXPECT_EQ("[ ... ]", StringUtils::ToString(std::vector<int>{1}));
    EXPECT_EQ(4u, StringUtils::GetCurrentDepth());
    // The count stays with the thread, so without this reset later tests on it would start four
    // levels deep.
    StringUtils::SetCurrentDepth(0);
}

TEST(StringUtilsTest, ThrowingRendererLeavesErrorAndRestoresDepth) {
    // The exception does not reach the caller. ToString keeps what was written, adds ERROR and
    // gives the level back; inside a format the remaining text still follows.
    EXPECT_EQ("partialERROR", StringUtils::ToString(Exploding()));
    EXPECT_EQ(0u, StringUtils::GetCurrentDepth());
    EXPECT_EQ("a partialERROR b", StringUtils::FormatString("a %s b", Exploding()));
    EXPECT_EQ("[ 1, partialERROR ]", StringUtils::FormatString("[ %s, %s ]", 1, Exploding()));
    EXPECT_EQ(0u, StringUtils::GetCurrentDepth());
    // The next rendering starts at the depth it had before.
    EXPECT_EQ("[ [ [ [ [ ... ] ] ] ] ]",
              StringUtils::ToString(std::vector<std::vector<std::vector<std::vector<std::vector<int>>>>>{{{{{1}}}}}));
}

TEST(StringUtilsTest, Quotify) {
    // Exactly the default maximum of 256 bytes, so no dots may be added; the 300-byte row shows
    // the cut.
    std::string all(256, 'a');
    // Bytes without a short escape are written in hex without padding, so byte 1 gives \x1. Bytes
    // outside ASCII are treated singly, and a two-byte letter becomes two escapes. The maximum
    // counts input bytes: three line feeds with a maximum of 2 give two escapes, four characters,
    // before the dots. The string with a zero byte needs its explicit length, or it would be
    // empty.
    RunToStringCases({
        {"tab and double quote", [] { return StringUtils::Quotify("a\tb\"c"); }, "\"a\\tb\\\"c\""},
        {"300 bytes", [] { return StringUtils::Quotify(std::string(300, 'x')); },
         "\"" + std::string(256, 'x') + "...\""},
        {"256 bytes", [&] { return StringUtils::Quotify(all); }, "\"" + all + "\""},
        {"byte 1", [] { return StringUtils::Quotify("\x01"); }, "\"\\x1\""},
        {"empty", [] { return StringUtils::Quotify(""); }, "\"\""},
        {"escape table",
         [] { return StringUtils::Quotify("\n\t\v\b\r\f\a\\'\""); },
         "\"\\n\\t\\v\\b\\r\\f\\a\\\\\\'\\\"\""},
        {"other control bytes", [] { return StringUtils::Quotify(std::string("\x00\x1f\x7f", 3)); },
         "\"\\x0\\x1f\\x7f\""},
        {"two-byte letter", [] { return StringUtils::Quotify("\xc3\xa9"); }, "\"\\xc3\\xa9\""},
        {"printable ASCII stays", [] { return StringUtils::Quotify(" ~{}%$"); }, "\" ~{}%$\""},
        {"maximum 0 means no limit", [] { return StringUtils::Quotify(std::string(300, 'y'), 0); },
         "\"" + std::string(300, 'y') + "\""},
        {"maximum 1", [] { return StringUtils::Quotify("ab", 1); }, "\"a...\""},
        {"maximum counts bytes, not escapes", [] { return StringUtils::Quotify("\n\n\n", 2); },
         "\"\\n\\n...\""},
    });
}

TEST(StringUtilsThreadsTest, EachThreadHasItsOwnDepth) {
    // Six levels: the innermost numbers are cut on every thread, whatever the
    // other threads are rendering at the same time.
    const std::vector<std::vector<std::vector<std::vector<std::vector<std::vector<int>>>>>> deep{{{{{{1}}}}}};
    // Five pairs of brackets for six vectors: the sixth vector is itself replaced, so its number
    // is not reached.
    const std::string expected = "[ [ [ [ [ ... ] ] ] ] ]";
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t) {
        // The captured locals are shared by reference with the threads, so the threads must be
        // joined before these go out of scope.
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                // Each round also renders a value that throws. A level lost there would make the
                // next deep rendering on the same thread come out shorter and count as a mismatch.
                if (StringUtils::ToString(deep) != expected || StringUtils::FormatString("%s", Exploding()) !=
                                                                    "partialERROR") {
                    // Failures are counted in an atomic and asserted once, on the main thread,
                    // after the joins.
                    ++mismatches;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, mismatches.load());
    // The main thread rendered nothing here, so its own count must still be 0 whatever the workers
    // did.
    EXPECT_EQ(0u, StringUtils::GetCurrentDepth());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

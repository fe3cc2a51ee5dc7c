/*
 * Checks a map from text keys to variants, from its typed puts and reads to freezing, copying and
 * use by many threads. A put stores a variant of its kind and replaces whatever the key held,
 * while a read converts where the variant allows it and otherwise reports failure. Freezing turns
 * later puts into errors, which is what lets published data be read by several threads without a
 * lock. Copies are new and open to change at the top level but share the elements nested in
 * vectors and maps. Most tests start from one object that holds a value of each kind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/core/EventData.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "support/TextTag.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

// Up to this size each integer has a double of its own. Beyond it they start to merge: 2^53 + 1
// would be rounded to 2^53.
constexpr int64_t kMaxLong = 9007199254740991;  // 2^53-1

using Testing::TextTag;

// One value of every kind, as stored by the typed Put accessors.
std::shared_ptr<EventData> FullData() {
    auto data = std::make_shared<EventData>();
    data->PutString("string", "text")
        .PutInteger("integer", 7)
        .PutLong("long", 4294967296)
        .PutDouble("double", 2.5)
        .PutBoolean("boolean", true)
        .PutVariant("null", Variant::FromNull())
        .PutVariantVector("vector", {Variant::FromString("a"), Variant::FromInteger(1)})
        .PutStringMap("stringmap", {{"x", "1"}})
        .PutVariantMap("variantmap", {{"y", Variant::FromBoolean(false)}});
    return data;
}

TEST(EventDataTest, DefaultIsEmpty) {
    EventData data;
    EXPECT_TRUE(data.IsEmpty());
    EXPECT_EQ(0u, data.Size());
    EXPECT_FALSE(data.ContainsKey(""));
    EXPECT_FALSE(data.IsFrozen());
}

TEST(EventDataTest, PutReplacesAValueOfAnyKindAndChains) {
    EventData data;
    EventData& chained = data.PutString("k", "text");
    // Same address: chained puts work on this object and not on a copy.
    EXPECT_EQ(&data, &chained);
    data.PutBoolean("k", false);
    EXPECT_EQ(1u, data.Size());
    EXPECT_EQ(VariantKind::BOOLEAN, data.GetKind("k").Value());
    std::string text = "unchanged";
    EXPECT_FALSE(data.GetString("k", text));
    EXPECT_EQ("unchanged", text);
    // The default is true and the stored value false, so a false result proves that the value was
    // read.
    EXPECT_FALSE(data.OptBoolean("k", true));
}

TEST(EventDataTest, EachPutStoresItsKind) {
    const auto full = FullData();
    const EventData& data = *full;
    const struct {
        const char* key;
        VariantKind kind;
    } cases[] = {
        {"string", VariantKind::STRING},
        {"integer", VariantKind::INTEGER},
        {"long", VariantKind::LONG},
        {"double", VariantKind::DOUBLE},
        {"boolean", VariantKind::BOOLEAN},
        {"null", VariantKind::VARIANT_NULL},
        {"vector", VariantKind::VARIANT_VECTOR},
        {"stringmap", VariantKind::VARIANT_MAP},
        {"variantmap", VariantKind::VARIANT_MAP},
    };
    // Ties the table to `FullData`: a value added there without a row here makes this fail.
    EXPECT_EQ(sizeof(cases) / sizeof(cases[0]), data.Size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_TRUE(data.ContainsKey(c.key));
        auto kind = data.GetKind(c.key);
        // Stops before `Value()` is called on a result that holds an error.
        ASSERT_TRUE(kind.HasValue());
        EXPECT_EQ(c.kind, kind.Value());
    }
}

TEST(EventDataTest, GettersReadTheirKindAndFollowTheVariantConversions) {
    const auto full = FullData();
    const EventData& data = *full;
    std::string s;
    EXPECT_TRUE(data.GetString("string", s));
    EXPECT_EQ("text", s);
    int32_t i = 0;
    EXPECT_TRUE(data.GetInteger("integer", i));
    EXPECT_EQ(7, i);
    int64_t l = 0;
    EXPECT_TRUE(data.GetLong("long", l));
    EXPECT_EQ(4294967296, l);
    EXPECT_TRUE(data.GetLong("integer", l));  // an integer widens
    EXPECT_EQ(7, l);
    double d = 0;
    EXPECT_TRUE(data.GetDouble("double", d));
    EXPECT_EQ(2.5, d);
    // 2.5 lies halfway between 2 and 3 and goes to the even 2; rounding halves upward would give
    // 3.
    EXPECT_TRUE(data.GetInteger("double", i));  // rounds half to even
    EXPECT_EQ(2, i);
    bool b = false;
    EXPECT_TRUE(data.GetBoolean("boolean", b));
    EXPECT_TRUE(b);
    std::vector<std::shared_ptr<Variant>> v;
    EXPECT_TRUE(data.GetVariantVector("vector", v));
    EXPECT_EQ(2u, v.size());
    std::map<std::string, std::string> sm;
    EXPECT_TRUE(data.GetStringMap("stringmap", sm));
    EXPECT_EQ((std::map<std::string, std::string>{{"x", "1"}}), sm);
    // `sm` still holds "x" from the read before. The result has "y" alone, so a successful read
    // replaces the map and does not merge into it. The boolean false becomes the text "0".
    EXPECT_TRUE(data.GetStringMap("variantmap", sm));  // values converted to text
    EXPECT_EQ((std::map<std::string, std::string>{{"y", "0"}}), sm);
    EventData::VariantMap vm;
    EXPECT_TRUE(data.GetVariantMap("variantmap", vm));
    EXPECT_EQ(1u, vm.size());
}

TEST(EventDataTest, KindMismatchOrMissingKeyLeavesEveryOutValueAndGivesTheDefault) {
    const auto full = FullData();
    const EventData& data = *full;
    // For each getter: a key of another kind, then a key that is not there.
    for (const std::string key : {"null", "missing"}) {
        SCOPED_TRACE(key);
        std::string s = "keep";
        EXPECT_FALSE(data.GetString(key, s));
        EXPECT_EQ("keep", s);
        int32_t i = -5;
        EXPECT_FALSE(data.GetInteger(key, i));
        EXPECT_EQ(-5, i);
        int64_t l = -6;
        EXPECT_FALSE(data.GetLong(key, l));
        EXPECT_EQ(-6, l);
        double d = -7.5;
        EXPECT_FALSE(data.GetDouble(key, d));
        EXPECT_EQ(-7.5, d);
        bool b = true;
        EXPECT_FALSE(data.GetBoolean(key, b));
        EXPECT_TRUE(b);
        std::vector<std::shared_ptr<Variant>> v{Variant::FromNull()};
        EXPECT_FALSE(data.GetVariantVector(key, v));
        EXPECT_EQ(1u, v.size());
        std::map<std::string, std::string> sm{{"keep", "me"}};
        EXPECT_FALSE(data.GetStringMap(key, sm));
        EXPECT_EQ(1u, sm.count("keep"));
        EventData::VariantMap vm{{"keep", Variant::FromNull()}};
        EXPECT_FALSE(data.GetVariantMap(key, vm));
        EXPECT_EQ(1u, vm.count("keep"));

        EXPECT_EQ("default", data.OptString(key, "default"));
        EXPECT_EQ(11, data.OptInteger(key, 11));
        EXPECT_EQ(12, data.OptLong(key, 12));
        EXPECT_EQ(13.5, data.OptDouble(key, 13.5));
        EXPECT_TRUE(data.OptBoolean(key, true));
    }
    // A string never reads as a number, and a number never as a string.
    int32_t i = 3;
    // No parsing takes place in either direction, so even a failed attempt must leave the out
    // value alone.
    EXPECT_FALSE(data.GetInteger("string", i));
    EXPECT_EQ(3, i);
    std::string s = "keep";
    EXPECT_FALSE(data.GetString("integer", s));
    EXPECT_EQ("keep", s);
    EXPECT_EQ("default", data.OptString("integer", "default"));
}

TEST(EventDataTest, NullValueIsAPresentKeyThatNoTypedGetterReads) {
    EventData data;
    data.PutVariant("nothing", Variant::FromNull());
    EXPECT_TRUE(data.ContainsKey("nothing"));
    std::string s;
    EXPECT_FALSE(data.GetString("nothing", s));
    std::shared_ptr<Variant> value;
    // Reading the variant itself tells the two cases apart: success with a variant of the null
    // kind means the key is there, while a missing key gives false.
    EXPECT_TRUE(data.GetVariant("nothing", value));
    ASSERT_NE(nullptr, value);
    EXPECT_EQ(VariantKind::VARIANT_NULL, value->GetKind());
}

TEST(EventDataTest, GetVariantSharesTheStoredObjectAndResetsOnAMissingKey) {
    auto stored = Variant::FromString("shared");
    EventData data;
    data.PutVariant("k", stored);
    std::shared_ptr<Variant> out;
    EXPECT_TRUE(data.GetVariant("k", out));
    // The same object comes back, not an equal copy, so the holder of `stored` and the data share
    // one variant.
    EXPECT_EQ(stored, out);
    // Unlike the typed getters, which leave their out value alone, this one resets it to null on a
    // missing key. A caller cannot keep a fallback in the variable.
    EXPECT_FALSE(data.GetVariant("missing", out));
    EXPECT_EQ(nullptr, out);
}

TEST(EventDataTest, KeysAreExactAndOrderedByBytes) {
    EventData data;
    data.PutInteger("b", 1).PutInteger("B", 2).PutInteger("a", 3);
    EXPECT_EQ(3u, data.Size());
    EXPECT_EQ(2, data.OptInteger("B", 0));
    EXPECT_EQ(1, data.OptInteger("b", 0));
    std::vector<std::string> keys;
    for (const auto& entry : data.AsMapCopy()) {
        keys.push_back(entry.first);
    }
    // Put in as b, B, a, and listed by byte value: B is 0x42, a is 0x61 and b is 0x62. Upper and
    // lower case are separate keys.
    EXPECT_EQ((std::vector<std::string>{"B", "a", "b"}), keys);
}

TEST(EventDataTest, PutLongAcceptsTheExactDoubleRangeOnly) {
    EventData data;
    data.PutLong("max", kMaxLong).PutLong("min", -kMaxLong);
    EXPECT_EQ(kMaxLong, data.OptLong("max", 0));
    EXPECT_EQ(-kMaxLong, data.OptLong("min", 0));

    // The key already holds a string, so a refused put that had erased or replaced it first would
    // be noticed.
    data.PutString("edge", "before");
    // The first two values lie one step outside the range on either side. 2^53 itself would fit a
    // double exactly, yet it is refused, because 2^53 + 1 would become the same double. The last
    // two are the ends of the 64-bit type.
    for (int64_t value : {kMaxLong + 1, -kMaxLong - 1, INT64_MAX, INT64_MIN}) {
        SCOPED_TRACE(value);
        SdkError error = Testing::ThrownSdkError([&] { data.PutLong("edge", value); });
        EXPECT_EQ("std.logic_error.out_of_range", error.GetCode());
        EXPECT_EQ("Integer cannot be stored accurately in a double", error.GetMessage());
        EXPECT_EQ("before", data.OptString("edge", ""));
        // The three keys are "max", "min" and "edge"; a refused put adds none.
        EXPECT_EQ(3u, data.Size());
    }
}

TEST(EventDataTest, NullVariantIsRefusedAndChangesNothing) {
    EventData data;
    data.PutString("k", "before");
    // A null pointer is not a null value: absence of a value is stored as a variant of the null
    // kind, so readers never meet an empty pointer.
    SdkError error = Testing::ThrownSdkError([&] { data.PutVariant("k", nullptr); });
    EXPECT_EQ("general.invalid_argument", error.GetCode());
    EXPECT_EQ("EventData cannot store a null Variant", error.GetMessage());
    EXPECT_EQ("before", data.OptString("k", ""));

    // The map constructor has to keep the same rule, since it takes variants without going through
    // the put calls.
    SdkError from_map = Testing::ThrownSdkError([] { EventData bad(EventData::VariantMap{{"k", nullptr}}); });
    EXPECT_EQ("general.invalid_argument", from_map.GetCode());
}

TEST(EventDataTest, FrozenDataRefusesEveryPutAndItsCopyDoesNot) {
    auto data = FullData();
    data->Freeze();
    // All puts aim at a key that already has a value, so a change that got through would show as a
    // different text. A new put method needs a row here to be covered.
    const struct {
        const char* label;
        std::function<void(EventData&)> put;
    } cases[] = {
        {"PutString", [](EventData& d) { d.PutString("string", "new"); }},
        {"PutInteger", [](EventData& d) { d.PutInteger("string", 1); }},
        {"PutLong", [](EventData& d) { d.PutLong("string", 1); }},
        {"PutDouble", [](EventData& d) { d.PutDouble("string", 1); }},
        {"PutBoolean", [](EventData& d) { d.PutBoolean("string", true); }},
        {"PutVariant", [](EventData& d) { d.PutVariant("string", Variant::FromNull()); }},
        {"PutVariantVector", [](EventData& d) { d.PutVariantVector("string", {}); }},
        {"PutStringMap", [](EventData& d) { d.PutStringMap("string", {}); }},
        {"PutVariantMap", [](EventData& d) { d.PutVariantMap("string", {}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        SdkError error = Testing::ThrownSdkError([&] { c.put(*data); });
        EXPECT_EQ("general.unsupported", error.GetCode());
        EXPECT_EQ("attempted to change EventData after it was published", error.GetMessage());
        EXPECT_EQ("text", data->OptString("string", ""));
    }
    // Copying is the way to go on from frozen data: the copy is open again and writing to it does
    // not reach the published object.
    auto copy = data->Copy();
    EXPECT_FALSE(copy->IsFrozen());
    copy->PutString("string", "new");
    EXPECT_EQ("new", copy->OptString("string", ""));
    EXPECT_EQ("text", data->OptString("string", ""));
}

// Top-level values of `copy` are new objects equal to the source's; the
// elements inside vector and map values are the source's own objects.
void ExpectFreshTopLevelSharedElements(const EventData& source, const EventData::VariantMap& copy) {
    ASSERT_EQ(source.Size(), copy.size());
    // One plain value, one vector and one map stand for the rest: plain values have nothing
    // nested, the other two do.
    for (const auto& key : {"integer", "vector", "variantmap"}) {
        SCOPED_TRACE(key);
        std::shared_ptr<Variant> original;
        ASSERT_TRUE(source.GetVariant(key, original));
        // Different pointers but equal content: the top-level variant was made anew.
        EXPECT_NE(original, copy.at(key));
        EXPECT_TRUE(IsEqual(original, copy.at(key)));
    }
    std::vector<std::shared_ptr<Variant>> original_elements, copied_elements;
    ASSERT_TRUE(source.GetVariantVector("vector", original_elements));
    ASSERT_TRUE(copy.at("vector")->GetVariantVector(copied_elements));
    // Comparing vectors of shared pointers compares addresses, not content, so this passes only if
    // both hold the very same elements. The map comparison below works the same way.
    EXPECT_EQ(original_elements, copied_elements);
    EventData::VariantMap original_entries, copied_entries;
    ASSERT_TRUE(source.GetVariantMap("variantmap", original_entries));
    ASSERT_TRUE(copy.at("variantmap")->GetVariantMap(copied_entries));
    EXPECT_EQ(original_entries, copied_entries);
}

TEST(EventDataTest, CopyIsIndependentAtTheTopAndSharesNestedValues) {
    auto source = FullData();
    auto copy = source->Copy();
    // Read the copy's values directly: AsMapCopy would make new ones again.
    EventData::VariantMap copied;
    // The source is listed here just for its keys. `copied[...]` creates an empty slot that
    // `GetVariant` then fills with the copy's own object.
    for (const auto& entry : source->AsMapCopy()) {
        ASSERT_TRUE(copy->GetVariant(entry.first, copied[entry.first]));
    }
    ExpectFreshTopLevelSharedElements(*source, copied);

    // Replacing one value and adding another are both changes of the top level, which the source
    // must not see.
    copy->PutString("string", "changed").PutInteger("added", 1);
    EXPECT_EQ("text", source->OptString("string", ""));
    EXPECT_FALSE(source->ContainsKey("added"));
}

TEST(EventDataTest, AsMapCopyIsIndependentAtTheTopAndSharesNestedValues) {
    auto source = FullData();
    // The map goes straight to the check, since it already holds the new variants that are to be
    // compared with the source's.
    ExpectFreshTopLevelSharedElements(*source, source->AsMapCopy());
}

TEST(EventDataTest, MapConstructorsShareVariantsOrMakeStrings) {
    auto shared = Variant::FromInteger(5);
    EventData from_variants(EventData::VariantMap{{"n", shared}});
    std::shared_ptr<Variant> out;
    ASSERT_TRUE(from_variants.GetVariant("n", out));
    // The constructor keeps the caller's variant object and makes no new one.
    EXPECT_EQ(shared, out);

    EventData from_strings(std::map<std::string, std::string>{{"digits", "42"}, {"word", "w"}});
    EXPECT_EQ(2u, from_strings.Size());
    // Text that looks like a number stays text: "42" is stored as a string, so the integer read
    // below fails and leaves -1.
    EXPECT_EQ(VariantKind::STRING, from_strings.GetKind("digits").Value());
    int32_t i = -1;
    EXPECT_FALSE(from_strings.GetInteger("digits", i));
    EXPECT_EQ(-1, i);
    EXPECT_EQ("42", from_strings.OptString("digits", ""));
}

TEST(EventDataTest, MissingKeysReportTheirOwnMessages) {
    EventData data;
    // A kind look-up and a typed read share one error code but not the rest: the first has its own
    // message and the place it came from, the second says "key error" with line -1.
    auto kind = data.GetKind("missing");
    ASSERT_TRUE(kind.HasError());
    EXPECT_EQ("event_data.no_such_key", kind.Error().GetCode());
    EXPECT_EQ("The specified key was not found.", kind.Error().GetMessage());
    EXPECT_FALSE(kind.Error().GetDebugInfo().file.empty());
    EXPECT_GT(kind.Error().GetDebugInfo().line_number, 0);

    const struct {
        const char* label;
        // The error is held by value, because the result it is taken from is a temporary that ends
        // with the initializer.
        SdkError error;
    } typed[] = {
        {"GetTypedVector", data.GetTypedVector<TextTag>("missing").Error()},
        {"GetTypedObject", data.GetTypedObject<TextTag>("missing").Error()},
    };
    for (const auto& c : typed) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ("event_data.no_such_key", c.error.GetCode());
        EXPECT_EQ("key error", c.error.GetMessage());
        EXPECT_EQ("", c.error.GetDebugInfo().file);
        EXPECT_EQ(-1, c.error.GetDebugInfo().line_number);
    }
}

TEST(EventDataTest, TypedReadsGoThroughTheDefaultSerializer) {
    EventData data;
    // A mixed vector is allowed in the data itself; the kinds of its elements matter only when a
    // typed read turns them into objects.
    data.PutVariant("things", Variant::FromStringVector({"a", "b"}))
        .PutString("one", "solo")
        .PutVariantVector("mixed", {Variant::FromString("a"), Variant::FromInteger(2)});

    auto things = data.GetTypedVector<TextTag>("things");
    ASSERT_TRUE(things.HasValue());
    ASSERT_EQ(2u, things.Value().size());
    EXPECT_EQ("b", things.Value()[1]->name);
    auto one = data.GetTypedObject<TextTag>("one");
    ASSERT_TRUE(one.HasValue());
    EXPECT_EQ("solo", one.Value()->name);

    const struct {
        const char* label;
        SdkError error;
        const char* code;
        const char* message;
    } failures[] = {
        {"vector of a string", data.GetTypedVector<TextTag>("one").Error(), "variant.not_vector",
         "type conversion error"},
        {"element of another kind", data.GetTypedVector<TextTag>("mixed").Error(), "variant.not_type",
         "type error"},
        {"object of another kind", data.GetTypedObject<TextTag>("things").Error(), "variant.not_type",
         "type error"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.code, c.error.GetCode());
        EXPECT_EQ(c.message, c.error.GetMessage());
    }
}

TEST(EventDataTest, DebugTextIsTheMapAloneWhenPretty) {
    EventData data;
    data.PutString("a", "x").PutInteger("b", 1);
    // The pretty form leaves out the class name and the super part. Entries come in key order as
    // pairs, with strings in quotes and numbers without.
    EXPECT_EQ("[ [ \"a\", \"x\" ], [ \"b\", 1 ] ]", data.ToStringImpl(ToStringOptions::Pretty()));

    EventData empty;
    const ToStringOptions options;
    // The qualified call runs the base version on the same object and not the override. The
    // expected text takes the super part from there, so it does not depend on how the base class
    // words it.
    EXPECT_EQ("{ class: \"EventData\", map: [], super: " + empty.Object::ToStringImpl(options) + "}",
              empty.ToStringImpl(options));
}

TEST(EventDataThreadsTest, PublishedDataIsReadByManyThreadsAtOnce) {
    auto data = FullData();
    // Freezing comes before the threads start, so there is no write they could collide with. They
    // then work through a pointer to const, which leaves them the reading methods.
    data->Freeze();
    std::shared_ptr<const EventData> published = data;
    constexpr int kThreads = 8;
    std::atomic<int> ready{0};
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            // A starting gate: each thread reports in and spins until all 8 have done so, which
            // makes their 200 rounds overlap instead of running one after another.
            ready.fetch_add(1);
            while (ready.load() < kThreads) {
                std::this_thread::yield();
            }
            for (int i = 0; i < 200; ++i) {
                std::shared_ptr<Variant> value;
                // The checks stop at the first one that fails, so a round adds at most one
                // mismatch and the total cannot exceed 8 * 200 = 1600. Copying and printing are
                // included because they walk the whole map.
                if (published->OptString("string", "") != "text" ||
                    published->OptLong("long", 0) != 4294967296 || !published->GetVariant("vector", value) ||
                    published->Copy()->Size() != published->Size() ||
                    StringUtils::ToString(published).empty()) {
                    // Counted in an atomic and checked once at the end, so the worker threads make
                    // no test assertions themselves.
                    mismatches.fetch_add(1);
                }
            }
        });
    }
    // The threads use this function's locals by reference, so they must have ended before the
    // count is read and the locals go away.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, mismatches.load());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

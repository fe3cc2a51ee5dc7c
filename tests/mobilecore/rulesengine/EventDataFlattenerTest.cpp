/*
 * Checks how EventDataFlattener turns nested event data into a single map with dotted keys. The
 * tests fill an EventData, flatten it and look entries up by their joined path. Besides the key
 * format they fix who owns the values: data that can still change is copied when the flattener is
 * made, while frozen data is shared. The last test covers the depth limit and the warning it logs.
 */
#include "mobilecore/rulesengine/EventDataFlattener.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mobilecore/core/EventData.h"
#include "mobilecore/util/Variant.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using VariantMap = EventDataFlattener::VariantMap;

TEST(EventDataFlattenerTest, OpensNestedMapsIntoDottedKeysAndKeepsOtherValuesWhole) {
    auto vector = Variant::FromVariantVector({Variant::FromString("x"), Variant::FromVariantMap({})});
    auto data = std::make_shared<EventData>();
    data->PutVariantMap("a", {{"b", Variant::FromInteger(1)},
                              {"c", Variant::FromVariantMap({{"d", Variant::FromString("s")}})},
                              {"empty", Variant::FromVariantMap({})}});
    data->PutVariant("e", vector);

    VariantMap flattened = EventDataFlattener(data).GetFlattenedDataMap();

    // The three entries are "a.b", "a.c.d" and "e". The empty map under "a" adds no entry, and the
    // vector stays whole although it contains a map.
    ASSERT_EQ(3u, flattened.size());
    int32_t number = 0;
    EXPECT_TRUE(flattened.at("a.b")->GetInteger(number));
    EXPECT_EQ(1, number);
    std::string text;
    EXPECT_TRUE(flattened.at("a.c.d")->GetString(text));
    EXPECT_EQ("s", text);
    EXPECT_TRUE(IsEqual(vector, flattened.at("e")));
}

TEST(EventDataFlattenerTest, NullDataFlattensToNothing) {
    EXPECT_TRUE(EventDataFlattener(nullptr).GetFlattenedDataMap().empty());
}

TEST(EventDataFlattenerTest, KeepsItsOwnCopyOfTheData) {
    auto data = std::make_shared<EventData>();
    data->PutString("k", "before");
    EventDataFlattener flattener(data);
    // Changed after the flattener was made but before it is read, so neither the new value of "k"
    // nor the added key may appear.
    data->PutString("k", "after").PutString("new", "x");

    VariantMap flattened = flattener.GetFlattenedDataMap();
    ASSERT_EQ(1u, flattened.size());
    std::string text;
    flattened.at("k")->GetString(text);
    EXPECT_EQ("before", text);
}

TEST(EventDataFlattenerTest, ReadsFrozenDataInPlace) {
    // An event's data is frozen: its values are flattened as they are, the
    // same objects, with no copy of a long text.
    auto text = Variant::FromString(std::string(100000, 'x'));
    auto data = std::make_shared<EventData>();
    data->PutVariant("k", text);
    data->PutVariantMap("m", {{"n", text}});
    data->Freeze();

    VariantMap flattened = EventDataFlattener(data).GetFlattenedDataMap();
    ASSERT_EQ(2u, flattened.size());
    // Pointers are compared, not texts: an equal copy would fail.
    EXPECT_EQ(text.get(), flattened.at("k").get());
    EXPECT_EQ(text.get(), flattened.at("m.n").get());
}

// Builds {"k": {"k": ... {"leaf": "v"}}} with `levels` maps under the top level.
std::shared_ptr<EventData> Nested(size_t levels) {
    auto value = Variant::FromVariantMap({{"leaf", Variant::FromString("v")}});
    // Starts at 1 because the innermost map already counts as one level; with levels = 3 the
    // leaf's flattened key is "k.k.k.leaf".
    for (size_t i = 1; i < levels; ++i) {
        value = Variant::FromVariantMap({{"k", value}});
    }
    auto data = std::make_shared<EventData>();
    data->PutVariant("k", value);
    // A shallow entry that has to survive when the deep branch is left out.
    data->PutString("top", "t");
    return data;
}

TEST(EventDataFlattenerTest, LeavesOutEntriesNestedBelowTheDepthLimitWithAWarning) {
    Testing::ScopedLogCapture log;

    // The top-level map is level 1, so MAX_DEPTH - 1 nested maps fit.
    VariantMap within = EventDataFlattener(Nested(EventDataFlattener::MAX_DEPTH - 1)).GetFlattenedDataMap();
    EXPECT_EQ(2u, within.size());
    EXPECT_TRUE(log.Lines().empty());

    // One map more than above. With the limit of 256 named in the warning, 255 nested maps end at
    // level 256 and fit, while the leaf's map is now at level 257. Its entry is gone, "top" stays,
    // and the loss is logged once.
    VariantMap beyond = EventDataFlattener(Nested(EventDataFlattener::MAX_DEPTH)).GetFlattenedDataMap();
    ASSERT_EQ(1u, beyond.size());
    EXPECT_EQ(1u, beyond.count("top"));
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_EQ("warning", log.Lines()[0].level);
    EXPECT_EQ("EventDataFlattener", log.Lines()[0].tag);
    EXPECT_EQ("Event data nested deeper than 256 levels was left out", log.Lines()[0].message);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

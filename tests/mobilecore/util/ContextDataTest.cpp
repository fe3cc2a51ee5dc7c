#include "mobilecore/util/ContextData.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

namespace QuorvaneRarodezirMobile {
namespace {

using StringMap = std::map<std::string, std::string>;

// A key of n segments "s0.s1...".
std::string DeepKey(std::size_t n) {
    std::string key;
    for (std::size_t i = 0; i < n; ++i) {
        key += (i == 0 ? "" : ".") + std::string("s") + std::to_string(i);
    }
    return key;
}

TEST(ContextDataTest, CleanKeyKeepsAllowedBytesAndTidiesDots) {
    const struct {
        std::string key;
        std::string cleaned;
    } cases[] = {
            {"", ""},
            {"a..b.", "a.b"},
            {"user id", "userid"},
            {"$%", ""},
            {"!!", ""},
            {"...", ""},
            {".a..b.", "a.b"},
            {"..a", "a"},
            {"a. .b", "a.b"},  // a dot after a dropped byte still joins the run
            {"a.$.b", "a.b"},
            {"caf\xC3\xA9", "caf"},
            {"_Az09.x_", "_Az09.x_"},
            {std::string("a\0b", 3), "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("key: " + c.key);
        EXPECT_EQ(ContextData::CleanKey(c.key), c.cleaned);
    }
}

TEST(ContextDataTest, CharacterMaskAllowsExactlyTheKeyCharacters) {
    for (int b = 0; b < 256; ++b) {
        const bool allowed = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                             (b >= '0' && b <= '9') || b == '_' || b == '.';
        SCOPED_TRACE("byte " + std::to_string(b));
        EXPECT_EQ(CONTEXTDATA_CHARACTER_MASK[static_cast<std::size_t>(b)], allowed ? 1 : 0);
    }
}

TEST(ContextDataTest, CleanDictionaryKeysDropsEmptyKeysAndLastCleanedKeyWins) {
    // "a b" sorts before "ab" (a blank is below "b"), so the value of "ab" wins.
    const StringMap data{{"a b", "first"}, {"ab", "second"}, {"!!", "gone"}, {"x.", "x"}};
    EXPECT_EQ(ContextData::CleanDictionaryKeys(data), (StringMap{{"ab", "second"}, {"x", "x"}}));
}

TEST(ContextDataTest, SplitKeepsOnlyNonEmptyPieces) {
    const struct {
        std::string text;
        char delimiter;
        std::vector<std::string> pieces;
    } cases[] = {
            {"", '&', {}},
            {"&&&", '&', {}},
            {"a", '&', {"a"}},
            {"&&a&&b&", '&', {"a", "b"}},
            {"k==v", '=', {"k", "v"}},
            {"a.b.c", '.', {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text: " + c.text);
        EXPECT_EQ(ContextData::Split(c.text, c.delimiter), c.pieces);
    }
}

TEST(ContextDataTest, FlattenJoinsWithoutSeparators) {
    EXPECT_EQ(ContextData::Flatten({"a.", "b."}, "c"), "a.b.c");
    EXPECT_EQ(ContextData::Flatten({}, "x"), "x");
    EXPECT_EQ(ContextData::Flatten({"a."}, ""), "a.");
}

TEST(ContextDataTest, EncodeWritesLevelsAndLeavesInKeyOrder) {
    const struct {
        const char* name;
        StringMap data;
        std::string text;
    } cases[] = {
            {"empty map", {}, ""},
            {"worked example", {{"a.b", "1"}, {"a.c", "x y"}, {"d", "2"}}, "&a.&b=1&c=x%20y&.a&d=2"},
            {"value and level on one node", {{"a", "1"}, {"a.b", "2"}}, "&a=1&a.&b=2&.a"},
            {"keys cleaning to nothing and empty values", {{"!!", "1"}, {"...", "2"}, {"k", ""}}, ""},
            {"later of two keys cleaning alike", {{"a b", "1"}, {"ab", "2"}}, "&ab=2"},
            {"untidy dots", {{".a..b.", "v"}}, "&a.&b=v&.a"},
            {"reserved bytes in a value", {{"k", "&=."}}, "&k=%26%3D."},
            {"non-ASCII key", {{"caf\xC3\xA9", "\xC3\xA9"}}, "&caf=%C3%A9"},
            {"nested levels", {{"a.b.c", "1"}, {"a.d", "2"}}, "&a.&b.&c=1&.b&d=2&.a"},
            // The leaf is left out, the level that held it still opens and closes.
            {"empty value under a level", {{"a.b", ""}, {"c", "1"}}, "&a.&.a&c=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ContextData::EncodeContextData(c.data), c.text);
    }
}

TEST(ContextDataTest, DecodeReadsLevelsLeavesAndWrapper) {
    const struct {
        std::string text;
        StringMap data;
    } cases[] = {
            {"", {}},
            {"&&&", {}},
            {"&a.&b=1&c=x%20y&.a&d=2", {{"a.b", "1"}, {"a.c", "x y"}, {"d", "2"}}},
            {"&c.&k=v&.c", {{"k", "v"}}},
            {"&c.&k=v", {{"c.k", "v"}}},
            {"&c.&.c", {}},
            {"&.x&k=v", {{"k", "v"}}},
            {"&k==v", {{"k", "v"}}},
            {"&k=v=w", {}},
            {"&k=", {}},
            {"&k", {}},
            {"&k=%26%3D.", {{"k", "&=."}}},
            {"&k=1&k=2", {{"k", "2"}}},
            {"&k=%4", {{"k", "%4"}}},
            {"&a.&b=1", {{"a.b", "1"}}},
            // A closing part pops the innermost level whatever name it carries.
            {"&a.&b.&.x&c=1&.y&d=2", {{"a.c", "1"}, {"d", "2"}}},
            // Keys are taken as they stand, neither cleaned nor decoded.
            {"&a%20b=1&x y=2", {{"a%20b", "1"}, {"x y", "2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text: " + c.text);
        EXPECT_EQ(ContextData::DecodeContextData(c.text), c.data);
    }
}

TEST(ContextDataTest, EncodeValueIntoMapBuildsAndReplacesNodes) {
    std::map<std::string, ContextData> tree;
    ContextData::EncodeValueIntoMap("1", tree, {"a", "b"}, 0);
    ContextData::EncodeValueIntoMap("2", tree, {"a", "b"}, 0);
    ContextData::EncodeValueIntoMap("3", tree, {"x", "a"}, 1);
    ContextData::EncodeValueIntoMap("dropped", tree, {"a"}, 1);
    ContextData::EncodeValueIntoMap("dropped", tree, {"e", "", "f"}, 0);

    ASSERT_EQ(tree.count("a"), 1u);
    EXPECT_EQ(tree["a"].value, "3");
    EXPECT_EQ(tree["a"].children["b"].value, "2");
    // The empty segment stops the walk after the node before it was made; such
    // a node holds nothing and writes nothing.
    EXPECT_TRUE(tree["e"].children.empty());
    EXPECT_TRUE(tree["e"].value.empty());
    EXPECT_EQ(ContextData::SerializeToURLFormat(tree), "&a=3&a.&b=2&.a");
}

TEST(ContextDataTest, NestingIsCappedAtMaxDepth) {
    const std::string deepest = DeepKey(ContextData::MAX_DEPTH);
    const std::string tooDeep = DeepKey(ContextData::MAX_DEPTH + 1);

    const std::string text = ContextData::EncodeContextData({{deepest, "v"}, {"z", "1"}});
    EXPECT_EQ(ContextData::DecodeContextData(text), (StringMap{{deepest, "v"}, {"z", "1"}}));
    EXPECT_EQ(ContextData::EncodeContextData({{tooDeep, "v"}, {"z", "1"}}), "&z=1");

    // Text nested deeper than any encoding loses the leaves below the cap only;
    // the levels still balance, so what follows them is read as usual.
    std::string deepText;
    for (std::size_t i = 0; i < ContextData::MAX_DEPTH; ++i) {
        deepText += "&s.";
    }
    deepText += "&k=v";
    for (std::size_t i = 0; i < ContextData::MAX_DEPTH; ++i) {
        deepText += "&.s";
    }
    deepText += "&y=2";
    EXPECT_EQ(ContextData::DecodeContextData(deepText), (StringMap{{"y", "2"}}));
}

TEST(ContextDataTest, HugeNestingNeitherOverflowsNorExplodes) {
    const std::size_t n = 200000;
    std::string key;
    for (std::size_t i = 0; i < n; ++i) {
        key += "a.";
    }
    key += "a";
    EXPECT_EQ(ContextData::EncodeContextData({{key, "v"}}), "");

    std::map<std::string, ContextData> tree;
    ContextData::EncodeValueIntoMap("v", tree, ContextData::Split(key, '.'), 0);
    EXPECT_TRUE(tree.empty());

    // Every leaf sits under n open levels: without the cap each decoded key
    // would be 2n bytes long.
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text += "&a.";
    }
    for (std::size_t i = 0; i < n; ++i) {
        text += "&k=v";
    }
    EXPECT_TRUE(ContextData::DecodeContextData(text).empty());
}

TEST(ContextDataTest, RandomNestedMapsRoundTrip) {
    // Segments never equal "c" alone: a map whose only top-level level is "c"
    // encodes to text that looks wrapped, and the decoder removes the wrapper.
    const std::string segmentBytes = "abAB09_";
    std::mt19937 random(20261214u);
    auto pick = [&random](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };

    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        StringMap data;
        const std::size_t entries = pick(12);
        for (std::size_t e = 0; e < entries; ++e) {
            std::string key;
            const std::size_t depth = 1 + pick(4);
            for (std::size_t d = 0; d < depth; ++d) {
                if (d > 0) {
                    key += '.';
                }
                const std::size_t length = 1 + pick(2);
                for (std::size_t l = 0; l < length; ++l) {
                    key += segmentBytes[pick(segmentBytes.size())];
                }
            }
            std::string value;
            const std::size_t length = 1 + pick(8);
            for (std::size_t l = 0; l < length; ++l) {
                value += static_cast<char>(pick(256));
            }
            data[key] = value;
        }

        const std::string text = ContextData::EncodeContextData(data);
        SCOPED_TRACE("text: " + text);
        EXPECT_EQ(ContextData::DecodeContextData(text), data);
        // Wrapped as the hits carry it, the same map comes back.
        EXPECT_EQ(ContextData::DecodeContextData("&c." + text + "&.c"), data);
    }
}

// The encoder writes straight from the sorted cleaned keys; its text must be
// the text of the tree of levels that its building blocks make, for keys that
// need cleaning, clean alike, have empty values or segments that prefix others.
TEST(ContextDataTest, EncodingEqualsTheTreeOfLevelsWritten) {
    const std::string keyBytes = "abA0_.. -";
    std::mt19937 random(20261215u);
    auto pick = [&random](std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
    };
    for (int round = 0; round < 500; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        StringMap data;
        const std::size_t entries = pick(14);
        for (std::size_t e = 0; e < entries; ++e) {
            std::string key;
            const std::size_t length = 1 + pick(9);
            for (std::size_t l = 0; l < length; ++l) {
                key += keyBytes[pick(keyBytes.size())];
            }
            data[key] = pick(4) == 0 ? "" : std::string(1 + pick(3), static_cast<char>('a' + pick(26)));
        }
        std::map<std::string, ContextData> tree;
        for (const auto& entry : ContextData::CleanDictionaryKeys(data)) {
            ContextData::EncodeValueIntoMap(entry.second, tree, ContextData::Split(entry.first, '.'), 0);
        }
        EXPECT_EQ(ContextData::EncodeContextData(data), ContextData::SerializeToURLFormat(tree));
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

#include "analytics/AnalyticsHitBody.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "analytics/AnalyticsHitDatabase.h"

namespace QuorvaneRarodezirMobile {
namespace {

using StringMap = std::map<std::string, std::string>;

TEST(AnalyticsHitBodyTest, FindsTheTopLevelContextDataBlockByItsTokens) {
    struct Case {
        std::string body;
        std::string block;  // empty: none
    };
    const std::vector<Case> cases = {
        {"ndh=1&c.&a=1&.c&pageName=x", "&c.&a=1&.c"},
        // Inner levels named "c" (keys "c.x", "a.c.b") stay inside the block.
        {"ndh=1&c.&c.&x=1&.c&a.&c.&b=2&.c&.a&.c&t=0", "&c.&c.&x=1&.c&a.&c.&b=2&.c&.a&.c"},
        // A value that looks like a level is a value.
        {"ndh=1&v=c.&c.&k=.c&.c", "&c.&k=.c&.c"},
        // Only the first top-level block counts.
        {"ndh=1&c.&a=1&.c&c.&b=2&.c", "&c.&a=1&.c"},
        // Empty block.
        {"ndh=1&c.&.c", "&c.&.c"},
        // No block, an unclosed one, one closed under another name, none after "&".
        {"ndh=1&pageName=x", ""},
        {"ndh=1&c.&a=1", ""},
        {"ndh=1&c.&a=1&.d", ""},
        {"c.&a=1&.c", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const auto block = AnalyticsHitBody::FindContextDataBlock(c.body);
        if (c.block.empty()) {
            EXPECT_FALSE(block.has_value());
            continue;
        }
        ASSERT_TRUE(block.has_value());
        EXPECT_EQ(c.body.substr(block->begin, block->end - block->begin), c.block);
        EXPECT_EQ(c.body.substr(block->contents_begin, block->contents_end - block->contents_begin),
                  c.block.substr(3, c.block.size() - 6));
    }
}

TEST(AnalyticsHitBodyTest, ReferrerDataWinsAndTheBlockMovesToTheEnd) {
    struct Case {
        StringMap referrer;
        std::string body;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{{"a.referrer.campaign.name", "spring"}, {"a.referrer.campaign.source", "new"}},
         "ndh=1&c.&a.&referrer.&campaign.&source=old&.campaign&.referrer&.a&c.&x=1&.c&.c&pageName=Home",
         "ndh=1&pageName=Home&c.&a.&referrer.&campaign.&name=spring&source=new&.campaign&.referrer&.a&c.&x=1&.c&.c"},
        // Values are percent-encoded again.
        {{{"r", "a b&c"}}, "ndh=1&c.&k=v%20w&.c", "ndh=1&c.&k=v%20w&r=a%20b%26c&.c"},
        // Unchanged: no block, an empty block, no referrer data, no body.
        {{{"r", "1"}}, "ndh=1&pageName=Home", "ndh=1&pageName=Home"},
        {{{"r", "1"}}, "ndh=1&c.&.c&x=1", "ndh=1&c.&.c&x=1"},
        {{}, "ndh=1&c.&k=v&.c&x=1", "ndh=1&c.&k=v&.c&x=1"},
        {{{"r", "1"}}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(AnalyticsHitDatabase::AppendReferrerData(c.referrer, c.body), c.expected);
    }
}

TEST(AnalyticsHitBodyTest, ReplacesOnlyTheTopLevelValueThatMatchesWhole) {
    struct Case {
        std::string body;
        bool replaced;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"ndh=1&ts=90&pageName=x", true, "ndh=1&ts=101&pageName=x"},
        {"ndh=1&pageName=x&ts=90", true, "ndh=1&pageName=x&ts=101"},
        // A "ts" inside the context data is left alone, the top-level one changes.
        {"ndh=1&c.&ts=90&.c&ts=90", true, "ndh=1&c.&ts=90&.c&ts=101"},
        {"ndh=1&c.&ts=90&.c", false, "ndh=1&c.&ts=90&.c"},
        // A longer number that begins with the old one, or another name ending in "ts".
        {"ndh=1&ts=900", false, "ndh=1&ts=900"},
        {"ndh=1&xts=90", false, "ndh=1&xts=90"},
        // Only after a "&".
        {"ts=90&ndh=1", false, "ts=90&ndh=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        std::string body = c.body;
        EXPECT_EQ(AnalyticsHitBody::ReplaceTopLevelValue(body, "ts", "90", "101"), c.replaced);
        EXPECT_EQ(body, c.expected);
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

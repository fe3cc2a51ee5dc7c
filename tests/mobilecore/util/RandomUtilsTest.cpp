/*
 * Checks that RandomUtil::Rand returns decimal text between 0 and its maximum, both included. As
 * the draws are random, the tests check bounds and form, not particular values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "mobilecore/util/RandomUtils.h"

namespace QuorvaneRarodezirMobile {
namespace {

TEST(RandomUtilsTest, MaximumZeroGivesZero) {
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ("0", RandomUtil::Rand(0));
    }
}

TEST(RandomUtilsTest, DrawsStayWithinTheClosedRange) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string value = RandomUtil::Rand(1);
        ASSERT_TRUE(value == "0" || value == "1") << value;
        seen.insert(value);
    }
    // Both ends are reachable (the chance of missing one in 200 draws is 2^-199).
    EXPECT_EQ(2u, seen.size());

    for (int i = 0; i < 200; ++i) {
        const unsigned long long value = std::stoull(RandomUtil::Rand(7));
        EXPECT_LE(value, 7u);
    }
}

TEST(RandomUtilsTest, WholeRangeGivesDecimalText) {
    const std::string value = RandomUtil::Rand();
    ASSERT_FALSE(value.empty());
    EXPECT_EQ(std::string::npos, value.find_first_not_of("0123456789"));
    // The largest 64-bit unsigned value, 18446744073709551615, has 20 digits.
    EXPECT_LE(value.size(), 20u);
    // std::stoull throws when the number does not fit its type.
    EXPECT_NO_THROW(std::stoull(value));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

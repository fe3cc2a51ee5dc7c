/*
 * Checks the conversion between privacy statuses and their texts in both directions, and the form
 * a status takes in a formatted string. Input that matches nothing becomes the unknown status, or
 * its text.
 */
#include "mobilecore/configuration/MobilePrivacyStatus.h"

#include <gtest/gtest.h>

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {
namespace {

// The last row is eight characters long: the seven letters of "optedin" and a null character. The
// length is given because a string made from the literal alone would end at the null, and the row
// would then equal the first.
TEST(MobilePrivacyStatusTest, TextGivesStatusOnlyForTheExactWords) {
    const struct {
        std::string text;
        MobilePrivacyStatus expected;
    } cases[] = {
            {"optedin", MobilePrivacyStatus::OPT_IN},
            {"optedout", MobilePrivacyStatus::OPT_OUT},
            {"optunknown", MobilePrivacyStatus::UNKNOWN},
            // Letter case, blanks and the empty text are not the words.
            {"OptedIn", MobilePrivacyStatus::UNKNOWN},
            {"optedin ", MobilePrivacyStatus::UNKNOWN},
            {"opted in", MobilePrivacyStatus::UNKNOWN},
            {"", MobilePrivacyStatus::UNKNOWN},
            {std::string("optedin\0", 8), MobilePrivacyStatus::UNKNOWN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("text: \"" + c.text + "\"");
        EXPECT_EQ(StringToMobilePrivacyStatus(c.text), c.expected);
    }
}

TEST(MobilePrivacyStatusTest, StatusGivesItsTextAndAnyOtherNumberUnknown) {
    const struct {
        int32_t value;
        std::string text;
    } cases[] = {
            {0, "optedin"},
            {1, "optedout"},
            {2, "optunknown"},
            {7, "optunknown"},
            {-1, "optunknown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("value: " + std::to_string(c.value));
        // The cast lets the table use numbers outside the named statuses, such as 7 and -1.
        const auto status = static_cast<MobilePrivacyStatus>(c.value);
        EXPECT_EQ(MobilePrivacyStatusToString(status), c.text);
    }
    // The text of an unknown number reads back as unknown.
    EXPECT_EQ(StringToMobilePrivacyStatus(MobilePrivacyStatusToString(static_cast<MobilePrivacyStatus>(7))),
              MobilePrivacyStatus::UNKNOWN);
}

// The quotes belong to the formatted value, not to the pattern. The number 9 takes the same path
// and comes out as the quoted unknown text.
TEST(MobilePrivacyStatusTest, FormattedStatusIsQuoted) {
    EXPECT_EQ(StringUtils::FormatString("status %s", MobilePrivacyStatus::OPT_OUT), "status \"optedout\"");
    EXPECT_EQ(StringUtils::FormatString("%s", MobilePrivacyStatus::OPT_IN), "\"optedin\"");
    EXPECT_EQ(StringUtils::FormatString("%s", static_cast<MobilePrivacyStatus>(9)), "\"optunknown\"");
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

/*
 * Checks conversion between seconds since 1970 and HTTP date text in both directions. The first
 * table formats a number, compares the text and parses it back, while the second feeds Parse
 * variants of the form to fix what it accepts. The last test repeats a format under another C
 * locale.
 */
#include "platform/os/HttpDate.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale>

namespace QuorvaneRarodezirMobile {
namespace {

TEST(HttpDateTest, FormatsAndReadsBackInEnglishAndGmt) {
    // The rows cover a leap day in a century year (2000 divides by 400), a second before 1970, and
    // both ends of the supported range.
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {1445412480, "Wed, 21 Oct 2015 07:28:00 GMT"},
        {951782400, "Tue, 29 Feb 2000 00:00:00 GMT"},
        {-1, "Wed, 31 Dec 1969 23:59:59 GMT"},
        {4102444799, "Thu, 31 Dec 2099 23:59:59 GMT"},
        {HttpDate::MIN_SECONDS, "Mon, 01 Jan 0001 00:00:00 GMT"},
        {HttpDate::MAX_SECONDS, "Fri, 31 Dec 9999 23:59:59 GMT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, HttpDate::Format(c.seconds));
        // Starts at 42, which no row expects, so a Parse that returns true without storing a
        // result is caught.
        int64_t back = 42;
        ASSERT_TRUE(HttpDate::Parse(c.text, back));
        EXPECT_EQ(c.seconds, back);
    }
    // Out-of-range input is clamped to the nearest limit: INT64_MAX gives the same text as
    // MAX_SECONDS.
    EXPECT_EQ("Fri, 31 Dec 9999 23:59:59 GMT", HttpDate::Format(INT64_MAX));
    EXPECT_EQ("Mon, 01 Jan 0001 00:00:00 GMT", HttpDate::Format(INT64_MIN));
}

TEST(HttpDateTest, ReadsOnlyTheHttpForm) {
    const struct {
        const char* text;
        bool ok;
        int64_t seconds;
    } cases[] = {
        {"Wed, 1 Oct 2015 07:28:00 GMT", true, 1443684480},
        {"wed, 21 OCT 2015 07:28:00 GMT", true, 1445412480},
        {"Mon, 21 Oct 2015 07:28:00 GMT", true, 1445412480},  // the day name is not checked
        {"", false, 0},
        {"Wed, 21 Oct 2015 07:28:00", false, 0},
        {"Wed, 21 Oct 2015 07:28:00 UTC", false, 0},
        {"Wed, 21 Oct 2015 07:28:00 GMT ", false, 0},
        {"Wednesday, 21-Oct-15 07:28:00 GMT", false, 0},
        {"Wed Oct 21 07:28:00 2015", false, 0},
        {"Wed, 31 Feb 2015 07:28:00 GMT", false, 0},
        {"Wed, 29 Feb 2015 07:28:00 GMT", false, 0},
        {"Wed, 21 Okt 2015 07:28:00 GMT", false, 0},
        {"Wed, 21 Oct 2015 24:00:00 GMT", false, 0},
        {"Wed, 21 Oct 2015 07:60:00 GMT", false, 0},
        {"Wed, 21 Oct 015 07:28:00 GMT", false, 0},
        {"Wed, 123 Oct 2015 07:28:00 GMT", false, 0},
        {"1445412480", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Rows that must fail expect 0, so a refused text may not leave a partly computed time
        // here.
        int64_t seconds = 0;
        EXPECT_EQ(c.ok, HttpDate::Parse(c.text, seconds));
        EXPECT_EQ(c.seconds, seconds);
    }
}

TEST(HttpDateTest, IgnoresTheProcessLocale) {
    const std::locale saved = std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // may be missing; the check holds either way
    EXPECT_EQ("Wed, 21 Oct 2015 07:28:00 GMT", HttpDate::Format(1445412480));
    // The C locale is process-wide, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, "C");
    std::locale::global(saved);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

/*
 * Checks the text form of dates, the clock readings and the time point conversion of TimeUtils.
 * The fixture makes local time predictable: SetZone writes the TZ variable and Local turns epoch
 * seconds into the broken-down time that the formatter receives. TZ belongs to the whole process,
 * so SetUp remembers the old value and TearDown restores it. Tests that read the real clock
 * bracket the call between two readings instead of expecting a fixed value.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "mobilecore/util/TimeUtils.h"

namespace QuorvaneRarodezirMobile {
namespace {

// Sets the process time zone for one test and puts the old one back.
class TimeUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A null result means TZ was unset, which stays distinct from an empty value: saved_tz_ is
        // then left without a value and TearDown removes the variable. The text is copied because
        // a later setenv may invalidate the pointer.
        const char* old = std::getenv("TZ");
        if (old != nullptr) {
            saved_tz_ = old;
        }
    }

    void TearDown() override {
        if (saved_tz_) {
            setenv("TZ", saved_tz_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        // localtime_r need not look at TZ again by itself, so each change of the variable is
        // followed by tzset.
        tzset();
    }

    static void SetZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

    static std::tm Local(std::time_t seconds) {
        std::tm local{};
        localtime_r(&seconds, &local);
        return local;
    }

private:
    std::optional<std::string> saved_tz_;
};

TEST_F(TimeUtilsTest, FormatsGivenLocalTimeWithZoneOffset) {
    struct Case {
        const char* zone;
        std::time_t seconds;
        const char* expected;
    };
    // POSIX zone strings count west of UTC as positive, hence EST5 gives -0500 and IST-5:30 gives
    // +0530. The first two rows share a zone whose summer time starts on the last Sunday of March:
    // 1 March is still +0100, 1 July is +0200.
    const Case cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1772370309, "2026-03-01T14:05:09+0100"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 1782907200, "2026-07-01T14:00:00+0200"},
        {"UTC0", 1772370309, "2026-03-01T13:05:09+0000"},
        {"EST5", 1772370309, "2026-03-01T08:05:09-0500"},
        {"IST-5:30", 0, "1970-01-01T05:30:00+0530"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        SetZone(c.zone);
        const std::tm local = Local(c.seconds);
        EXPECT_EQ(c.expected, TimeUtils::GetIso8601Date(&local));
    }
}

TEST_F(TimeUtilsTest, FormatsTheCurrentTimeWhenGivenNone) {
    SetZone("UTC0");
    const std::time_t before = std::time(nullptr);
    const std::string now = TimeUtils::GetIso8601Date();
    const std::string again = TimeUtils::GetIso8601Date(nullptr);
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(24u, now.size()) << now;
    // Date, T and time fill 10 + 1 + 8 = 19 characters, so the offset starts at index 19 and the
    // whole text has 24.
    EXPECT_EQ("+0000", now.substr(19));
    EXPECT_EQ('T', now[10]);
    // The text is one of the seconds between the two readings.
    bool matched = false;
    for (std::time_t t = before; t <= after; ++t) {
        const std::tm local = Local(t);
        matched = matched || TimeUtils::GetIso8601Date(&local) == now;
    }
    EXPECT_TRUE(matched) << now;
    EXPECT_EQ(24u, again.size());
}

TEST_F(TimeUtilsTest, FarYearsAreNotCut) {
    std::tm far{};
    // tm_year counts from 1900 and tm_mon from 0. The eight-digit year makes the text 28
    // characters long instead of the usual 24, which a buffer sized for four-digit years would
    // cut.
    far.tm_year = 99999999 - 1900;
    far.tm_mon = 11;
    far.tm_mday = 31;
    far.tm_hour = 23;
    far.tm_min = 59;
    far.tm_sec = 58;
    EXPECT_EQ("99999999-12-31T23:59:58+0000", TimeUtils::GetIso8601Date(&far));
}

TEST_F(TimeUtilsTest, UnixTimeInMillisecondsAndSeconds) {
    // Read at the same instant: the seconds reading around the milliseconds
    // reading did not change.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int64_t seconds_before = TimeUtils::GetUnixTimeInSeconds();
        const int64_t milliseconds = TimeUtils::GetUnixTime();
        const int64_t seconds_after = TimeUtils::GetUnixTimeInSeconds();
        // Equal readings on both sides put the milliseconds reading in the same second, so
        // dividing by 1000 must give that second. If the second changed in between, the loop tries
        // again.
        if (seconds_before == seconds_after) {
            EXPECT_EQ(seconds_before, milliseconds / 1000);
            EXPECT_GT(milliseconds, 1700000000000LL);
            return;
        }
    }
    FAIL() << "the clock never held still for a second";
}

TEST_F(TimeUtilsTest, TimeInMillisecondsTruncatesTowardZero) {
    using std::chrono::microseconds;
    using std::chrono::system_clock;
    EXPECT_EQ(1500, TimeUtils::GetTimeInMilliseconds(system_clock::time_point(microseconds(1500999))));
    // -1500 microseconds are -1.5 ms. Truncation gives -1, while rounding down would give -2.
    EXPECT_EQ(-1, TimeUtils::GetTimeInMilliseconds(system_clock::time_point(microseconds(-1500))));
    EXPECT_EQ(0, TimeUtils::GetTimeInMilliseconds(system_clock::time_point()));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

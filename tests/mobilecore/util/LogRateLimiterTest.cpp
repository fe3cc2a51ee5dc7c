#include "mobilecore/util/LogRateLimiter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using std::chrono::seconds;
using Line = Testing::FakeLoggingService::Line;

// A limiter over a clock that the test moves.
class LogRateLimiterTest : public ::testing::Test {
protected:
    std::chrono::steady_clock::time_point now_{};
    LogRateLimiter limiter_{LogRateLimiter::DEFAULT_PERIOD, [this] { return now_; }};
};

TEST_F(LogRateLimiterTest, ALineIsDueFirstThenOnceAMinuteWhileTheFaultLasts) {
    const struct {
        const char* step;
        seconds advance;  // the clock moves by this first
        const char* key;
        bool ended;       // the fault of `key` ends instead of a line
        bool due;
    } steps[] = {
        // The first line of a key goes out; repeats within a minute do not.
        {"first", seconds(0), "/a", false, true},
        {"at once", seconds(0), "/a", false, false},
        {"59 s on", seconds(59), "/a", false, false},
        // Another key has a minute of its own.
        {"another key", seconds(0), "/b", false, true},
        // A minute after the last line that went out, one more goes out.
        {"60 s on", seconds(1), "/a", false, true},
        {"61 s on", seconds(1), "/a", false, false},
        // The fault ended: the next one goes out at once.
        {"ended", seconds(0), "/a", true, false},
        {"after the end", seconds(1), "/a", false, true},
        {"the other key is still limited", seconds(0), "/b", false, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.step);
        now_ += step.advance;
        if (step.ended) {
            limiter_.Ended(step.key);
            continue;
        }
        EXPECT_EQ(step.due, limiter_.Due(step.key));
    }
}

TEST_F(LogRateLimiterTest, ErrorAndWarningLogTheRepeatsAtTheDebugLevel) {
    const struct {
        const char* level;
        void (LogRateLimiter::*log)(const std::string&, const char*, const char*, const char* const&,
                                    const char* const&);
    } levels[] = {
        {"error", &LogRateLimiter::Error<const char*, const char*>},
        {"warning", &LogRateLimiter::Warning<const char*, const char*>},
    };
    for (const auto& level : levels) {
        SCOPED_TRACE(level.level);
        Testing::ScopedLogCapture log;
        const std::string key = std::string("/cache/") + level.level;
        for (int i = 0; i < 3; ++i) {
            (limiter_.*level.log)(key, "Tag", "<%s> failed: %s", "file", "reason");
        }
        now_ += LogRateLimiter::DEFAULT_PERIOD;
        (limiter_.*level.log)(key, "Tag", "<%s> failed: %s", "file", "reason");
        const Line due{level.level, "Tag", "<file> failed: reason"};
        const Line debug{"debug", "Tag", "<file> failed: reason"};
        EXPECT_EQ((std::vector<Line>{due, debug, debug, due}), log.Lines());
    }
}

// Callers may pass keys of any length and number: the limiter keeps no key's
// text, forgets the keys whose minute is over, and remembers at most MAX_KEYS;
// a new key past that counts as a repeat.
TEST_F(LogRateLimiterTest, TheKeysRememberedAreBoundedWhateverTheCallersPass) {
    const auto key = [](size_t i) { return std::to_string(i) + std::string(1000, 'k'); };
    for (size_t i = 0; i < LogRateLimiter::MAX_KEYS; ++i) {
        ASSERT_TRUE(limiter_.Due(key(i))) << i;
    }
    now_ += seconds(30);
    EXPECT_FALSE(limiter_.Due(key(LogRateLimiter::MAX_KEYS)));
    EXPECT_FALSE(limiter_.Due(key(0)));
    EXPECT_EQ(LogRateLimiter::MAX_KEYS, limiter_.KeyCount());

    // A minute on, the old keys are forgotten as new ones come.
    now_ += seconds(30);
    EXPECT_TRUE(limiter_.Due(key(LogRateLimiter::MAX_KEYS)));
    EXPECT_EQ(1u, limiter_.KeyCount());
    EXPECT_TRUE(limiter_.Due(key(1)));
    EXPECT_EQ(2u, limiter_.KeyCount());

    // Expired keys go once a minute even while the limiter is far from full.
    now_ += seconds(61);
    EXPECT_TRUE(limiter_.Due(key(2)));
    EXPECT_EQ(1u, limiter_.KeyCount());
}

// Lines that event data repeats under any number of ids are counted by their
// kind: a few at the warning level each minute, the rest debug lines, and the
// first line of a later minute comes after one that counts those, even when
// that minute comes long after (the count waits for it).
TEST_F(LogRateLimiterTest, LinesOfAKindComeAFewTimesAMinuteThenAsACountWhateverTheirIds) {
    Testing::ScopedLogCapture log(LoggingMode::DEBUG_LOG);
    const auto failed = [this](int id) {
        limiter_.WarningOfKind("Requests that failed", "Tag", "Request %s failed", std::to_string(id));
    };
    const auto line = [](const char* level, int id) {
        return Line{level, "Tag", "Request " + std::to_string(id) + " failed"};
    };
    for (int id = 0; id < 1600; ++id) {
        failed(id);
    }
    limiter_.WarningOfKind("Other requests", "Tag", "Another line");
    std::vector<Line> lines = log.Lines();
    ASSERT_EQ(1601u, lines.size());
    EXPECT_EQ((std::vector<Line>{line("warning", 0), line("warning", 1), line("warning", 2), line("debug", 3)}),
              std::vector<Line>(lines.begin(), lines.begin() + 4));
    EXPECT_EQ(line("debug", 1599), lines[1599]);
    EXPECT_EQ((Line{"warning", "Tag", "Another line"}), lines[1600]);
    EXPECT_EQ(2u, limiter_.KeyCount());

    // Ten minutes on, with the other kind's key dropped meanwhile, the count
    // still comes with the kind's next line.
    log.Service().Clear();
    now_ += seconds(600);
    EXPECT_TRUE(limiter_.Due("/a"));
    EXPECT_EQ(2u, limiter_.KeyCount());
    failed(1600);
    failed(1601);
    EXPECT_EQ((std::vector<Line>{{"warning", "Tag", "Requests that failed: 1597 more in that minute, as debug lines"},
                                 line("warning", 1600), line("warning", 1601)}),
              log.Lines());

    // A minute without debug lines ends without a count.
    log.Service().Clear();
    now_ += seconds(60);
    failed(1602);
    EXPECT_EQ((std::vector<Line>{line("warning", 1602)}), log.Lines());
}

// The count of a kind need not wait for the kind's next line: WriteCountsDue
// writes each count whose minute is over, WriteAllCounts every count at
// once; each count once, those of a minute without debug lines never.
TEST_F(LogRateLimiterTest, CountsAreWrittenOnceTheirMinuteIsOverOrAllAtOnce) {
    Testing::ScopedLogCapture log(LoggingMode::DEBUG_LOG);
    const auto lines_of_kind = [this](const std::string& kind, int count) {
        for (int i = 0; i < count; ++i) {
            limiter_.WarningOfKind(kind, "Tag", "Line %s", std::to_string(i));
        }
    };
    lines_of_kind("Counted", 5);
    now_ += seconds(30);
    lines_of_kind("Later", 4);
    lines_of_kind("Never past three", 3);
    const auto counts = [&log] {
        std::vector<std::string> written;
        for (const Line& line : log.Lines()) {
            if (line.message.find("more in that minute") != std::string::npos) {
                written.push_back(line.level + ": " + line.message);
            }
        }
        log.Service().Clear();
        return written;
    };
    counts();
    limiter_.WriteCountsDue();
    EXPECT_TRUE(counts().empty());
    now_ += seconds(30);
    limiter_.WriteCountsDue();
    EXPECT_EQ(std::vector<std::string>{"warning: Counted: 2 more in that minute, as debug lines"}, counts());
    limiter_.WriteCountsDue();
    lines_of_kind("Counted", 1);
    EXPECT_TRUE(counts().empty());
    limiter_.WriteAllCounts();
    EXPECT_EQ(std::vector<std::string>{"warning: Later: 1 more in that minute, as debug lines"}, counts());
    now_ += seconds(60);
    limiter_.WriteCountsDue();
    limiter_.WriteAllCounts();
    EXPECT_TRUE(counts().empty());
}

// While a line's level is off the limiter is not asked: nothing is counted, so
// the line goes out as soon as its level is on again.
TEST_F(LogRateLimiterTest, ALineWhoseLevelIsOffCountsNothing) {
    Testing::ScopedLogCapture log(LoggingMode::ERROR_LOG);
    for (int i = 0; i < 3; ++i) {
        limiter_.Warning("/a", "Tag", "<%s> failed", "file");
    }
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(0u, limiter_.KeyCount());
    Log::SetLogLevel(LoggingMode::WARNING_LOG);
    limiter_.Warning("/a", "Tag", "<%s> failed", "file");
    EXPECT_EQ((std::vector<Line>{{"warning", "Tag", "<file> failed"}}), log.Lines());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

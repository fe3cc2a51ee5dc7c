/*
 * Checks how RepeatedLogLine keeps a repeated message short: the first three lines go out at their
 * own level, later ones as debug lines, and a count of the later ones follows when the object is
 * destroyed. The tests therefore close the object's scope before they read the captured log. A
 * Source that lives on the thread adds its name to the lines.
 */
#include "mobilecore/util/RepeatedLogLine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Line = Testing::FakeLoggingService::Line;

// An argument that counts how often it is rendered.
struct Rendered {
    // Points to the test's own counter, so copies of the argument made on the way still count in
    // one place.
    int* renderings;
};

void ToStringImpl(std::ostream& out, const Rendered& rendered, const ToStringOptions&) {
    ++*rendered.renderings;
    out << "item";
}

TEST(RepeatedLogLineTest, AFewLinesGoOutAtTheirLevelThenDebugLinesAndOneCountOfThem) {
    // With five lines, three go out and the count says 5 - 3 = 2. At the warning level the two
    // debug lines are filtered before formatting, which leaves 3 renderings; at the debug level
    // they are written too, which makes 5. The count itself does not render the argument.
    const struct {
        const char* label;
        LoggingMode own;
        LoggingMode log_level;
        int lines;
        std::vector<Line> expected;
        int renderings;  // of the argument
    } cases[] = {
        {"errors, at the warning level", LoggingMode::ERROR_LOG, LoggingMode::WARNING_LOG, 5,
         {{"error", "T", "bad item 0"},
          {"error", "T", "bad item 1"},
          {"error", "T", "bad item 2"},
          {"error", "T", "2 more bad items"}},
         3},
        {"warnings, at the debug level: every line", LoggingMode::WARNING_LOG, LoggingMode::DEBUG_LOG,
         5,
         {{"warning", "T", "bad item 0"},
          {"warning", "T", "bad item 1"},
          {"warning", "T", "bad item 2"},
          {"debug", "T", "bad item 3"},
          {"debug", "T", "bad item 4"},
          {"warning", "T", "2 more bad items"}},
         5},
        {"no more than the few: no count", LoggingMode::ERROR_LOG, LoggingMode::WARNING_LOG, 3,
         {{"error", "T", "bad item 0"}, {"error", "T", "bad item 1"}, {"error", "T", "bad item 2"}},
         3},
        {"warnings below their level: nothing, nothing rendered", LoggingMode::WARNING_LOG,
         LoggingMode::ERROR_LOG, 5, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Testing::ScopedLogCapture log(c.log_level);
        int renderings = 0;
        {
            // Lives in a block of its own because its destructor writes the count, which has to be
            // in the log before the comparison below.
            RepeatedLogLine line(c.own, "T", "%d more bad items");
            for (int i = 0; i < c.lines; ++i) {
                line.Write("bad %s %d", Rendered{&renderings}, i);
            }
        }
        EXPECT_EQ(c.expected, log.Lines());
        EXPECT_EQ(c.renderings, renderings);
    }
}

// The lines of a RepeatedLogLine made while a Source lives on its thread,
// its count included, end with that source (the innermost); one made outside
// every Source names none, also while one lives.
TEST(RepeatedLogLineTest, TheLinesNameTheSourceThatLivedWhenTheyWereMade) {
    Testing::ScopedLogCapture log(LoggingMode::WARNING_LOG);
    {
        // Made before any Source exists. Its line is written while outer lives and still carries
        // no name, so the source is settled at construction and not at the time of writing.
        RepeatedLogLine unnamed(LoggingMode::ERROR_LOG, "T", "%d more");
        const RepeatedLogLine::Source outer("rules bundle https://a/r.zip");
        {
            const RepeatedLogLine::Source inner("rules bundle https://b/r.zip");
            RepeatedLogLine named(LoggingMode::ERROR_LOG, "T", "%d more");
            // Four lines are one more than the three that go out, so the count "1 more" appears
            // and shows that it carries the source too.
            for (int i = 0; i < 4; ++i) {
                named.Write("bad %d", i);
            }
        }
        // The inner source ended with its block, so outer applies again.
        RepeatedLogLine outer_named(LoggingMode::WARNING_LOG, "T", "%d more");
        outer_named.Write("warned");
        unnamed.Write("plain");
    }
    EXPECT_EQ((std::vector<Line>{{"error", "T", "bad 0 (rules bundle https://b/r.zip)"},
                                 {"error", "T", "bad 1 (rules bundle https://b/r.zip)"},
                                 {"error", "T", "bad 2 (rules bundle https://b/r.zip)"},
                                 {"error", "T", "1 more (rules bundle https://b/r.zip)"},
                                 {"warning", "T", "warned (rules bundle https://a/r.zip)"},
                                 {"error", "T", "plain"}}),
              log.Lines());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

/*
 * Captures standard error while messages are logged and compares the text with the expected device
 * log line. A line is checked in two parts: the prefix with time, program and process changes from
 * run to run and is matched by shape, while the rest from "[QMKIT " on is compared exactly. One
 * test calls the service directly and the other goes through the process-wide Log, whose service
 * and level it sets and then puts back.
 */
#include "platform/services/logging/NativeLoggingService.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "mobilecore/util/Log.h"
#include "platform/services/logging/StderrCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

// Whether `line` starts with "YYYY-MM-DD HH:MM:SS.mmm <program>[<pid>] ".
bool HasDeviceLogPrefix(const std::string& line) {
    // In this pattern "d" stands for one digit and each other character for itself. A position
    // fails if a digit is missing, if a digit stands where there should be none, or if a separator
    // differs.
    const std::string shape = "dddd-dd-dd dd:dd:dd.ddd ";
    if (line.size() < shape.size()) {
        return false;
    }
    for (size_t i = 0; i < shape.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
        if ((shape[i] == 'd') != digit || (shape[i] != 'd' && line[i] != shape[i])) {
            return false;
        }
    }
    const std::string program = std::string(program_invocation_short_name) + "[" + std::to_string(getpid()) + "] ";
    // A line that ends too early compares as different, so no further length check is needed.
    return line.compare(shape.size(), program.size(), program) == 0;
}

std::string Body(const std::string& line) {
    const size_t start = line.find("[QMKIT ");
    // Without the marker the whole line is returned, so a failed comparison shows what was really
    // written.
    return start == std::string::npos ? line : line.substr(start);
}

TEST(NativeLoggingServiceTest, WritesOneLinePerMessageInTheDeviceLogFormat) {
    struct Case {
        const char* name;
        // A pointer to a member function lets one table drive the three level methods through the
        // interface.
        void (LoggingServiceInterface::*write)(const std::string&, const std::string&) const;
        std::string tag;
        std::string message;
        std::string expected;
    };
    const Case cases[] = {
        {"warning", &LoggingServiceInterface::Warning, "Analytics", "Done", "[QMKIT WARNING <Analytics>]: Done\n"},
        {"debug", &LoggingServiceInterface::Debug, "Hub", "event 3", "[QMKIT DEBUG <Hub>]: event 3\n"},
        {"error", &LoggingServiceInterface::Error, "Db", "failed", "[QMKIT ERROR <Db>]: failed\n"},
        // Text that becomes no platform string shows as "(null)".
        {"empty tag", &LoggingServiceInterface::Debug, "", "message", "[QMKIT DEBUG <(null)>]: message\n"},
        {"empty message", &LoggingServiceInterface::Debug, "Tag", "", "[QMKIT DEBUG <Tag>]: (null)\n"},
        {"not UTF-8", &LoggingServiceInterface::Error, "Tag", "\xC3\x28", "[QMKIT ERROR <Tag>]: (null)\n"},
        {"cut at NUL", &LoggingServiceInterface::Warning, "Tag", std::string("ab\0cd", 5),
         "[QMKIT WARNING <Tag>]: ab\n"},
    };
    const auto service = CreateNativeLoggingService();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Testing::StderrCapture capture;
        ((*service).*(c.write))(c.tag, c.message);
        // Stop joins the reader thread, so the text is complete here, and standard error is back
        // before a check fails.
        const std::string written = capture.Stop();
        EXPECT_TRUE(HasDeviceLogPrefix(written)) << written;
        // The expected text includes the line end, so a second line or a missing newline would
        // fail too.
        EXPECT_EQ(c.expected, Body(written));
    }
}

TEST(NativeLoggingServiceTest, VerboseMessagesReachTheDeviceLogAsDebugLines) {
    Log::SetLoggingService(CreateNativeLoggingService());
    Log::SetLogLevel(LoggingMode::VERBOSE_LOG);
    Testing::StderrCapture capture;
    Log::Trace("Rules", "loaded %d rules", 3);
    const std::string written = capture.Stop();
    // Log keeps its service and level for the whole process, so both are reset before the check,
    // and later tests do not inherit verbose output.
    Log::SetLoggingService(nullptr);
    Log::SetLogLevel(LoggingMode::WARNING_LOG);
    EXPECT_EQ("[QMKIT DEBUG <Rules>]: loaded 3 rules\n", Body(written));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

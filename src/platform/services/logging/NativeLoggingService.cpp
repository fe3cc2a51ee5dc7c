/*
 * Formats log messages as single lines and writes them to standard error. Debug, Warning and Error
 * differ only in the level word they give to FormatLine, which joins the time and process prefix,
 * the tag and the message; WriteWhole then sends the finished line. WriteDeviceLog takes the same
 * path without level and tag. Exceptions stop in these four methods, so a failed log line does not
 * disturb the caller.
 */
#include "platform/services/logging/NativeLoggingService.h"

#include "platform/os/ValueConversions.h"

#include <errno.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <ctime>


namespace QuorvaneRarodezirMobile {

namespace NativeLoggingServiceDetail {

// "2026-12-14 22:40:01.123 program[4242] ", like the platform log's own prefix.
std::string LinePrefix() {
    struct timeval now {};
    gettimeofday(&now, nullptr);
    struct tm local {};
    const time_t seconds = now.tv_sec;
    // localtime_r fills the caller's own struct; plain localtime shares a static one, which
    // threads logging at once would overwrite.
    localtime_r(&seconds, &local);
    char buffer[96];
    const size_t length = strftime(buffer, sizeof(buffer), "%Y-%m-%d %H:%M:%S", &local);
    char rest[64];
    // Microseconds are cut, not rounded, to milliseconds and padded to three digits: 7900 gives 7
    // and prints as ".007 ".
    std::snprintf(rest, sizeof(rest), ".%03ld ", static_cast<long>(now.tv_usec / 1000));
    // Takes the length from strftime, which is 0 when the text does not fit; the buffer's content
    // is then undefined and must not be read.
    std::string prefix(buffer, length);
    prefix += rest;
    prefix += program_invocation_short_name;
    prefix += '[';
    prefix += std::to_string(static_cast<long>(getpid()));
    prefix += "] ";
    return prefix;
}

// What the platform log shows for a value: its platform string, or "(null)"
// for text that becomes none (empty, or not UTF-8).
std::string Printable(const std::string& text) {
    const PlatformValue value = ToNSString(text);
    return value.IsNothing() ? std::string("(null)") : value.TextBytes();
}

// write may accept only part of the line: if 60 of 100 bytes go out, data advances by 60 and the
// loop sends the other 40. An interrupted call is repeated from the same position.
void WriteWhole(const std::string& line) {
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;  // nowhere to report a failed log write
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
}

}  // namespace NativeLoggingServiceDetail

// Level "DEBUG", tag "Net" and message "up" give the prefix followed by "[QMKIT DEBUG <Net>]: up".
// The line break is part of the string, so it goes out with the text.
std::string NativeLoggingService::FormatLine(const char* level, const std::string& tag, const std::string& message) {
    using namespace NativeLoggingServiceDetail;
    std::string line = LinePrefix();
    line += "[QMKIT ";
    line += level;
    line += " <";
    line += Printable(tag);
    line += ">]: ";
    line += Printable(message);
    line += '\n';
    return line;
}

void NativeLoggingService::Debug(const std::string& tag, const std::string& message) const {
    try {
        NativeLoggingServiceDetail::WriteWhole(FormatLine("DEBUG", tag, message));
    } catch (...) {
        // Out of memory while building the line: the message is dropped.
    }
}

void NativeLoggingService::Warning(const std::string& tag, const std::string& message) const {
    try {
        NativeLoggingServiceDetail::WriteWhole(FormatLine("WARNING", tag, message));
    } catch (...) {
    }
}

void NativeLoggingService::Error(const std::string& tag, const std::string& message) const {
    try {
        NativeLoggingServiceDetail::WriteWhole(FormatLine("ERROR", tag, message));
    } catch (...) {
    }
}

// The message follows the prefix directly, as in "program[4242] up".
void NativeLoggingService::WriteDeviceLog(const std::string& message) {
    try {
        NativeLoggingServiceDetail::WriteWhole(NativeLoggingServiceDetail::LinePrefix() +
                                               NativeLoggingServiceDetail::Printable(message) + "\n");
    } catch (...) {
    }
}

std::shared_ptr<LoggingServiceInterface> CreateNativeLoggingService() {
    return std::make_shared<NativeLoggingService>();
}

}  // namespace QuorvaneRarodezirMobile

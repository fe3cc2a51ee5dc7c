/*
 * Reads the system clock as whole milliseconds or seconds since the epoch and formats local time
 * as ISO 8601 text, where a null time stands for now.
 */
#include "mobilecore/util/TimeUtils.h"

#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {

int64_t TimeUtils::GetUnixTime() {
    return GetTimeInMilliseconds(std::chrono::system_clock::now());
}

int64_t TimeUtils::GetUnixTimeInSeconds() {
    // The cast drops the fraction: 1999 ms after the epoch gives 1.
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int64_t TimeUtils::GetTimeInMilliseconds(const std::chrono::system_clock::time_point& time_point) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time_point.time_since_epoch()).count();
}

std::string TimeUtils::GetIso8601Date() {
    return GetIso8601Date(nullptr);
}

std::string TimeUtils::GetIso8601Date(const std::tm* time) {
    std::tm now{};
    if (time == nullptr) {
        const std::time_t seconds = std::time(nullptr);
        // Fills this call's own now, not the static buffer that localtime shares, so concurrent
        // calls cannot overwrite each other's fields.
        if (localtime_r(&seconds, &now) == nullptr) {
            QRM_THROW("std.runtime_error.overflow_error",
                      "localtime returned NULL, probably argument is too large.");
        }
        time = &now;
    }
    // Room for any year an int can hold: "-2147481748-12-31T23:59:59+1400" is
    // 31 bytes, so the text is never cut.
    char buffer[64];
    const size_t length = std::strftime(buffer, sizeof(buffer), "%FT%T%z", time);
    // A result of 0 leaves the buffer's contents unspecified, so they must not be read; otherwise
    // length excludes the final null.
    if (length == 0) {
        QRM_THROW("std.runtime_error.overflow_error", "strftime could not format the date.");
    }
    return std::string(buffer, length);
}

}  // namespace QuorvaneRarodezirMobile

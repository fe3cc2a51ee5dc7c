// Time stamps and the ISO 8601 date text. Static and stateless; any thread may
// call it. Time stamps are wall-clock (system clock) times.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>

namespace QuorvaneRarodezirMobile {

class TimeUtils {
public:
    TimeUtils() = delete;

    // Milliseconds since the Unix epoch, now.
    static int64_t GetUnixTime();

    // Whole seconds since the Unix epoch, now (truncated).
    static int64_t GetUnixTimeInSeconds();

    // Milliseconds since the Unix epoch of `time_point`, truncated toward zero.
    static int64_t GetTimeInMilliseconds(const std::chrono::system_clock::time_point& time_point);

    // The current local time as "YYYY-MM-DDThh:mm:ss+hhmm".
    // Throws SdkError "std.runtime_error.overflow_error" when the current time
    // cannot be converted to local time.
    static std::string GetIso8601Date();

    // `time` (a local broken-down time) in the same form; null means now, as
    // above.
    static std::string GetIso8601Date(const std::tm* time);
};

}  // namespace QuorvaneRarodezirMobile

// HttpDate: the HTTP date form of the download cache, "Wed, 21 Oct 2015 07:28:00
// GMT": English day and month names, always GMT. Written and read by hand, never
// through the process locale, so a German or Turkish locale changes nothing.
//
// Stateless: any thread may call it at any time.
#pragma once

#include <cstdint>
#include <string>

namespace QuorvaneRarodezirMobile {

class HttpDate {
public:
    // Earliest and latest instants the form can carry (years 1 and 9999).
    static constexpr int64_t MIN_SECONDS = -62135596800;
    static constexpr int64_t MAX_SECONDS = 253402300799;

    // The date text of `seconds` since the Unix epoch, clamped to
    // [MIN_SECONDS, MAX_SECONDS].
    static std::string Format(int64_t seconds);

    // Reads the form Format writes (the day of the month may have one digit;
    // day and month names in any case; the day name is not checked against
    // the date). False, leaving `seconds` alone, for anything else, an
    // impossible date included.
    static bool Parse(const std::string& text, int64_t& seconds);
};

}  // namespace QuorvaneRarodezirMobile

// MobilePrivacyStatus: the user's privacy choice, which every sender of the kit
// obeys (opted in sends, opted out stops and deletes stored hits, unknown holds
// them), and its conversions to and from the text that the configuration
// carries under "global.privacy".
//
// Plain values and pure functions: any thread may call them.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

// The application-facing enumeration uses the same three numbers.
enum class MobilePrivacyStatus : int32_t {
    OPT_IN = 0,   // "optedin"
    OPT_OUT = 1,  // "optedout"
    UNKNOWN = 2,  // "optunknown"
};

// OPT_IN for exactly "optedin", OPT_OUT for exactly "optedout" (byte for byte,
// case-sensitive), UNKNOWN for every other text, the empty text included.
// Never raises.
MobilePrivacyStatus StringToMobilePrivacyStatus(const std::string& text);

// "optedin" for 0, "optedout" for 1, "optunknown" for 2 and any other number.
std::string MobilePrivacyStatusToString(MobilePrivacyStatus status);

// Writes the status's text quoted, whatever the options say, so that a status
// prints like a string in log lines.
void ToStringImpl(std::ostream& out, MobilePrivacyStatus status, const ToStringOptions& options);

}  // namespace QuorvaneRarodezirMobile

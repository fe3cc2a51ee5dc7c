/*
 * Converts the privacy status to and from its configuration text through one set of three
 * constants, so what one direction writes the other reads back.
 */
#include "mobilecore/configuration/MobilePrivacyStatus.h"

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

namespace MobilePrivacyStatusText {

const char* const OPTED_IN = "optedin";
const char* const OPTED_OUT = "optedout";
const char* const OPT_UNKNOWN = "optunknown";

}  // namespace MobilePrivacyStatusText

MobilePrivacyStatus StringToMobilePrivacyStatus(const std::string& text) {
    if (text == MobilePrivacyStatusText::OPTED_IN) {
        return MobilePrivacyStatus::OPT_IN;
    }
    if (text == MobilePrivacyStatusText::OPTED_OUT) {
        return MobilePrivacyStatus::OPT_OUT;
    }
    return MobilePrivacyStatus::UNKNOWN;
}

std::string MobilePrivacyStatusToString(MobilePrivacyStatus status) {
    // Switches on the number, so a value cast from outside the enumeration is handled too: 7
    // reaches the default branch and gives "optunknown", just as 2 does.
    switch (static_cast<int32_t>(status)) {
        case 0:
            return MobilePrivacyStatusText::OPTED_IN;
        case 1:
            return MobilePrivacyStatusText::OPTED_OUT;
        default:
            return MobilePrivacyStatusText::OPT_UNKNOWN;
    }
}

void ToStringImpl(std::ostream& out, MobilePrivacyStatus status, const ToStringOptions&) {
    out << StringUtils::Quotify(MobilePrivacyStatusToString(status));
}

}  // namespace QuorvaneRarodezirMobile

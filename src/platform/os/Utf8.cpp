/*
 * Validates text in one forward pass without decoding code points: each lead byte fixes the
 * sequence length and the range of the byte after it, and any further bytes need only lie in 80 to
 * BF. The first violation ends the scan. A NUL byte passes as plain ASCII.
 */
#include "platform/os/Utf8.h"

#include <cstddef>
#include <cstdint>

namespace QuorvaneRarodezirMobile {

bool IsValidUtf8(const std::string& text) {
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const auto lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        // The bounds of the first continuation byte rule out overlong forms,
        // surrogates (ED A0..BF) and code points above U+10FFFF (F4 90..).
        uint8_t low = 0x80;
        uint8_t high = 0xBF;
        // C0 and C1 could only start overlong forms of ASCII, so they fall through to the refusal
        // below, as do stray continuation bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) {
                low = 0xA0;
            } else if (lead == 0xED) {
                high = 0x9F;
            }
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) {
                low = 0x90;
            } else if (lead == 0xF4) {
                high = 0x8F;
            }
        } else {
            return false;
        }
        // Must precede the reads below: a text ending in E2 82 has 2 bytes left of 3.
        if (size - i < length) {
            return false;
        }
        const auto first = static_cast<uint8_t>(text[i + 1]);
        if (first < low || first > high) {
            return false;
        }
        for (size_t k = 2; k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if (next < 0x80 || next > 0xBF) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

}  // namespace QuorvaneRarodezirMobile

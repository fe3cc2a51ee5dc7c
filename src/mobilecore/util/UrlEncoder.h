// Percent-encoding of URL parts: every byte but the unreserved ones (A-Z, a-z,
// 0-9, "-", ".", "_", "~") is written as "%" and two upper-case hexadecimal
// digits. Static and stateless; any thread may call it.
#pragma once

#include <cstddef>
#include <string>

namespace QuorvaneRarodezirMobile {

class UrlEncoder {
public:
    UrlEncoder() = delete;

    // The text with every reserved byte percent-encoded. Never fails.
    static std::string Encode(const std::string& text);
    // The length of Encode(text), worked out without building it.
    static size_t EncodedSize(const std::string& text);
    // Appends Encode(text) to `out`, without a copy between.
    static void AppendEncoded(const std::string& text, std::string& out);

    // Turns every "%" followed by two hexadecimal digits into the byte they
    // denote; anything else, "+" and invalid or cut escapes included, is kept
    // as it stands. Never fails.
    static std::string Decode(const std::string& text);
};

}  // namespace QuorvaneRarodezirMobile

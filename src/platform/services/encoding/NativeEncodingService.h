// Strict Base64 decoding to text, over OpenSSL. Stateless: the platform
// services container owns one and any thread may call it at any time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/platformShim/EncodingServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class NativeEncodingService : public Object, public virtual EncodingServiceInterface {
public:
    // The decoded bytes when they are valid UTF-8; empty text for empty input,
    // input that is not strict standard Base64 (only the alphabet, a length
    // that is a multiple of 4, at most two "=" and only at the end; no white
    // space or line breaks), or bytes that are not UTF-8.
    std::string Base64Decode(const std::string& text) const override;

    // Whether `c` is one of the 64 letters of standard Base64 ("=" is not).
    static bool IsBase64AlphabetChar(char c);

    // Whether `text` is strict standard Base64 as above (the empty text is).
    static bool IsStrictBase64(const std::string& text);

    // The bytes of Base64 `text` whose length is a multiple of 4, without the
    // padding; empty for any other length or text OpenSSL refuses. OpenSSL
    // skips white space and stops at other characters, so callers check or
    // strip the text first.
    static std::vector<uint8_t> DecodeBase64Block(const std::string& text);
};

std::shared_ptr<EncodingServiceInterface> CreateNativeEncodingService();

}  // namespace QuorvaneRarodezirMobile

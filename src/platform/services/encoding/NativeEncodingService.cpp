/*
 * Turns Base64 text into UTF-8 text in three steps: a strict check of the form, the decoding by
 * OpenSSL, and a check of the decoded bytes. Base64Decode runs them in this order and answers with
 * empty text as soon as one of them fails.
 */
#include "platform/services/encoding/NativeEncodingService.h"

#include <openssl/evp.h>

#include <vector>

#include "platform/os/Utf8.h"

namespace QuorvaneRarodezirMobile {

bool NativeEncodingService::IsBase64AlphabetChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool NativeEncodingService::IsStrictBase64(const std::string& text) {
    if (text.size() % 4 != 0) {
        return false;
    }
    // Counts at most two "=" from the end. In "====" the two left over reach the loop below and
    // fail the alphabet check.
    size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') {
        ++padding;
    }
    for (size_t i = 0; i + padding < text.size(); ++i) {
        if (!IsBase64AlphabetChar(text[i])) {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> NativeEncodingService::DecodeBase64Block(const std::string& text) {
    if (text.size() % 4 != 0) {
        return {};
    }
    // Four characters stand for three bytes, and OpenSSL writes all three even for a padded group,
    // so the buffer needs the full size until the padding is taken off.
    std::vector<uint8_t> bytes(text.size() / 4 * 3);
    const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded < 0) {
        return {};
    }
    // EVP_DecodeBlock counts the padding as zero bytes.
    size_t size = static_cast<size_t>(decoded);
    // "TWE=" decodes to 3 bytes, and its one "=" brings the size down to 2, the text "Ma".
    for (size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) {
        --size;
    }
    bytes.resize(size);
    return bytes;
}

std::string NativeEncodingService::Base64Decode(const std::string& text) const {
    // OpenSSL's decoder skips white space and stops at other characters
    // without failing, so the input is checked first.
    if (text.empty() || !IsStrictBase64(text)) {
        return std::string();
    }
    const std::vector<uint8_t> bytes = DecodeBase64Block(text);
    std::string result(bytes.begin(), bytes.end());
    return IsValidUtf8(result) ? result : std::string();
}

std::shared_ptr<EncodingServiceInterface> CreateNativeEncodingService() {
    return std::make_shared<NativeEncodingService>();
}

}  // namespace QuorvaneRarodezirMobile

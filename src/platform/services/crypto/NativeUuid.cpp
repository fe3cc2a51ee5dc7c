#include "platform/services/crypto/NativeUuid.h"

#include <algorithm>

namespace QuorvaneRarodezirMobile {

NativeUuid::NativeUuid(const std::array<uint8_t, 16>& randomBytes) : bytes_(randomBytes) {
    bytes_[6] = static_cast<uint8_t>((bytes_[6] & 0x0F) | 0x40);
    bytes_[8] = static_cast<uint8_t>((bytes_[8] & 0x3F) | 0x80);
}

std::string NativeUuid::GetString() const {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += kDigits[bytes_[i] >> 4];
        text += kDigits[bytes_[i] & 0x0F];
    }
    return text;
}

void NativeUuid::GetBytes(uint8_t (&bytes)[16]) const {
    std::copy(bytes_.begin(), bytes_.end(), bytes);
}

}  // namespace QuorvaneRarodezirMobile

/*
 * Turns 16 random bytes into a version 4 UUID and its text.
 */
#include "platform/services/crypto/NativeUuid.h"

#include <algorithm>

#include "platform/os/ValueConversions.h"

namespace QuorvaneRarodezirMobile {

NativeUuid::NativeUuid(const std::array<uint8_t, 16>& randomBytes) : bytes_(randomBytes) {
    // Keeps the low four bits: 0xAB becomes 0x4B.
    bytes_[6] = static_cast<uint8_t>((bytes_[6] & 0x0F) | 0x40);
    bytes_[8] = static_cast<uint8_t>((bytes_[8] & 0x3F) | 0x80);
}

std::string NativeUuid::GetString() const {
    std::string text = BinToHex(bytes_.data(), bytes_.size());
    // Positions count hyphens already inserted: 13 is 12 digits plus one hyphen, so the order must
    // ascend.
    for (const size_t position : {8, 13, 18, 23}) {
        text.insert(position, 1, '-');
    }
    return text;
}

void NativeUuid::GetBytes(uint8_t (&bytes)[16]) const {
    std::copy(bytes_.begin(), bytes_.end(), bytes);
}

}  // namespace QuorvaneRarodezirMobile

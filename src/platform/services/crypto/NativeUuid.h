// One random identifier (a version 4 UUID), made by the crypto service from 16
// random bytes and immutable afterwards: any thread may read it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "mobilecore/platformShim/CryptoServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class NativeUuid : public Object, public virtual UuidInterface {
public:
    // Takes 16 random bytes and stamps them with the version (4) and the
    // RFC 4122 variant, so every other bit stays random.
    explicit NativeUuid(const std::array<uint8_t, 16>& randomBytes);

    // The canonical 36-character form, upper-case digits, hyphens after the
    // 8th, 12th, 16th and 20th digit.
    std::string GetString() const override;

    // The 16 bytes in the order of the text.
    void GetBytes(uint8_t (&bytes)[16]) const override;

private:
    std::array<uint8_t, 16> bytes_;
};

}  // namespace QuorvaneRarodezirMobile

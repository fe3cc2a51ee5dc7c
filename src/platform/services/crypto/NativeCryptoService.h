// Random identifiers and SHA-256 digests over OpenSSL. Stateless: the platform
// services container owns one and any thread may call it at any time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mobilecore/platformShim/CryptoServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class NativeCryptoService : public Object, public virtual CryptoServiceInterface {
public:
    // Fills the buffer with cryptographically strong random bytes; false when
    // the generator cannot (OpenSSL's RAND_bytes by default).
    using RandomSource = std::function<bool(uint8_t* buffer, size_t size)>;

    NativeCryptoService();
    // For tests of a failing generator.
    explicit NativeCryptoService(RandomSource randomSource);

    // A new version 4 identifier on every call; empty when the generator fails
    // (never a weaker identifier in its place).
    std::shared_ptr<UuidInterface> GetRandomUuid() const override;

    // 64 lower-case hexadecimal digits of the SHA-256 digest of the text's
    // bytes; empty only if OpenSSL itself fails.
    std::string GetSha256Hash(const std::string& text) const override;

private:
    const RandomSource random_source_;
};

std::shared_ptr<CryptoServiceInterface> CreateNativeCryptoService();

}  // namespace QuorvaneRarodezirMobile

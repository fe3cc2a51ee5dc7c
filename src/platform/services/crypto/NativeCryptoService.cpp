/*
 * Makes random identifiers and SHA-256 digests, holding an OpenSslGate pass around each use of
 * OpenSSL. A refused pass takes the same path as an OpenSSL failure: a null identifier or an empty
 * digest.
 */
#include "platform/services/crypto/NativeCryptoService.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>
#include <cctype>
#include <utility>

#include "platform/os/ValueConversions.h"
#include "platform/services/crypto/OpenSslGate.h"
#include "platform/services/crypto/NativeUuid.h"

namespace QuorvaneRarodezirMobile {

NativeCryptoService::NativeCryptoService()
    : NativeCryptoService([](uint8_t* buffer, size_t size) {
          // The pass is a named local so that it is held until RAND_bytes has returned; a refused
          // one short-circuits before OpenSSL is touched.
          const OpenSslGate::Pass pass = OpenSslGate::Enter();
          return pass && RAND_bytes(buffer, static_cast<int>(size)) == 1;
      }) {}

NativeCryptoService::NativeCryptoService(RandomSource randomSource) : random_source_(std::move(randomSource)) {}

std::shared_ptr<UuidInterface> NativeCryptoService::GetRandomUuid() const {
    std::array<uint8_t, 16> bytes{};
    if (!random_source_(bytes.data(), bytes.size())) {
        return nullptr;
    }
    return std::make_shared<NativeUuid>(bytes);
}

std::string NativeCryptoService::GetSha256Hash(const std::string& text) const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const OpenSslGate::Pass pass = OpenSslGate::Enter();
    // Takes the length from size(), so embedded zero bytes are hashed too, and an empty text still
    // has a digest.
    if (!pass || EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        return std::string();
    }
    std::string hex = BinToHex(digest, length);
    for (char& c : hex) {
        // The cast to unsigned char matters because tolower is undefined for negative values other
        // than EOF.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return hex;
}

std::shared_ptr<CryptoServiceInterface> CreateNativeCryptoService() {
    return std::make_shared<NativeCryptoService>();
}

}  // namespace QuorvaneRarodezirMobile

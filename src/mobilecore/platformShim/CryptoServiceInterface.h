// Random identifiers and SHA-256 digests, for the identity and analytics
// extensions' identifiers and hashed values.
//
// The platform library implements them. Every operation may be called from any
// thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

// One random identifier.
class UuidInterface : public virtual ObjectInterface {
public:
    // The 36-character text form with hyphens.
    virtual std::string GetString() const = 0;

    // Writes the identifier's 16 bytes.
    virtual void GetBytes(uint8_t (&bytes)[16]) const = 0;
};

class CryptoServiceInterface : public virtual ObjectInterface {
public:
    // A fresh random identifier; empty when none can be made.
    virtual std::shared_ptr<UuidInterface> GetRandomUuid() const = 0;

    // The SHA-256 digest of the text's bytes as 64 lower-case hexadecimal
    // digits; empty when none can be made.
    virtual std::string GetSha256Hash(const std::string& text) const = 0;
};

}  // namespace QuorvaneRarodezirMobile

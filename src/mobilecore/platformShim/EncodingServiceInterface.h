// Base64 decoding. Nothing in the kit calls it yet; it is part of the contract
// with the platform library, which implements it. It may be called from any
// thread.
#pragma once

#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class EncodingServiceInterface : public virtual ObjectInterface {
public:
    // The decoded bytes as text; empty text when the input is not valid Base64
    // or the bytes are not valid UTF-8.
    virtual std::string Base64Decode(const std::string& text) const = 0;
};

}  // namespace QuorvaneRarodezirMobile

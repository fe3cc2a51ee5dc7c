// FloatingButtonImage: the floating button's picture, a 150 by 150 RGBA PNG of
// our own carried inside the library as Base64 text. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace QuorvaneRarodezirMobile {

class FloatingButtonImage {
public:
    // The embedded Base64 text.
    static const std::string& GetBase64();
    // The PNG bytes. Characters outside the Base64 alphabet are ignored.
    static std::vector<uint8_t> Decode();
};

}  // namespace QuorvaneRarodezirMobile

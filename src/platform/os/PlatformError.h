// PlatformError: the small error value (a domain and a code) that stands in for
// the phone's error object. Operations that report failure through an error
// out-parameter take a `PlatformError*`: they write it only when the pointer is
// not null, and leave it untouched on success.
//
// A plain value; copy it freely and read it from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace QuorvaneRarodezirMobile {

struct PlatformError {
    // The error's family, such as "VKTExtensionErrorDomain".
    std::string domain;
    // The code within the domain.
    int64_t code = 0;
    // A readable description when the failing operation gave one (a JSON
    // parser's reason); empty when it did not.
    std::string description;

    // The description, or "The operation couldn't be completed. (<domain>
    // error <code>.)" when there is none.
    std::string LocalizedDescription() const {
        if (!description.empty()) {
            return description;
        }
        return "The operation couldn't be completed. (" + domain + " error " + std::to_string(code) + ".)";
    }

    bool operator==(const PlatformError& other) const {
        return domain == other.domain && code == other.code && description == other.description;
    }
    bool operator!=(const PlatformError& other) const { return !(*this == other); }
};

// Writes `error` through `out` when `out` is not null.
inline void SetPlatformError(PlatformError* out, const PlatformError& error) {
    if (out != nullptr) {
        *out = error;
    }
}

}  // namespace QuorvaneRarodezirMobile

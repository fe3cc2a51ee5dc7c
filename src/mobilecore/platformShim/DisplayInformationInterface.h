// The size and density of the device's display, as reported by the platform's
// system-information service. Values are read-only; any thread may call.
#pragma once

#include <cstdint>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class DisplayInformationInterface : public virtual ObjectInterface {
public:
    // Each returns -1 when unknown.
    virtual int32_t GetWidthPixels() const = 0;
    virtual int32_t GetHeightPixels() const = 0;
    virtual int32_t GetDensityDpi() const = 0;
};

}  // namespace QuorvaneRarodezirMobile

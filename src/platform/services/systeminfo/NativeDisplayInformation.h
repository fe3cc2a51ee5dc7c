// The display's size and density. A Linux process running the kit has no
// screen of its own, so the display measures 0 by 0 pixels (what the phone
// reports without a main screen) and the density is -1. Immutable once made:
// any thread may read it.
#pragma once

#include <cstdint>

#include "mobilecore/platformShim/DisplayInformationInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class NativeDisplayInformation : public Object, public virtual DisplayInformationInterface {
public:
    NativeDisplayInformation();

    int32_t GetWidthPixels() const override { return width_pixels_; }
    int32_t GetHeightPixels() const override { return height_pixels_; }
    int32_t GetDensityDpi() const override { return density_dpi_; }

private:
    int32_t width_pixels_ = -1;
    int32_t height_pixels_ = -1;
    int32_t density_dpi_ = -1;
};

}  // namespace QuorvaneRarodezirMobile

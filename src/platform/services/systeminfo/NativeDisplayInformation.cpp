#include "platform/services/systeminfo/NativeDisplayInformation.h"

namespace QuorvaneRarodezirMobile {

NativeDisplayInformation::NativeDisplayInformation() {
    // No main screen: its bounds and scale read as zero.
    width_pixels_ = 0;
    height_pixels_ = 0;
}

}  // namespace QuorvaneRarodezirMobile

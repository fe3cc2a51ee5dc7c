// Saves every platform setting when made and puts them all back when it goes,
// so that a test may point the kit at its own folders and server. Declare one
// at the start of a test, or as a fixture member, before changing a setting.
// Only for test programs that link the platform library.
#pragma once

#include "platform/os/PlatformSettings.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class ScopedPlatformSettings {
public:
    ScopedPlatformSettings() : saved_(PlatformSettings::GetAll()) {}
    ~ScopedPlatformSettings() { PlatformSettings::SetAll(saved_); }
    ScopedPlatformSettings(const ScopedPlatformSettings&) = delete;
    ScopedPlatformSettings& operator=(const ScopedPlatformSettings&) = delete;

private:
    const PlatformSettings::Values saved_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

// VKTSignal over the real bridge and core: its version, registering the signal
// module once however often it is asked, and a core that cannot be built.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

#include "mobilecore/core/Core.h"
#include "mobilecore/core/EventHub.h"
#include "platform/api/KitTestBed.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "signal/VKTSignal.h"
#include "signal/VKTSignal_iOSVersion.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {
namespace {

TEST(VKTSignalTest, VersionData) {
    EXPECT_EQ("1.0.0", VKTSignal::ExtensionVersion());
    EXPECT_EQ(1.0, VKTSignal_iOSVersionNumber);
    EXPECT_STREQ("@(#)PROGRAM:VKTSignal_iOS  PROJECT:VKTSignal-iOS-1\n",
                 reinterpret_cast<const char*>(VKTSignal_iOSVersionString));
}

TEST(VKTSignalTest, RegisterExtensionTwiceRegistersOnce) {
    KitTestBed bed;
    VKTSignal::RegisterExtension();
    VKTSignal::RegisterExtension();
    const auto hub = MobileRarodezirCoreBridge::GetCore()->event_hub;
    EXPECT_TRUE(hub->IsRegisteredModule("com.quorvane.module.signal"));
    EXPECT_EQ(1, bed.Builds());
    // A second registration would have been refused by the hub, and the refusal logged.
    for (const auto& line : bed.Logs().Lines()) {
        EXPECT_EQ(std::string::npos, line.message.find("dup_module_name")) << line.message;
        EXPECT_NE("error", line.level) << line.message;
    }
}

TEST(VKTSignalTest, ACoreThatCannotBeBuiltIsReportedNotRaised) {
    KitTestBed bed;
    MobileRarodezirCoreBridge::SetPlatformServicesFactory(
        []() -> std::shared_ptr<PlatformServicesInterface> { throw std::runtime_error("no services"); });
    EXPECT_NO_THROW(VKTSignal::RegisterExtension());
    bed.UseNativeServices();
    VKTSignal::RegisterExtension();
    EXPECT_TRUE(MobileRarodezirCoreBridge::GetCore()->event_hub->IsRegisteredModule("com.quorvane.module.signal"));
}

}  // namespace
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

/*
 * Pins the exact values of the version number and version text.
 */
#include <gtest/gtest.h>

#include "platform/VKTCore_iOSVersion.h"

TEST(VKTCore_iOSVersionTest, ExportsItsVersionNumberAndText) {
    EXPECT_EQ(1.0, VKTCore_iOSVersionNumber);
    // Compares characters, not pointers, so the trailing newline counts.
    EXPECT_STREQ("@(#)PROGRAM:VKTCore_iOS  PROJECT:VKTCore-iOS-1\n",
                 reinterpret_cast<const char*>(VKTCore_iOSVersionString));
}

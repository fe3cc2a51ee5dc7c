/*
 * Defines the version constants; the header's extern declarations give them external linkage.
 */
#include "platform/VKTCore_iOSVersion.h"

extern "C" {
const double VKTCore_iOSVersionNumber = 1.0;
const unsigned char VKTCore_iOSVersionString[] = "@(#)PROGRAM:VKTCore_iOS  PROJECT:VKTCore-iOS-1\n";
}

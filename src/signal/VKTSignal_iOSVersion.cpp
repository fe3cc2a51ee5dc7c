/*
 * Defines the exported version data; the header's extern declarations give these constants
 * external linkage.
 */
#include "signal/VKTSignal_iOSVersion.h"

extern "C" {
const double VKTSignal_iOSVersionNumber = 1.0;
const unsigned char VKTSignal_iOSVersionString[] = "@(#)PROGRAM:VKTSignal_iOS  PROJECT:VKTSignal-iOS-1\n";
}

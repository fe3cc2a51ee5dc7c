/*
 * Defines the two exported version constants, which get external linkage from the header's extern
 * declarations.
 */
#include "analytics/VKTAnalytics_iOSVersion.h"

extern "C" {
const double VKTAnalytics_iOSVersionNumber = 1.0;
const unsigned char VKTAnalytics_iOSVersionString[] = "@(#)PROGRAM:VKTAnalytics_iOS  PROJECT:VKTAnalytics-iOS-1\n";
}

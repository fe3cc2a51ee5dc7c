/*
 * Defines the version constants; the header's extern declarations give them external linkage.
 */
#include "identity/VKTIdentity_iOSVersion.h"

extern "C" {
const double VKTIdentity_iOSVersionNumber = 1.0;
const unsigned char VKTIdentity_iOSVersionString[] = "@(#)PROGRAM:VKTIdentity_iOS  PROJECT:VKTIdentity-iOS-1\n";
}

// Version data that the VKTIdentity_iOS library exports, as its clients read it.
#pragma once

extern "C" {
extern const double VKTIdentity_iOSVersionNumber;
extern const unsigned char VKTIdentity_iOSVersionString[];
}

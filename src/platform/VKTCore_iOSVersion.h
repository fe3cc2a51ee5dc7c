// Version data that the VKTCore_iOS library exports, as its clients read it.
#pragma once

extern "C" {
extern const double VKTCore_iOSVersionNumber;
extern const unsigned char VKTCore_iOSVersionString[];
}

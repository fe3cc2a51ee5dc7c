// Version data that the VKTSignal_iOS library exports, as its clients read it.
#pragma once

extern "C" {
extern const double VKTSignal_iOSVersionNumber;
extern const unsigned char VKTSignal_iOSVersionString[];
}

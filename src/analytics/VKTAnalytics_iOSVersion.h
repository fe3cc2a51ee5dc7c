// Version data that the VKTAnalytics_iOS library exports, as its clients read it.
#pragma once

extern "C" {
extern const double VKTAnalytics_iOSVersionNumber;
extern const unsigned char VKTAnalytics_iOSVersionString[];
}

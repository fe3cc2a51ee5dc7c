// VKTSignal: the signal extension's public class. Class methods only: the
// extension's version, and registering the signal module on the kit's core
// (once, however often it is called). Values follow VKTPublicConventions.h;
// personal data reaches the rules engine through VKTCore::CollectPii.
//
// Any thread may call either method; both return at once. The first call that
// needs the core builds it (MobileRarodezirCoreBridge). No exception reaches
// the application: when the core cannot be built the failure is logged, the
// call does nothing, and the next call tries again.
#pragma once

#include <string>

namespace QuorvaneRarodezirMobile {

class VKTSignal {
public:
    VKTSignal() = delete;

    // "1.0.0".
    static std::string ExtensionVersion();
    // Registers the signal module on the core's hub unless it is there already.
    static void RegisterExtension();
};

}  // namespace QuorvaneRarodezirMobile

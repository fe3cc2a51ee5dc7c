// ExternalModuleInterface: an extension written outside the kit, as the core
// sees it. The platform library implements it by wrapping the extension object
// that the application (or a third party) registered; the hub wraps each one in
// an ExternalModule.
//
// Ownership: the ExternalModule that hosts the extension holds it by shared
// pointer for the module's whole life.
// Threads: the host calls GetModuleName once, on the thread that registers the
// extension; OnRegister, OnUnregister and OnUnexpectedError on hub threads or
// on the module's own task thread, one call at a time per module, never while
// the host holds a lock. Every operation may throw; the host catches, logs and
// reports what OnRegister and OnUnregister throw, and swallows what
// OnUnexpectedError throws.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/util/Object.h"
#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {

class ExternalModuleServicesInterface;

class ExternalModuleInterface : public virtual ObjectInterface {
public:
    // The module name, also the name of the extension's shared state. Must not
    // be empty; unique on the hub ignoring letter case.
    virtual std::string GetModuleName() = 0;
    virtual std::string GetModuleVersion() = 0;

    // The extension is registered: `services` is how it registers listeners and
    // reads and writes shared states from now on.
    virtual void OnRegister(const std::shared_ptr<ExternalModuleServicesInterface>& services) = 0;

    // An error raised inside the extension (or by the framework while serving it).
    virtual void OnUnexpectedError(SdkError& error) = 0;

    // The extension was unregistered; its listeners were unregistered before.
    virtual void OnUnregister() = 0;
};

}  // namespace QuorvaneRarodezirMobile

// ExternalModuleInterfaceWrapper: presents an application's extension object
// (a VKTExtension subclass) to the core as an ExternalModuleInterface: the
// core reads its name and version, hands it its services when it registers,
// reports errors to it and tells it when it is unregistered.
//
// Made by VKTCore::RegisterExtension through CreateExternalModuleInterface,
// which makes the extension object at once; the core's ExternalModule owns the
// wrapper, and the wrapper owns the extension object until OnUnregister.
// Threads: the core calls it from the registering thread and from hub
// threads; the object is kept under a lock and called outside it, so calls
// after OnUnregister find no object and do nothing.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "mobilecore/externalModule/ExternalModuleInterface.h"
#include "mobilecore/util/Object.h"
#include "platform/api/VKTExtension.h"

namespace QuorvaneRarodezirMobile {

class ExternalModuleInterfaceWrapper : public Object, public virtual ExternalModuleInterface {
public:
    // Makes one extension object with the factory (none for an empty factory).
    explicit ExternalModuleInterfaceWrapper(VKTExtensionFactory extension_class);

    // Whether the factory made an extension object that is still held.
    bool HoldsExtension() const;

    // The object's name and version ("" without an object).
    std::string GetModuleName() override;
    std::string GetModuleVersion() override;
    // Builds the API object over the services, then calls the object's
    // InitWithApi and Init.
    void OnRegister(const std::shared_ptr<ExternalModuleServicesInterface>& services) override;
    // Hands the object the error's VKTExtensionError.
    void OnUnexpectedError(SdkError& error) override;
    // Calls the object's OnUnregister, then lets it go.
    void OnUnregister() override;

private:
    std::shared_ptr<VKTExtension> Extension() const;

    const VKTExtensionFactory extension_class_;
    mutable std::mutex mutex_;
    std::shared_ptr<VKTExtension> extension_;  // guarded by mutex_
};

// The core's view of a new extension object made by `extension_class`.
std::shared_ptr<ExternalModuleInterface> CreateExternalModuleInterface(
    const VKTExtensionFactory& extension_class);

}  // namespace QuorvaneRarodezirMobile

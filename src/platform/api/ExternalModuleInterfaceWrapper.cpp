/*
 * Adapts an extension object to the core's module interface. The constructor makes the object, and
 * the later calls fetch it through Extension(), doing nothing or returning empty text when there
 * is none. OnRegister gives it its API, and OnUnregister ends the wrapper's hold on it.
 */
#include "platform/api/ExternalModuleInterfaceWrapper.h"

#include <utility>

#include "platform/api/VKTExtensionApi.h"
#include "platform/api/VKTExtensionError.h"
#include "platform/api/VKTPublicConventions.h"

namespace QuorvaneRarodezirMobile {

// The second initializer reads the member, not the moved-from parameter, so extension_class_ must
// stay declared before extension_.
ExternalModuleInterfaceWrapper::ExternalModuleInterfaceWrapper(VKTExtensionFactory extension_class)
    : extension_class_(std::move(extension_class)),
      extension_(extension_class_ ? extension_class_() : std::shared_ptr<VKTExtension>()) {}

std::shared_ptr<VKTExtension> ExternalModuleInterfaceWrapper::Extension() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a counted copy made under the lock, so the object outlives a call in progress even
    // if another thread runs OnUnregister meanwhile.
    return extension_;
}

bool ExternalModuleInterfaceWrapper::HoldsExtension() const {
    return Extension() != nullptr;
}

std::string ExternalModuleInterfaceWrapper::GetModuleName() {
    const std::shared_ptr<VKTExtension> extension = Extension();
    return extension ? PublicTextArgument(extension->Name()) : std::string();
}

std::string ExternalModuleInterfaceWrapper::GetModuleVersion() {
    const std::shared_ptr<VKTExtension> extension = Extension();
    return extension ? PublicTextArgument(extension->Version()) : std::string();
}

void ExternalModuleInterfaceWrapper::OnRegister(
    const std::shared_ptr<ExternalModuleServicesInterface>& services) {
    const std::shared_ptr<VKTExtension> extension = Extension();
    if (!extension) {
        return;
    }
    // The API object goes in before Init runs, so the extension's own start-up code can already
    // count on it.
    extension->InitWithApi(CreateVKTExtensionApiFromExternalModuleServicesInterface(extension, services));
    extension->Init();
}

void ExternalModuleInterfaceWrapper::OnUnexpectedError(SdkError& error) {
    if (const std::shared_ptr<VKTExtension> extension = Extension()) {
        extension->UnexpectedError(
            MakeVKTExtensionError(GetVKTExtensionErrorFromErrorCodes(error.GetCode())));
    }
}

void ExternalModuleInterfaceWrapper::OnUnregister() {
    std::shared_ptr<VKTExtension> extension = Extension();
    if (!extension) {
        return;
    }
    // When OnUnregister raises, the object stays for the error report that
    // follows; it goes with the wrapper.
    extension->OnUnregister();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The lock was not held during the call above, so the member is cleared only if it still
        // holds the object that was just told.
        if (extension_ == extension) {
            extension_.reset();
        }
    }
    extension.reset();  // the last reference may go here, outside the lock
}

std::shared_ptr<ExternalModuleInterface> CreateExternalModuleInterface(
    const VKTExtensionFactory& extension_class) {
    return std::make_shared<ExternalModuleInterfaceWrapper>(extension_class);
}

}  // namespace QuorvaneRarodezirMobile

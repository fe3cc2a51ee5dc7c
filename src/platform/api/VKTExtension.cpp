/*
 * Supplies the defaults an extension subclass inherits: errors go to the device log, and the API
 * object is held from InitWithApi until OnUnregister. The mutex covers only the pointer, so a
 * caller of Api() keeps its own reference even if OnUnregister empties the member right after.
 */
#include "platform/api/VKTExtension.h"

#include <utility>

#include "platform/services/logging/NativeLoggingService.h"

namespace QuorvaneRarodezirMobile {

void VKTExtension::InitWithApi(const std::shared_ptr<VKTExtensionApi>& api) {
    std::lock_guard<std::mutex> lock(mutex_);
    api_ = api;
}

void VKTExtension::Init() {}

std::string VKTExtension::Name() const {
    return std::string();
}

std::string VKTExtension::Version() const {
    return std::string();
}

void VKTExtension::UnexpectedError(const PlatformError& error) {
    NativeLoggingService::WriteDeviceLog("[QMKIT ERROR]: Error Domain=" + error.domain +
                                         " Code=" + std::to_string(error.code) + " \"" +
                                         error.LocalizedDescription() + "\"");
}

std::shared_ptr<VKTExtensionApi> VKTExtension::Api() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return api_;
}

void VKTExtension::OnUnregister() {
    // Declared outside the inner block so that it outlives the lock; if it holds the last
    // reference, the API object is destroyed with mutex_ already free.
    std::shared_ptr<VKTExtensionApi> released;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released = std::move(api_);
    }
    // Released outside the lock.
}

}  // namespace QuorvaneRarodezirMobile

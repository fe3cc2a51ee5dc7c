/*
 * Makes a listener from a factory on registration, passes events to it and drops it on
 * unregistration. Before OnRegistered finishes and after OnUnregistered, listener_ is null and
 * Hear discards events. The mutex guards only the two pointers; the listener's own methods run
 * outside it.
 */
#include "platform/api/ExternalModuleListenerInterfaceWrapper.h"

#include <utility>

#include "platform/api/VKTExtension.h"
#include "platform/api/VKTExtensionEvent.h"

namespace QuorvaneRarodezirMobile {

ExternalModuleListenerInterfaceWrapper::ExternalModuleListenerInterfaceWrapper(
    std::shared_ptr<VKTExtension> extension, VKTExtensionListenerFactory listener_class)
    : listener_class_(std::move(listener_class)), extension_(std::move(extension)) {}

void ExternalModuleListenerInterfaceWrapper::OnRegistered() {
    std::shared_ptr<VKTExtensionListener> listener = listener_class_ ? listener_class_() : nullptr;
    if (!listener) {
        return;
    }
    std::shared_ptr<VKTExtension> extension;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        extension = extension_;
    }
    listener->InitWithExtension(extension);
    listener->Init();
    // Stored only after both init calls, so a Hear on another thread cannot reach a
    // half-initialized listener.
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = std::move(listener);
}

void ExternalModuleListenerInterfaceWrapper::Hear(const std::shared_ptr<Event>& event) {
    std::shared_ptr<VKTExtensionListener> listener;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listener = listener_;
    }
    if (listener) {
        listener->Hear(CreateVKTExtensionEventFromEvent(event));
    }
}

void ExternalModuleListenerInterfaceWrapper::OnUnregistered() {
    std::shared_ptr<VKTExtensionListener> listener;
    std::shared_ptr<VKTExtension> extension;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Moving out leaves both members null, so later events find no listener. A Hear that has
        // already copied the pointer keeps the listener alive until it returns.
        listener = std::move(listener_);
        extension = std::move(extension_);
    }
    // Outside the lock, the listener first: their destructors are the
    // application's code.
    listener.reset();
    extension.reset();
}

std::shared_ptr<ExternalModuleListenerInterface> CreateExternalModuleListenerInterface(
    const std::shared_ptr<VKTExtension>& extension, const VKTExtensionListenerFactory& listener_class) {
    return std::make_shared<ExternalModuleListenerInterfaceWrapper>(extension, listener_class);
}

}  // namespace QuorvaneRarodezirMobile

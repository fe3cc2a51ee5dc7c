// ExternalModuleListenerInterfaceWrapper: presents an extension's listener (a
// VKTExtensionListener subclass, made by a factory) to the core as an
// ExternalModuleListenerInterface.
//
// Made by VKTExtensionApi for each listener registration; the core's
// ExternalModule owns it until the listener is unregistered. It keeps the
// extension and, from OnRegistered until OnUnregistered, the listener object.
// Threads: OnRegistered and OnUnregistered run on hub threads, Hear on the
// module's task thread; the two references are kept under a lock and the
// listener is called outside it.
#pragma once

#include <memory>
#include <mutex>

#include "mobilecore/externalModule/ExternalModuleListenerInterface.h"
#include "mobilecore/util/Object.h"
#include "platform/api/VKTExtensionListener.h"

namespace QuorvaneRarodezirMobile {

class VKTExtension;

class ExternalModuleListenerInterfaceWrapper : public Object, public virtual ExternalModuleListenerInterface {
public:
    ExternalModuleListenerInterfaceWrapper(std::shared_ptr<VKTExtension> extension,
                                           VKTExtensionListenerFactory listener_class);

    // Makes the listener object and calls its InitWithExtension and Init;
    // nothing when the factory makes none.
    void OnRegistered() override;
    // Hands the listener the event as a VKTExtensionEvent; nothing without a
    // listener object.
    void Hear(const std::shared_ptr<Event>& event) override;
    // Lets the listener object go, then the extension.
    void OnUnregistered() override;

private:
    const VKTExtensionListenerFactory listener_class_;
    mutable std::mutex mutex_;
    std::shared_ptr<VKTExtension> extension_;         // guarded by mutex_
    std::shared_ptr<VKTExtensionListener> listener_;  // guarded by mutex_
};

// The core's view of a listener of `extension` made by `listener_class`.
std::shared_ptr<ExternalModuleListenerInterface> CreateExternalModuleListenerInterface(
    const std::shared_ptr<VKTExtension>& extension, const VKTExtensionListenerFactory& listener_class);

}  // namespace QuorvaneRarodezirMobile

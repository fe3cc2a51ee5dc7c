// VKTExtensionListener: the base class of an extension's event listener. A
// subclass overrides Hear; the extension registers a factory of the subclass
// (VKTExtensionListenerClass<MyListener>()) through its API object, for one
// event type and source or for every event.
//
// Life: the kit makes the object once the core has registered the listener,
// calls InitWithExtension and Init on a hub thread, then Hear for each event,
// and lets the object go when the listener is unregistered. The listener keeps
// its extension for that time.
//
// Threads: Hear runs on the extension module's own task thread, one event at a
// time in the order of the events. Extension() may be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class VKTExtension;
class VKTExtensionEvent;

class VKTExtensionListener : public Object {
public:
    VKTExtensionListener() = default;
    ~VKTExtensionListener() override = default;

    VKTExtensionListener(const VKTExtensionListener&) = delete;
    VKTExtensionListener& operator=(const VKTExtensionListener&) = delete;

    // Keeps the extension. Called by the kit once, before Init.
    virtual void InitWithExtension(const std::shared_ptr<VKTExtension>& extension);
    // Does nothing; a subclass may override it. Called once, after
    // InitWithExtension.
    virtual void Init();

    // The extension that registered the listener.
    std::shared_ptr<VKTExtension> Extension() const;

    // Does nothing; a subclass overrides it.
    virtual void Hear(const std::shared_ptr<VKTExtensionEvent>& event);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<VKTExtension> extension_;  // guarded by mutex_
};

// What the kit is handed in place of a listener class: makes one object (only
// constructs it). Empty, or making nothing, registers a listener that never
// hears anything.
using VKTExtensionListenerFactory = std::function<std::shared_ptr<VKTExtensionListener>()>;

// The factory of the listener class T.
template <typename T>
VKTExtensionListenerFactory VKTExtensionListenerClass() {
    static_assert(std::is_base_of<VKTExtensionListener, T>::value,
                  "a listener class derives from VKTExtensionListener");
    return [] { return std::static_pointer_cast<VKTExtensionListener>(std::make_shared<T>()); };
}

}  // namespace QuorvaneRarodezirMobile

// VKTExtension: the base class of an extension that an application (or a third
// party) adds to the kit. A subclass returns a non-empty name (unique among all
// modules, ignoring letter case) and a version, registers its listeners through
// Api() from Init, and may override UnexpectedError and OnUnregister. The
// application hands VKTCore::RegisterExtension a factory of the subclass, such
// as VKTExtensionClass<MyExtension>().
//
// Life: the kit makes one object with the factory when the extension is
// registered (and reads its name on that thread), then, on one of the hub's
// threads, calls InitWithApi and Init; it calls OnUnregister when the
// extension is unregistered and then lets the object go. The kit owns the
// object through its adapter; the object owns its API object.
//
// Threads: UnexpectedError runs on whichever thread met the error; the other
// calls come one at a time. The API object is kept under a lock, so Api() may
// be called from any thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "mobilecore/util/Object.h"
#include "platform/os/PlatformError.h"

namespace QuorvaneRarodezirMobile {

class VKTExtensionApi;

class VKTExtension : public Object {
public:
    VKTExtension() = default;
    ~VKTExtension() override = default;

    VKTExtension(const VKTExtension&) = delete;
    VKTExtension& operator=(const VKTExtension&) = delete;

    // Keeps the API object. Called by the kit once, before Init.
    virtual void InitWithApi(const std::shared_ptr<VKTExtensionApi>& api);
    // Does nothing; a subclass overrides it to set itself up (register its
    // listeners). Called by the kit once, after InitWithApi.
    virtual void Init();

    // The module's name and version; empty here, a subclass returns its own.
    virtual std::string Name() const;
    virtual std::string Version() const;

    // Writes "[QMKIT ERROR]: " and the error to the device log; a subclass may
    // override it.
    virtual void UnexpectedError(const PlatformError& error);

    // The API object; null before InitWithApi and after OnUnregister.
    std::shared_ptr<VKTExtensionApi> Api() const;

    // Lets the API object go; a subclass that overrides it calls this too.
    virtual void OnUnregister();

private:
    mutable std::mutex mutex_;
    std::shared_ptr<VKTExtensionApi> api_;  // guarded by mutex_
};

// What the kit is handed in place of an extension class: makes one object
// (only constructs it; the kit initialises it). Empty, or making nothing, is
// "no extension class".
using VKTExtensionFactory = std::function<std::shared_ptr<VKTExtension>()>;

// The factory of the extension class T.
template <typename T>
VKTExtensionFactory VKTExtensionClass() {
    static_assert(std::is_base_of<VKTExtension, T>::value, "an extension class derives from VKTExtension");
    return [] { return std::static_pointer_cast<VKTExtension>(std::make_shared<T>()); };
}

}  // namespace QuorvaneRarodezirMobile

// ModuleMemberLink: what listeners, dispatchers and processors share — a weak
// reference to the module they belong to and the two flags of their own
// registration. Each of them owns one link.
//
// The module reference is set when the object is registered on a module and
// forgotten once the object is unregistered, while other threads (a module's
// task dispatching an event) may read it, so it sits under a small mutex of its
// own. The flags are written on hub threads and may be read from any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace QuorvaneRarodezirMobile {

class Module;

class ModuleMemberLink {
public:
    void SetModule(const std::shared_ptr<Module>& module) {
        std::lock_guard<std::mutex> lock(mutex_);
        module_ = module;
    }

    // The module, or empty when it was never set, was forgotten or is gone.
    std::shared_ptr<Module> GetModule() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return module_.lock();
    }

    bool IsFullyRegistered() const { return fully_registered_.load(); }
    bool IsFullyUnregistered() const { return fully_unregistered_.load(); }

    // After the object's OnRegistered hook has returned.
    void MarkRegistered() { fully_registered_.store(true); }

    // After the object's OnUnregistered hook has returned: from now on the
    // object has no module.
    void MarkUnregistered() {
        fully_unregistered_.store(true);
        std::lock_guard<std::mutex> lock(mutex_);
        module_.reset();
    }

private:
    mutable std::mutex mutex_;
    std::weak_ptr<Module> module_;  // guarded by mutex_
    std::atomic<bool> fully_registered_{false};
    std::atomic<bool> fully_unregistered_{false};
};

}  // namespace QuorvaneRarodezirMobile

// ModuleOnFakeHub: one module of type M registered on a fresh FakeEventHub
// over the given platform services, for test beds that start a module, stop
// it and start a new one over the same folder. M is a test probe with
// RunTask(body), which runs `body` as one of the module's tasks and waits
// for it (so every task queued before it has run too).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "mobilecore/core/Event.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "support/FakeEventHub.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

template <class M>
class ModuleOnFakeHub {
public:
    // A new hub and module; `prepare` sets the probe's hooks before
    // registration. The hub's first idle pass runs OnRegistered.
    std::shared_ptr<M> Start(const std::shared_ptr<PlatformServicesInterface>& services,
                             const std::function<void(M&)>& prepare = nullptr) {
        hub_ = FakeEventHub::Create(services);
        module_ = std::make_shared<M>();
        if (prepare) {
            prepare(*module_);
        }
        hub_->RegisterModule(module_);
        hub_->Idle();
        return module_;
    }

    void Stop() {
        if (hub_) {
            EXPECT_TRUE(hub_->Dispose());
        }
        hub_.reset();
        module_.reset();
    }

    // Delivers the event (numbering it) and waits for the tasks it queued.
    void Deliver(const std::shared_ptr<Event>& event) {
        hub_->Deliver(event);
        module_->RunTask([] {});
    }

    FakeEventHub& Hub() { return *hub_; }
    const std::shared_ptr<M>& Module() const { return module_; }

private:
    std::shared_ptr<FakeEventHub> hub_;
    std::shared_ptr<M> module_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

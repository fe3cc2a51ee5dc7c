/*
 * Checks the pairing of the hub object that EventHub::Create returns with the working hub behind
 * it, above all when the latter is freed. A dispatcher created while a module registers catches
 * the working hub and holds it weakly, so a test can watch it expire without keeping it alive. The
 * hub is ended in two ways: by dropping its last owner, and by a Dispose that competes with other
 * threads.
 */
#include "mobilecore/core/EventHubOuter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/ModuleEventDispatcher.h"
#include "mobilecore/util/SdkError.h"
#include "support/FakePlatformServices.h"
#include "support/RecordingModule.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::FakePlatformServices;
using Testing::RecordingModule;
using Testing::WaitFor;

std::shared_ptr<Event> MakeOuterHubEvent(const std::string& name) {
    return EventBuilder(name, EventType::CUSTOM, EventSource::REQUEST_CONTENT).Build();
}

// Remembers, weakly, the hub that its module's registration handed it: the
// working hub behind the front object.
class HubSpyDispatcher : public ModuleEventDispatcher<RecordingModule> {
public:
    // Stores the hub before the base class sets itself up, and releases the lock first so that the
    // base Init never runs under it.
    void Init(const std::shared_ptr<Module>& module, const std::shared_ptr<EventHub>& hub) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hub_ = hub;
        }
        ModuleEventDispatcher<RecordingModule>::Init(module, hub);
    }
    // Hands out a weak pointer, empty before Init; the caller must lock it and may get null.
    std::weak_ptr<EventHub> Hub() {
        std::lock_guard<std::mutex> lock(mutex_);
        return hub_;
    }

private:
    std::mutex mutex_;
    // An owning pointer here would keep the working hub alive for as long as a test holds the spy,
    // and it would never expire.
    std::weak_ptr<EventHub> hub_;
};

// A module whose OnRegistered makes a HubSpyDispatcher.
std::shared_ptr<RecordingModule> MakeSpyModule(const std::string& name, std::shared_ptr<HubSpyDispatcher>* spy,
                                               Testing::Signal* registered) {
    auto module = std::make_shared<RecordingModule>(name);
    // The module owns the callback, so capturing the module strongly would make a cycle that is
    // never freed.
    std::weak_ptr<RecordingModule> weak = module;
    module->on_registered = [weak, spy, registered] {
        *spy = weak.lock()->CreateDispatcher<HubSpyDispatcher>();
        // Notified last, so whoever waits on the signal finds *spy already set. Both pointers must
        // outlive the callback.
        registered->Notify();
    };
    return module;
}

TEST(EventHubOuterTest, CreateReturnsTheFrontObject) {
    auto hub = EventHub::Create("TestHub", std::make_shared<FakePlatformServices>());
    EXPECT_NE(std::dynamic_pointer_cast<EventHubOuter>(hub), nullptr);
    EXPECT_TRUE(hub->Dispose(std::chrono::milliseconds(5000)));
}

// Dropping the last owner starts the disposal; the working hub lives on until
// its modules have unregistered and its threads have stopped, then it is freed.
TEST(EventHubOuterThreadsTest, DroppingTheFrontObjectFreesTheWorkingHubOnceItsModulesAreGone) {
    auto hub = EventHub::Create("TestHub", std::make_shared<FakePlatformServices>());
    std::shared_ptr<HubSpyDispatcher> spy;
    Testing::Signal registered;
    auto module = MakeSpyModule("com.test.a", &spy, &registered);
    hub->RegisterModule(module);
    hub->FinishModulesRegistration([] {});
    ASSERT_TRUE(registered.WaitFor());

    std::weak_ptr<EventHub> inner = spy->Hub();
    ASSERT_FALSE(inner.expired());
    // The temporary owner from lock() ends with this statement, so it cannot delay the release
    // checked below.
    EXPECT_NE(inner.lock(), hub);
    // The test's only owner of the front object goes away here, without any call to Dispose.
    hub.reset();

    // The test still owns the module, so it can be asked after the hub has let go of it.
    EXPECT_TRUE(WaitFor([&] { return !module->IsRegistered(); }));
    EXPECT_TRUE(WaitFor([&] { return inner.expired(); }));
}

// Disposal races dispatches and registrations from other threads: no crash,
// the hub still ends disposed, and the working hub is freed afterwards.
TEST(EventHubOuterThreadsTest, DisposeRacingDispatchAndRegistrationEndsCleanly) {
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        auto hub = EventHub::Create("TestHub", std::make_shared<FakePlatformServices>());
        std::shared_ptr<HubSpyDispatcher> spy;
        Testing::Signal registered;
        hub->RegisterModule(MakeSpyModule("com.test.spy", &spy, &registered));
        ASSERT_TRUE(registered.WaitFor());
        std::weak_ptr<EventHub> inner = spy->Hub();

        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&, t] {
                // The loop runs until stop, so calls also arrive during and after the disposal.
                // Registrations end at 20 per thread, 60 a round, under names unique by t and i,
                // so none is a duplicate.
                for (int i = 0; !stop; ++i) {
                    hub->Dispatch(MakeOuterHubEvent("e"));
                    if (i < 20) {
                        hub->RegisterModule(
                            std::make_shared<RecordingModule>("com.test." + std::to_string(t) + "." + std::to_string(i)));
                    }
                    hub->RegisterOneTimeListener("pair", [](const std::shared_ptr<Event>&) {});
                }
            });
        }
        // Let the others get going before the disposal starts.
        ASSERT_TRUE(WaitFor([&] { return hub->IsRegisteredModule("com.test.2.3"); }));
        // Thread 2 has registered at least com.test.2.0 to com.test.2.3 by now, so there are
        // modules to remove while more calls come in.
        EXPECT_TRUE(hub->Dispose(std::chrono::milliseconds(5000)));
        stop = true;
        for (std::thread& thread : threads) {
            thread.join();
        }
        // Only after the joins: the threads use this same pointer by reference, and resetting it
        // earlier would race with them.
        hub.reset();
        EXPECT_TRUE(WaitFor([&] { return inner.expired(); }));
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

/*
 * Follows a listener from creation through registration on a module to unregistration. Registering
 * sets its module, event type and source at once, while the OnRegistered and OnUnregistered hooks
 * run later, on a hub pass, which the tests trigger with Idle(). The fully registered and fully
 * unregistered flags are set only after the matching hook has returned without an error. One-time
 * listeners, which wrap a plain function, are covered as well.
 */
#include "mobilecore/core/ModuleEventListener.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/core/OneTimeListener.h"
#include "support/FakeEventHub.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::FakeEventHub;

class AlphaModule : public Module {
public:
    AlphaModule() : Module("Alpha") {}
    std::string GetSharedStateName() override { return "alpha"; }
};

class BetaModule : public Module {
public:
    BetaModule() : Module("Beta") {}
    std::string GetSharedStateName() override { return "beta"; }
};

// Typed for BetaModule but registered on an AlphaModule below, to show what the typed accessor
// does on a mismatch.
class BetaListener : public ModuleEventListener<BetaModule> {
public:
    void Hear(const std::shared_ptr<Event>&) override {}
};

// Both hooks can be made to throw, and with both switches off they do nothing, so the same class
// also serves the normal registration test.
class FailingHooksListener : public ModuleEventListener<AlphaModule> {
public:
    bool fail_on_registered = false;
    bool fail_on_unregistered = false;
    void Hear(const std::shared_ptr<Event>&) override {}
    void OnRegistered() override {
        if (fail_on_registered) {
            throw std::runtime_error("OnRegistered failed");
        }
    }
    void OnUnregistered() override {
        if (fail_on_unregistered) {
            throw std::runtime_error("OnUnregistered failed");
        }
    }
};

class ModuleEventListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        hub_ = FakeEventHub::Create();
        module_ = std::make_shared<AlphaModule>();
        hub_->RegisterModule(module_);
    }
    // Disposing is part of each test: it must succeed even after hooks have thrown.
    void TearDown() override { EXPECT_TRUE(hub_->Dispose()); }

    std::shared_ptr<FakeEventHub> hub_;
    std::shared_ptr<AlphaModule> module_;
};

TEST_F(ModuleEventListenerTest, TypedParentModuleOfAListenerOnAModuleOfAnotherClassIsEmpty) {
    auto listener = std::make_shared<BetaListener>();
    module_->RegisterListener(listener, EventType::CUSTOM, EventSource::NONE);
    // The qualified call reaches the untyped accessor, which returns the module although its class
    // does not match; the typed one gives null because the module is not a BetaModule.
    EXPECT_EQ(listener->ModuleEventListenerBase::GetParentModule(), module_);
    EXPECT_EQ(listener->GetParentModule(), nullptr);
}

TEST_F(ModuleEventListenerTest, OneTimeListenerCallsItsFunctionAndIsOneTimeOnlyWhenRegisteredOnAModule) {
    std::shared_ptr<Event> heard;
    auto listener = std::make_shared<OneTimeListener>([&](const std::shared_ptr<Event>& event) { heard = event; });
    EXPECT_FALSE(listener->IsOneTime());
    EXPECT_EQ(listener->GetParentModule(), nullptr);
    EXPECT_EQ(listener->GetEventType(), nullptr);

    const auto event = EventBuilder("answer", EventType::CUSTOM, EventSource::RESPONSE_CONTENT).Build();
    // Hear() works without registration, so the wrapped function runs here although the listener
    // belongs to no module yet.
    listener->Hear(event);
    EXPECT_EQ(heard, event);

    module_->RegisterListener(listener, EventType::CUSTOM, EventSource::NONE);
    EXPECT_TRUE(listener->IsOneTime());
    EXPECT_FALSE(std::make_shared<BetaListener>()->IsOneTime());
}

TEST_F(ModuleEventListenerTest, OneTimeListenerErrorsReachTheCaller) {
    OneTimeListener listener([](const std::shared_ptr<Event>&) { throw std::runtime_error("callback failed"); });
    // The listener does not swallow the callback's exception; it comes out of Hear() as a
    // std::runtime_error.
    EXPECT_THROW(listener.Hear(nullptr), std::runtime_error);
}

TEST_F(ModuleEventListenerTest, HookErrorsLeaveTheirFlagUnsetAndAFailedUnregistrationKeepsTheModule) {
    auto listener = std::make_shared<FailingHooksListener>();
    listener->fail_on_registered = true;
    listener->fail_on_unregistered = true;
    module_->RegisterListener(listener, EventType::CUSTOM, EventSource::NONE);
    hub_->Idle();
    EXPECT_FALSE(listener->IsFullyRegistered());

    module_->UnregisterListener(EventType::CUSTOM, EventSource::NONE);
    hub_->Idle();
    EXPECT_FALSE(listener->IsFullyUnregistered());
    // A failed hook stops the unregistration before the module link is cleared, so the listener
    // still points to its module; the successful case in the next test ends with null.
    EXPECT_EQ(listener->GetParentModule(), module_);
}

TEST_F(ModuleEventListenerTest, ARegisteredListenerKnowsItsModuleTypeAndSourceUntilUnregistered) {
    auto listener = std::make_shared<FailingHooksListener>();
    module_->RegisterListener(listener, EventType::HUB, EventSource::SHARED_STATE);
    EXPECT_EQ(listener->GetParentModule(), module_);
    EXPECT_EQ(listener->GetEventType(), EventType::HUB);
    EXPECT_EQ(listener->GetEventSource(), EventSource::SHARED_STATE);
    // The hook is only queued at this point; the flag changes with the idle pass.
    EXPECT_FALSE(listener->IsFullyRegistered());
    hub_->Idle();
    EXPECT_TRUE(listener->IsFullyRegistered());
    EXPECT_FALSE(listener->IsFullyUnregistered());

    module_->UnregisterListener(EventType::HUB, EventSource::SHARED_STATE);
    hub_->Idle();
    EXPECT_TRUE(listener->IsFullyUnregistered());
    EXPECT_EQ(listener->GetParentModule(), nullptr);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

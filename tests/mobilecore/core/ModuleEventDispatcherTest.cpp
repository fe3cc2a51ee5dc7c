/*
 * Checks when a module's dispatcher passes an event on to the hub and when it drops it silently.
 * Init() ties the dispatcher to a module and a hub, both held weakly; Dispatch() forwards only
 * while both still exist and the dispatcher has not been unregistered. The fake hub records what
 * reaches it, which is what the tests inspect.
 */
#include "mobilecore/core/ModuleEventDispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/util/SdkError.h"
#include "support/FakeEventHub.h"
#include "support/ThrownSdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::FakeEventHub;

class SenderModule : public Module {
public:
    SenderModule() : Module("Sender") {}
    std::string GetSharedStateName() override { return "sender"; }
};

class SenderDispatcher : public ModuleEventDispatcher<SenderModule> {};

std::shared_ptr<Event> AnEvent() { return EventBuilder("out", EventType::CUSTOM, EventSource::NONE).Build(); }

TEST(ModuleEventDispatcherTest, DispatchesOnlyWhileItsModuleAndTheHubExist) {
    auto hub = FakeEventHub::Create();
    auto module = std::make_shared<SenderModule>();
    auto dispatcher = std::make_shared<SenderDispatcher>();

    // Without Init() there is no module or hub to go through, so the call returns without an error
    // and the event is lost.
    dispatcher->Dispatch(AnEvent());  // never initialised
    EXPECT_TRUE(hub->DispatchedEvents().empty());

    dispatcher->Init(module, hub);
    EXPECT_EQ(dispatcher->GetParentModule(), module);
    const auto event = AnEvent();
    dispatcher->Dispatch(event);
    EXPECT_EQ(hub->DispatchedEvents(), std::vector<std::shared_ptr<Event>>{event});

    // This was the last strong reference, so the module is destroyed here; the size stays at 1
    // below, the earlier event alone.
    module.reset();  // the dispatcher holds it only weakly
    EXPECT_EQ(dispatcher->GetParentModule(), nullptr);
    dispatcher->Dispatch(AnEvent());
    EXPECT_EQ(hub->DispatchedEvents().size(), 1u);
}

TEST(ModuleEventDispatcherTest, DropsEventsOnceTheHubIsGone) {
    auto module = std::make_shared<SenderModule>();
    auto dispatcher = std::make_shared<SenderDispatcher>();
    std::weak_ptr<FakeEventHub> weak_hub;
    {
        auto hub = FakeEventHub::Create();
        weak_hub = hub;
        dispatcher->Init(module, hub);
    }
    // The expired pointer proves that Init() did not keep the hub alive.
    EXPECT_TRUE(weak_hub.expired());
    EXPECT_NO_THROW(dispatcher->Dispatch(AnEvent()));
}

TEST(ModuleEventDispatcherTest, DropsEventsOnceUnregisteredAndPassesTheHubsErrorsOn) {
    auto hub = FakeEventHub::Create();
    auto module = std::make_shared<SenderModule>();
    auto dispatcher = std::make_shared<SenderDispatcher>();
    dispatcher->Init(module, hub);

    // With module and hub both present, a null event is refused with an error instead of being
    // dropped.
    const SdkError error = Testing::ThrownSdkError([&] { dispatcher->Dispatch(nullptr); });
    EXPECT_EQ(error.GetCode(), "general.invalid_argument");
    EXPECT_EQ(error.GetMessage(), "Provided event was null");

    dispatcher->CallOnRegistered();
    EXPECT_TRUE(dispatcher->IsFullyRegistered());
    dispatcher->CallOnUnregistered();
    EXPECT_TRUE(dispatcher->IsFullyUnregistered());
    EXPECT_EQ(dispatcher->GetParentModule(), nullptr);
    // Module and hub still exist; the unregistration alone makes the dispatcher drop this event.
    dispatcher->Dispatch(AnEvent());
    EXPECT_TRUE(hub->DispatchedEvents().empty());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

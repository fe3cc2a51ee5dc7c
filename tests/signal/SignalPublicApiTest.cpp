// The signal extension's public object on a fake hub: registering the module
// once, and sending personal data to the rules engine.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "signal/Signal.h"
#include "signal/SignalPublicApi.h"
#include "support/FakeEventHub.h"
#include "support/FakePlatformServices.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {
namespace {

// Members are built in the order they are declared, and each one uses those above it: the hub
// takes the services, the public object takes both. Reordering them would pass on pointers that
// are not built yet.
class SignalPublicApiTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_TRUE(hub_->Dispose()); }

    std::shared_ptr<FakePlatformServices> services_ = std::make_shared<FakePlatformServices>();
    std::shared_ptr<FakeEventHub> hub_ = FakeEventHub::Create(services_);
    std::shared_ptr<SignalPublicApi> api_ = SignalPublicApi::Create(hub_, services_);
};

TEST_F(SignalPublicApiTest, RegistersTheModuleOnce) {
    api_->RegisterSignal();
    // A second public object on the same hub. The module must still be there once, so the check
    // cannot rest on state of one public object alone.
    SignalPublicApi::Create(hub_, services_)->RegisterSignal();
    // Lets the hub finish its work before the list of modules is read.
    hub_->Idle();
    const auto modules = hub_->Modules();
    ASSERT_EQ(1u, modules.size());
    // The name is written in full so that it means the extension's module and not a Signal of the
    // Testing namespace.
    EXPECT_TRUE(std::dynamic_pointer_cast<QuorvaneRarodezirMobile::Signal>(modules[0]));
    EXPECT_EQ("com.quorvane.module.signal", modules[0]->GetModuleName());
}

// An empty map is turned down with a debug line and no event. Otherwise the whole map travels
// under "contextdata" in a single event.
TEST_F(SignalPublicApiTest, CollectPiiSendsTheMapToTheRulesEngine) {
    ScopedLogCapture log;
    api_->CollectPii({});
    EXPECT_TRUE(hub_->DispatchedEvents().empty());
    EXPECT_TRUE(log.Has({"debug", "com.quorvane.module.signal", "Could not trigger PII, the data is empty"}));

    const std::map<std::string, std::string> pii = {{"email", "a@b.c"}, {"name", "x"}};
    api_->CollectPii(pii);
    const auto dispatched = hub_->DispatchedEvents();
    ASSERT_EQ(1u, dispatched.size());
    EXPECT_EQ("Collect PII", dispatched[0]->GetName());
    EXPECT_EQ(EventType::SIGNAL, dispatched[0]->GetEventType());
    EXPECT_EQ(EventSource::REQUEST_CONTENT, dispatched[0]->GetEventSource());
    std::map<std::string, std::string> sent;
    ASSERT_TRUE(dispatched[0]->GetData()->GetStringMap("contextdata", sent));
    EXPECT_EQ(pii, sent);
    EXPECT_TRUE(log.Has({"debug", "com.quorvane.module.signal", "Collect PII event was dispatched"}));
    // The values belong in the event only. The log may say that an event was sent, but no captured
    // line may hold the address.
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(std::string::npos, line.message.find("a@b.c")) << line.message;
    }
}

}  // namespace
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

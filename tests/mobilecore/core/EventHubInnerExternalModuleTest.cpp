/*
 * Checks how an EventHub hosts an extension handed to RegisterExternalModule: the name it is found
 * under, the errors that refuse it, and the events and states it exchanges through its services.
 * The extension and its listener note their callbacks in a shared Journal. The tests poll that
 * journal, since a callback need not have run when the call that causes it returns. Each test
 * makes its own hub and ends by disposing of it within 5000 ms.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/externalModule/ExternalModuleServicesInterface.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/util/SdkError.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "support/FakeExtension.h"
#include "support/FakePlatformServices.h"
#include "support/RecordingModule.h"
#include "support/ThrownSdkError.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::FakeExtension;
using Testing::Journal;

TEST(EventHubInnerExternalModuleTest, ExtensionIsHostedUnderItsNameAskedOnce) {
    auto hub = EventHub::Create("TestHub", std::make_shared<Testing::FakePlatformServices>());
    auto journal = std::make_shared<Journal>();
    auto extension = std::make_shared<FakeExtension>("com.test.Extension", journal);
    hub->RegisterExternalModule(extension);

    // Checked without polling, so the name has to be taken by the time RegisterExternalModule
    // returns, whatever letter case it is looked up in.
    EXPECT_TRUE(hub->IsRegisteredModule("COM.TEST.EXTENSION"));
    EXPECT_TRUE(Testing::WaitFor([&] { return journal->Count("extension.OnRegister") == 1; }));
    // Still 1 after a registration and a lookup: the hub keeps the name it was first given.
    EXPECT_EQ(extension->name_requests, 1);
    EXPECT_TRUE(hub->Dispose(std::chrono::milliseconds(5000)));
    // No polling here: a Dispose that returns true has already run OnUnregister.
    EXPECT_EQ(journal->Count("extension.OnUnregister"), 1);
}

TEST(EventHubInnerExternalModuleTest, UnnamedNullAndDuplicateExtensionsAreRefused) {
    auto hub = EventHub::Create("TestHub", std::make_shared<Testing::FakePlatformServices>());
    hub->RegisterModule(std::make_shared<Testing::RecordingModule>("com.test.taken"));
    auto journal = std::make_shared<Journal>();
    struct Case {
        const char* label;
        std::shared_ptr<FakeExtension> extension;
        const char* code;
        const char* message;
    };
    // The last name differs from the registered "com.test.taken" in letter case only, so it
    // conflicts just because names are compared without case.
    const Case cases[] = {
        {"null", nullptr, "general.invalid_argument", "Provided module was null"},
        {"empty name", std::make_shared<FakeExtension>("", journal), "external_module.bad_module_name",
         "Extensions must have a name"},
        {"name taken", std::make_shared<FakeExtension>("COM.test.taken", journal),
         "external_module.dup_module_name", "Name conflicts with previously registered name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SdkError error = Testing::ThrownSdkError([&] { hub->RegisterExternalModule(c.extension); });
        EXPECT_EQ(error.GetCode(), c.code);
        EXPECT_EQ(error.GetMessage(), c.message);
    }
    EXPECT_TRUE(hub->Dispose(std::chrono::milliseconds(5000)));
}

TEST(EventHubInnerExternalModuleThreadsTest, ExtensionHearsDispatchedEventsAndPublishesItsState) {
    auto platform_services = std::make_shared<Testing::FakePlatformServices>();
    platform_services->SetJsonUtilityService(CreateNativeJsonUtilityService());
    auto hub = EventHub::Create("TestHub", platform_services);
    auto journal = std::make_shared<Journal>();
    auto extension = std::make_shared<FakeExtension>("com.test.Extension", journal);
    auto listener = std::make_shared<Testing::FakeListener>("listener", journal);
    // Set before RegisterExternalModule, because the hook runs as part of registration and would
    // otherwise be missed.
    extension->on_register = [&](ExternalModuleServicesInterface& services) {
        services.RegisterListener(listener, EventType::CUSTOM->GetName(),
                                  EventSource::REQUEST_CONTENT->GetName());
    };
    hub->RegisterExternalModule(extension);
    Testing::Signal started;
    hub->FinishModulesRegistration([&] { started.Notify(); });
    ASSERT_TRUE(started.WaitFor());
    // The event must not be dispatched before this, or it could be processed while no listener is
    // there to hear it.
    ASSERT_TRUE(Testing::WaitFor([&] { return journal->Count("listener.OnRegistered") == 1; }));

    hub->Dispatch(EventBuilder("request", EventType::CUSTOM, EventSource::REQUEST_CONTENT).Build());
    EXPECT_TRUE(Testing::WaitFor([&] { return journal->Count("listener.Hear(request)") == 1; }));

    extension->Services()->SetSharedEventState("{\"ready\": true}", nullptr);
    // The state is found under the lower-case form of the extension's name. It comes back as JSON
    // text, which is parsed below so that spacing does not matter.
    auto text = extension->Services()->GetSharedEventState("com.test.extension", nullptr);
    ASSERT_NE(nullptr, text);
    EXPECT_TRUE(CreateNativeJsonUtilityService()->CreateJsonObject(*text)->GetBoolean("ready"));
    EXPECT_TRUE(hub->Dispose(std::chrono::milliseconds(5000)));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

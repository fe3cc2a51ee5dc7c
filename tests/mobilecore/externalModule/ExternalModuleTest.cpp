/*
 * Runs ExternalModule against a fake event hub. A fake extension is registered, its on_register
 * hook registers fake listeners through the services object it receives, and each outcome is read
 * back from the shared journal of callbacks, the errors the extension was told of, the captured
 * log lines or the hub's recorded shared-state calls. Registration callbacks are queued and run
 * while the test idles the hub, whereas Hear arrives on the module's own thread. Most tests
 * therefore register, idle and deliver, and wait before checking anything that depends on Hear.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/core/ModuleEventProcessor.h"
#include "mobilecore/externalModule/ExternalModule.h"
#include "mobilecore/externalModule/ExternalModuleInterface.h"
#include "mobilecore/externalModule/ExternalModuleListener.h"
#include "mobilecore/externalModule/ExternalModuleListenerInterface.h"
#include "mobilecore/externalModule/ExternalModuleServicesImpl.h"
#include "mobilecore/externalModule/ExternalModuleServicesInterface.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/StringUtils.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "support/FakeEventHub.h"
#include "support/FakeExtension.h"
#include "support/FakePlatformServices.h"
#include "support/ScopedLogCapture.h"
#include "support/ThrownSdkError.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::FakeEventHub;
using Testing::FakeExtension;
using Testing::FakeListener;
using Testing::FakeLoggingService;
using Testing::FakePlatformServices;
using Testing::Journal;
using Testing::ScopedLogCapture;
using Testing::ThrownSdkError;
using Testing::WaitFor;

// The event carries no data and has no number yet. The hub numbers it on delivery, and
// shared-state versions are taken from that number, so an event has to be delivered before it can
// stand for a version.
std::shared_ptr<Event> MakeExternalModuleEvent(const std::string& name, const std::shared_ptr<EventType>& type,
                                 const std::shared_ptr<EventSource>& source) {
    return EventBuilder(name, type, source).Build();
}

// Whether a line of that level and tag starts with `prefix`.
bool Logged(const std::vector<FakeLoggingService::Line>& lines, const std::string& level,
            const std::string& tag, const std::string& prefix) {
    for (const auto& line : lines) {
        // Searching backwards from position 0 can only match at the start of the message, so this
        // is a starts-with test. The error text that follows a prefix such as "Failed to register
        // external module.\n" need not be known.
        if (line.level == level && line.tag == tag && line.message.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// The extension was told of exactly one error, of `code`, and a line of
// `level` under the module's name starting with `prefix` was logged.
void ExpectOneReportedError(FakeExtension& extension, const ScopedLogCapture& log, const std::string& code,
                            const std::string& level, const std::string& prefix) {
    // One copy is taken so that the count and the element checked below come from the same moment.
    const auto errors = extension.Errors();
    // Keeps errors[0] from being read when nothing was reported. A fatal assertion in a helper
    // only leaves the helper, so the calling test carries on after a failure.
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(code, errors[0].GetCode());
    // The tag is fixed, so this helper only suits an extension made with the default name of
    // MakeExtension.
    EXPECT_TRUE(Logged(log.Lines(), level, "com.example.ext", prefix));
}

// Members are built in the order they are declared: the log capture comes first, so it is in place
// before the others are made, and the platform services come before the hub that is created from
// them. Extension and listeners write to one journal, which is what makes the order of their
// callbacks comparable.
class ExternalModuleTest : public ::testing::Test {
protected:
    // The hub already holds this same services object, so setting the JSON service now is early
    // enough: it is looked up when a shared state is converted, not when the hub is created.
    void SetUp() override { platform_services_->SetJsonUtilityService(CreateNativeJsonUtilityService()); }

    // Runs after tests that have disposed of the hub themselves too, so a second Dispose has to
    // succeed as well.
    void TearDown() override { EXPECT_TRUE(hub_->Dispose()); }

    // The default name is also the log tag that ExpectOneReportedError looks for.
    std::shared_ptr<FakeExtension> MakeExtension(const std::string& name = "com.example.ext") {
        return std::make_shared<FakeExtension>(name, journal_);
    }

    std::shared_ptr<FakeListener> MakeListener(const std::string& id) {
        return std::make_shared<FakeListener>(id, journal_);
    }

    // Registers the extension on the hub and runs the module's queued
    // callbacks (its OnRegistered and those of listeners registered from there).
    std::shared_ptr<ExternalModule> Register(const std::shared_ptr<FakeExtension>& extension) {
        ExternalModule::RegisterOn(*hub_, extension);
        // The newest module is the last in the list. It is fetched before idling, so the caller
        // gets the module even if a queued callback were to remove it. The cast gives null if the
        // last module is of another type.
        auto module = std::dynamic_pointer_cast<ExternalModule>(hub_->Modules().back());
        hub_->Idle();
        return module;
    }

    // Registers an extension whose OnRegister registers `exact` for
    // ("com.example.type", "com.example.source") and `wildcard` for every
    // event (either may be empty), and lets the module base report both.
    std::shared_ptr<FakeExtension> RegisterListening(const std::shared_ptr<FakeListener>& exact,
                                                     const std::shared_ptr<FakeListener>& wildcard) {
        auto extension = MakeExtension();
        // The hook is stored in the extension and copies both pointers, so it keeps the listeners
        // alive by itself and does not depend on the caller's references.
        extension->on_register = [exact, wildcard](ExternalModuleServicesInterface& services) {
            if (exact) {
                services.RegisterListener(exact, "com.example.type", "com.example.source");
            }
            if (wildcard) {
                services.RegisterWildcardListener(wildcard);
            }
        };
        Register(extension);
        // Idles once more, so that work queued while the extension was registering its listeners
        // has also run before the caller looks at the journal.
        hub_->Idle();
        return extension;
    }

    // Events are heard on the module's own thread, in order: once `marker`
    // was heard by the wildcard listener `id`, everything delivered before it was.
    void DeliverMarkerAndWait(const std::string& id) {
        // This pair differs from the one RegisterListening uses for the exact listener, so only a
        // wildcard listener hears the marker.
        hub_->Deliver(MakeExternalModuleEvent("marker", EventType::CUSTOM, EventSource::NONE));
        // The count must be exactly 1, so a test can use this once: on a second call the first
        // marker would satisfy the wait at once, or the count would already be 2.
        ASSERT_TRUE(WaitFor([&] { return journal_->Count(id + ".Hear(marker)") == 1; }));
    }

    ScopedLogCapture log_{LoggingMode::VERBOSE_LOG};
    std::shared_ptr<Journal> journal_ = std::make_shared<Journal>();
    std::shared_ptr<FakePlatformServices> platform_services_ = std::make_shared<FakePlatformServices>();
    std::shared_ptr<FakeEventHub> hub_ = FakeEventHub::Create(platform_services_);
};

using ExternalModuleThreadsTest = ExternalModuleTest;

TEST_F(ExternalModuleTest, RegisterOnRefusesEmptyAndDuplicateNamesAndEmptyExtensions) {
    // Holds the name that the second case below repeats in other letter case.
    Register(MakeExtension("com.example.First"));
    struct Case {
        const char* what;
        std::shared_ptr<ExternalModuleInterface> extension;
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"empty name", MakeExtension(""), "external_module.bad_module_name", "Extensions must have a name"},
        {"same name in other case", MakeExtension("COM.EXAMPLE.first"), "external_module.dup_module_name",
         "Name conflicts with previously registered name"},
        {"no extension", nullptr, "general.invalid_argument", "Provided module was null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each refusal must come as an exception from RegisterOn itself, before any idling, and
        // not as an error reported to the extension later.
        const SdkError error = ThrownSdkError([&] { ExternalModule::RegisterOn(*hub_, c.extension); });
        EXPECT_EQ(c.code, error.GetCode());
        EXPECT_EQ(c.message, error.GetMessage());
    }
    // Only the module registered at the start is left: a refused registration adds nothing to the
    // hub.
    EXPECT_EQ(1u, hub_->Modules().size());
}

// The name of a kit module that no module holds is taken like any other (the
// extension stands in for that module); once held, it is refused in any
// letter case.
TEST_F(ExternalModuleTest, RegisterOnTakesAKitModulesNameThatNoModuleHolds) {
    const char* const names[] = {"com.quorvane.module.identity", "COM.QUORVANE.MODULE.ANALYTICS",
                                 "com.quorvane.module.Signal"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        // There is no idling between the two registrations, so the name must count as held as soon
        // as RegisterOn returns, before the module's queued callback has run.
        ExternalModule::RegisterOn(*hub_, MakeExtension(name));
        // Lower case repeats the first name exactly and differs from the other two only in case,
        // so the loop covers both an identical and a case-folded duplicate.
        const SdkError error = ThrownSdkError(
            [&] { ExternalModule::RegisterOn(*hub_, MakeExtension(StringUtils::ToLower(name))); });
        EXPECT_EQ("external_module.dup_module_name", error.GetCode());
        EXPECT_EQ("Name conflicts with previously registered name", error.GetMessage());
    }
    // One module per name; the three refused attempts left none behind.
    EXPECT_EQ(3u, hub_->Modules().size());
}

TEST_F(ExternalModuleTest, RegistrationHandsServicesToTheExtensionAndAsksItsNameOnce) {
    auto extension = MakeExtension("com.example.Named");
    auto module = Register(extension);

    ASSERT_NE(nullptr, module);
    EXPECT_NE(nullptr, extension->Services());
    EXPECT_EQ("com.example.Named", module->GetSharedStateName());
    EXPECT_TRUE(Logged(log_.Lines(), "debug", "com.example.Named",
                       "Registered external module \"com.example.Named\""));

    // Shared states, events and unregistration read the stored name.
    extension->Services()->SetSharedEventState("{\"a\":1}", nullptr);
    hub_->Deliver(MakeExternalModuleEvent("e", EventType::CUSTOM, EventSource::NONE));
    // Disposing here rather than in TearDown makes the unregistration happen while the log and the
    // request count can still be checked.
    EXPECT_TRUE(hub_->Dispose());
    // Registration, a shared state, an event and the unregistration have all happened by now, yet
    // the extension was asked once. An extension that changed its answer could not split the
    // module's identity.
    EXPECT_EQ(1, extension->name_requests.load());
    EXPECT_TRUE(Logged(log_.Lines(), "debug", "com.example.Named",
                       "Unregistered external module \"com.example.Named\""));
}

TEST_F(ExternalModuleTest, ThrowingOnRegisterLeavesTheModuleRegisteredAndIsReported) {
    auto extension = MakeExtension();
    extension->throw_on_register = true;
    auto module = Register(extension);

    // The extension's failure does not undo the registration: the module stays on the hub under
    // its name, and the extension learns of the problem through its error callback.
    EXPECT_TRUE(module->IsRegistered());
    EXPECT_TRUE(hub_->IsRegisteredModule("com.example.ext"));
    ExpectOneReportedError(*extension, log_, "test.on_register", "debug",
                           "Failed to register external module.\n");
    // The success line must come after the extension's callback has returned, so a throw skips it.
    EXPECT_FALSE(Logged(log_.Lines(), "debug", "com.example.ext", "Registered external module"));
}

TEST_F(ExternalModuleTest, ThrowingOnUnregisterIsReportedAndAThrowingErrorHandlerIsSwallowed) {
    auto extension = MakeExtension();
    extension->throw_on_unregister = true;
    // The handler that is told of the first error throws as well. That second exception must
    // neither escape nor be reported again, which would make two errors or an endless loop.
    extension->throw_on_error = true;
    Register(extension);

    // Dispose still succeeds, so a throwing extension cannot block the hub from shutting down.
    EXPECT_TRUE(hub_->Dispose());
    ExpectOneReportedError(*extension, log_, "test.on_unregister", "debug",
                           "Failed to unregister external module.\n");
}

TEST_F(ExternalModuleTest, SecondListenerForOnePairReplacesTheFirst) {
    auto extension = MakeExtension();
    auto first = MakeListener("first");
    auto second = MakeListener("second");
    // Capturing by reference works because the hook runs inside Register, while the locals of this
    // test still exist.
    extension->on_register = [&](ExternalModuleServicesInterface& services) {
        // Both before the module base reports the first one registered.
        services.RegisterListener(first, "com.example.type", "com.example.source");
        services.RegisterListener(second, "com.example.type", "com.example.source");
    };
    auto module = Register(extension);
    hub_->Idle();

    // The first listener is not dropped silently: it is told it was registered, then that it was
    // unregistered, and only then does the second one take over. Each listener thus sees matching
    // calls in a fixed order.
    EXPECT_EQ((std::vector<std::string>{"extension.OnRegister", "first.OnRegistered", "first.OnUnregistered",
                                        "second.OnRegistered"}),
              journal_->Entries());
    const ExternalModule::ListenerKey key(EventType::Get("com.example.type"),
                                          EventSource::Get("com.example.source"));
    // Both registrations have been reported, so nothing may be left waiting under the key. A
    // leftover would be matched to a later report for the same pair.
    EXPECT_EQ(nullptr, module->FindPendingListener(key, false));
}

TEST_F(ExternalModuleTest, PairNamesDifferingOnlyInCaseAreOnePair) {
    auto extension = MakeExtension();
    auto first = MakeListener("first");
    auto second = MakeListener("second");
    extension->on_register = [&](ExternalModuleServicesInterface& services) {
        services.RegisterListener(first, "com.example.CaseType", "com.example.CaseSource");
        // Type and source both differ from the line above in letter case only. If either were
        // compared by exact case, there would be two pairs, and the first listener would never be
        // unregistered.
        services.RegisterListener(second, "COM.EXAMPLE.casetype", "com.example.casesource");
    };
    Register(extension);
    hub_->Idle();

    EXPECT_EQ((std::vector<std::string>{"extension.OnRegister", "first.OnRegistered", "first.OnUnregistered",
                                        "second.OnRegistered"}),
              journal_->Entries());
}

TEST_F(ExternalModuleTest, ListenerRegisteredAfterUnregistrationStaysPending) {
    auto extension = MakeExtension();
    auto module = Register(extension);
    auto services = extension->Services();
    // The order matters: the module is asked to unregister first, and the listener is added
    // afterwards without idling in between.
    services->UnregisterModule();
    auto late = MakeListener("late");
    services->RegisterListener(late, "com.example.type", "com.example.source");
    hub_->Idle();

    const ExternalModule::ListenerKey key(EventType::Get("com.example.type"),
                                          EventSource::Get("com.example.source"));
    // The module has stored the listener, but the base never reports it registered, so it stays
    // pending and gets no OnRegistered.
    EXPECT_EQ(late, module->FindPendingListener(key, false));
    EXPECT_EQ(0, journal_->Count("late.OnRegistered"));
}

TEST_F(ExternalModuleTest, EmptyListenerIsRefused) {
    auto extension = MakeExtension();
    Register(extension);
    // Both ways to register check the listener themselves and throw to the caller. The type and
    // source names play no part in the refusal.
    for (bool wildcard : {false, true}) {
        SCOPED_TRACE(wildcard ? "wildcard" : "exact");
        const SdkError error = ThrownSdkError([&] {
            if (wildcard) {
                extension->Services()->RegisterWildcardListener(nullptr);
            } else {
                extension->Services()->RegisterListener(nullptr, "t", "s");
            }
        });
        EXPECT_EQ("general.invalid_argument", error.GetCode());
        EXPECT_EQ("Listener was null", error.GetMessage());
    }
}

TEST_F(ExternalModuleTest, ThrowingListenerRegistrationIsReported) {
    auto listener = MakeListener("listener");
    listener->throw_on_registered = true;
    auto extension = RegisterListening(nullptr, listener);

    // A listener's failure is logged as an error, while failures of the extension's own register
    // and unregister callbacks are logged at debug level. The extension is told in both cases.
    ExpectOneReportedError(*extension, log_, "test.listener_registered", "error",
                           "Failed to respond to external listener registration.\n");
}

TEST_F(ExternalModuleTest, UnregisteringTellsTheListenersBeforeTheExtension) {
    auto exact = MakeListener("exact");
    auto wildcard = MakeListener("wildcard");
    auto extension = RegisterListening(exact, wildcard);

    extension->Services()->UnregisterModule();
    // Listeners and module are taken down by queued work, so the hub is idled until the module has
    // left the list.
    ASSERT_TRUE(hub_->IdleUntil([&] { return hub_->Modules().empty(); }));

    const auto entries = journal_->Entries();
    // Six entries are OnRegister and OnUnregister of the extension plus OnRegistered and
    // OnUnregistered of two listeners.
    ASSERT_EQ(6u, entries.size());
    // Only the extension's place is fixed. Which of the two listeners is told first is left open,
    // so their entries are counted and not compared by position.
    EXPECT_EQ("extension.OnUnregister", entries.back());
    EXPECT_EQ(1, journal_->Count("exact.OnUnregistered"));
    EXPECT_EQ(1, journal_->Count("wildcard.OnUnregistered"));
}

TEST_F(ExternalModuleTest, ModuleListenerWithoutModuleLogsAndDoesNothing) {
    // Made without a parent module, as a listener would be that has lost it. Each callback has to
    // check for the parent before using it.
    auto listener = std::make_shared<ExternalModuleListener>();
    listener->Hear(MakeExternalModuleEvent("e", EventType::CUSTOM, EventSource::NONE));
    listener->OnRegistered();
    listener->OnUnregistered();

    int lines = 0;
    for (const auto& line : log_.Lines()) {
        EXPECT_EQ(
            (FakeLoggingService::Line{"error", "ExternalModuleListener", "Parent module not available"}),
            line);
        ++lines;
    }
    // One line for each of the three calls, and the loop has shown that no other line was logged.
    EXPECT_EQ(3, lines);
}

TEST_F(ExternalModuleTest, CallbackWithoutPendingOrRegisteredListenerOnlyWarns) {
    auto module = Register(MakeExtension());
    auto stray = std::make_shared<ExternalModuleListener>();
    // The callbacks are called directly with a listener that was never handed to the module, so
    // the lookup finds neither a pending nor a registered one. Each call must log a warning and
    // return.
    module->ExternalListener_OnRegistered(EventType::CUSTOM, EventSource::NONE, stray);
    module->ExternalListener_Hear(MakeExternalModuleEvent("e", EventType::CUSTOM, EventSource::NONE), stray);
    module->ExternalListener_OnUnregistered(EventType::CUSTOM, EventSource::NONE, stray);

    for (const char* message : {"No listener to register in listener callback", "No listener to hear event",
                                "No listener to unregister in listener callback"}) {
        SCOPED_TRACE(message);
        EXPECT_TRUE(Logged(log_.Lines(), "warning", "com.example.ext", message));
    }
}

TEST_F(ExternalModuleTest, SetSharedEventStatePublishesConvertedOrPendingState) {
    auto extension = MakeExtension();
    Register(extension);
    auto services = extension->Services();
    auto event = MakeExternalModuleEvent("e", EventType::CUSTOM, EventSource::NONE);
    hub_->Deliver(event);  // numbers it 0
    auto later = MakeExternalModuleEvent("later", EventType::CUSTOM, EventSource::NONE);
    hub_->Deliver(later);  // numbers it 1

    // The later event is used first to show that the version comes from the event passed and not
    // from the order of calls: later gives 1, event gives 0, and no event gives -1.
    services->SetSharedEventState("{\"count\": 5, \"name\": \"x\"}", later);
    services->SetSharedEventState("", event);
    services->SetSharedEventState("{\"unversioned\": true}", nullptr);

    const auto calls = hub_->SharedStateCalls();
    ASSERT_EQ(3u, calls.size());
    for (const auto& call : calls) {
        EXPECT_EQ("CreateOrUpdate", call.operation);
        EXPECT_EQ("com.example.ext", call.owner);
    }
    EXPECT_EQ(1, calls[0].version);
    ASSERT_NE(nullptr, calls[0].data);
    // The fallbacks 0 and "" differ from the expected values, so a key lost in conversion fails
    // the check and is not hidden by its default.
    EXPECT_EQ(5.0, calls[0].data->OptDouble("count", 0));
    EXPECT_EQ("x", calls[0].data->OptString("name", ""));
    EXPECT_EQ(0, calls[1].version);
    EXPECT_EQ(nullptr, calls[1].data);  // pending
    EXPECT_EQ(-1, calls[2].version);
    ASSERT_NE(nullptr, calls[2].data);
    EXPECT_TRUE(calls[2].data->OptBoolean("unversioned", false));
    EXPECT_TRUE(extension->Errors().empty());
}

TEST_F(ExternalModuleTest, SetSharedEventStateWithBadJsonReportsAndPublishesPending) {
    auto extension = MakeExtension();
    Register(extension);
    auto services = extension->Services();
    // The first text cannot be parsed. The second is valid JSON but an array, and a shared state
    // has to be an object with named values.
    const char* texts[] = {"{not json", "[1, 2]"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        services->SetSharedEventState(text, nullptr);
    }

    const auto calls = hub_->SharedStateCalls();
    // Bad text does not stop the call: the state is still published, as pending, so the hub hears
    // of it even though the data is unusable.
    ASSERT_EQ(2u, calls.size());
    EXPECT_EQ(nullptr, calls[0].data);
    EXPECT_EQ(nullptr, calls[1].data);
    const auto errors = extension->Errors();
    ASSERT_EQ(2u, errors.size());
    for (const auto& error : errors) {
        EXPECT_EQ("json.serialization_error", error.GetCode());
    }
    EXPECT_TRUE(Logged(log_.Lines(), "error", "com.example.ext",
                       "Error creating shared state event data from json.\n"));
}

TEST_F(ExternalModuleTest, GetSharedEventStateGivesJsonTextOnlyForAPublishedState) {
    auto extension = MakeExtension();
    Register(extension);
    auto services = extension->Services();
    auto state = std::make_shared<EventData>();
    state->PutInteger("level", 3).PutStringMap("nested", {{"k", "v"}});
    hub_->SetSharedState("com.example.other", state);
    hub_->SetSharedState("com.example.pending", nullptr);

    auto text = services->GetSharedEventState("com.example.other", nullptr);
    ASSERT_NE(nullptr, text);
    // The text is parsed again and not compared as a string, so the order of keys and the spacing
    // may vary.
    auto json = CreateNativeJsonUtilityService()->CreateJsonObject(*text);
    EXPECT_EQ(3, json->GetInt("level"));
    EXPECT_EQ("v", json->GetJsonObject("nested")->GetString("k"));

    // A pending state and one that was never set look the same to the extension: both give null.
    EXPECT_EQ(nullptr, services->GetSharedEventState("com.example.pending", nullptr));
    EXPECT_EQ(nullptr, services->GetSharedEventState("com.example.never", nullptr));
}

TEST_F(ExternalModuleTest, SharedStatesWithoutServicesRaiseMissingService) {
    auto extension = MakeExtension();
    Register(extension);
    auto services = extension->Services();
    // A state must exist for the read to have something to convert; with no state it would have no
    // need of the JSON service.
    hub_->SetSharedState("com.example.other", std::make_shared<EventData>());
    // Taken away after registration, which shows that the module asks for the service on each call
    // and does not keep the one it started with.
    platform_services_->SetJsonUtilityService(nullptr);

    const std::function<void()> calls[] = {
        [&] { services->SetSharedEventState("{}", nullptr); },
        [&] { services->GetSharedEventState("com.example.other", nullptr); },
    };
    for (const auto& call : calls) {
        const SdkError error = ThrownSdkError(call);
        EXPECT_EQ("platform_services.missing_service", error.GetCode());
        EXPECT_EQ("JsonUtilityService unavailable.", error.GetMessage());
    }
    // The error is raised before anything is published. States placed with SetSharedState are the
    // test's own and are not recorded as calls.
    EXPECT_TRUE(hub_->SharedStateCalls().empty());
}

TEST_F(ExternalModuleTest, SharedStatesWithoutPlatformServicesRaiseMissingService) {
    // A hub of its own, because the fixture's hub always has platform services. The message tells
    // this case apart from the one where only the JSON service is missing.
    auto hub = FakeEventHub::Create(nullptr);
    auto extension = MakeExtension();
    ExternalModule::RegisterOn(*hub, extension);
    hub->Idle();
    hub->SetSharedState("com.example.other", std::make_shared<EventData>());

    const SdkError error = ThrownSdkError([&] { extension->Services()->SetSharedEventState("", nullptr); });
    EXPECT_EQ("platform_services.missing_service", error.GetCode());
    EXPECT_EQ("PlatformServices unavailable.", error.GetMessage());
    const SdkError read =
        ThrownSdkError([&] { extension->Services()->GetSharedEventState("com.example.other", nullptr); });
    EXPECT_EQ("PlatformServices unavailable.", read.GetMessage());
    // TearDown only disposes of the fixture's hub, so this one is disposed of here.
    EXPECT_TRUE(hub->Dispose());
}

TEST_F(ExternalModuleTest, ClearSharedEventStatesForwardsToTheHub) {
    auto extension = MakeExtension();
    Register(extension);
    extension->Services()->SetSharedEventState("{\"a\": 1}", nullptr);
    extension->Services()->ClearSharedEventStates();

    const auto calls = hub_->SharedStateCalls();
    ASSERT_EQ(2u, calls.size());
    // Entry 0 is the state published just before; the clear must reach the hub as a separate call
    // after it.
    EXPECT_EQ("Clear", calls[1].operation);
    EXPECT_FALSE(hub_->HasSharedEventState("com.example.ext"));
}

TEST_F(ExternalModuleTest, ServicesDoNothingOnceTheModuleIsUnregistered) {
    auto extension = MakeExtension();
    Register(extension);
    auto services = extension->Services();
    // A readable state is put in place first, so the null result below is due to the unregistered
    // module and not to a missing state.
    hub_->SetSharedState("com.example.other", std::make_shared<EventData>());

    ASSERT_TRUE(hub_->Dispose());
    EXPECT_EQ(nullptr, services->GetSharedEventState("com.example.other", nullptr));
    services->SetSharedEventState("{}", nullptr);
    EXPECT_TRUE(hub_->SharedStateCalls().empty());
}

TEST_F(ExternalModuleTest, ServicesDoNothingOnceTheModuleIsGone) {
    auto module = std::make_shared<ExternalModule>("com.example.gone", MakeExtension("com.example.gone"));
    auto services = std::make_shared<ExternalModuleServicesImpl>(module);
    // Drops the test's reference. The services object must not own the module, so this destroys
    // it, and every call below finds no module to pass on to.
    module.reset();

    auto listener = MakeListener("late");
    services->RegisterListener(listener, "t", "s");
    services->RegisterWildcardListener(listener);
    services->SetSharedEventState("{}", nullptr);
    services->ClearSharedEventStates();
    services->UnregisterModule();
    EXPECT_EQ(nullptr, services->GetSharedEventState("com.example.other", nullptr));
    EXPECT_TRUE(journal_->Entries().empty());
    // Even logging is ruled out: calls on a module that is gone return without a trace, and the
    // read gives null.
    EXPECT_TRUE(log_.Lines().empty());
}

// A processor that always fails, to see the module hand its errors to the extension.
class ThrowingProcessor : public ModuleEventProcessorBase {
public:
    std::shared_ptr<Event> Process(const std::shared_ptr<Event>&) override {
        // Ends the method by exception, so there is no value to return. The test below looks for
        // this code.
        QRM_THROW("test.process", "processor failed");
    }
};

TEST_F(ExternalModuleTest, ErrorsOfTheModulesProcessorsReachTheExtension) {
    auto extension = MakeExtension();
    auto module = Register(extension);
    module->RegisterProcessor(std::make_shared<ThrowingProcessor>());
    // Lets the hub finish adding the processor before the event is sent.
    hub_->Idle();
    // The outcome is checked straight away with no wait, so the test counts on processors having
    // run by the time Deliver returns, unlike listeners.
    hub_->Deliver(MakeExternalModuleEvent("e", EventType::CUSTOM, EventSource::NONE));

    ExpectOneReportedError(*extension, log_, "test.process", "debug",
                           "External module threw an exception processing: \n");
}

TEST_F(ExternalModuleThreadsTest, WildcardAndExactListenersEachHearAnEventOnce) {
    auto exact = MakeListener("exact");
    auto wildcard = MakeListener("wildcard");
    auto extension = RegisterListening(exact, wildcard);

    hub_->Deliver(
        MakeExternalModuleEvent("matching", EventType::Get("com.example.type"), EventSource::Get("com.example.source")));
    hub_->Deliver(MakeExternalModuleEvent("other", EventType::CUSTOM, EventSource::NONE));
    // Once the marker has been heard, the earlier events are done with, which gives the count of 0
    // below its meaning: the exact listener had its chance to hear "other" and did not.
    DeliverMarkerAndWait("wildcard");

    EXPECT_EQ(1, journal_->Count("exact.Hear(matching)"));
    EXPECT_EQ(1, journal_->Count("wildcard.Hear(matching)"));
    EXPECT_EQ(0, journal_->Count("exact.Hear(other)"));
    EXPECT_EQ(1, journal_->Count("wildcard.Hear(other)"));
    EXPECT_TRUE(extension->Errors().empty());
}

TEST_F(ExternalModuleThreadsTest, ThrowingHearIsReportedAndLaterEventsStillArrive) {
    auto listener = MakeListener("listener");
    listener->throw_on_hear = true;
    auto extension = RegisterListening(nullptr, listener);
    extension->throw_on_error = true;  // swallowed as well

    hub_->Deliver(MakeExternalModuleEvent("first", EventType::CUSTOM, EventSource::NONE));
    // Hear runs on another thread, so the error has to be waited for.
    ASSERT_TRUE(WaitFor([&] { return extension->Errors().size() == 1; }));
    EXPECT_EQ("test.hear", extension->Errors()[0].GetCode());
    // Checked without a wait of its own, so the line must be logged before the extension is told
    // of the error.
    EXPECT_TRUE(
        Logged(log_.Lines(), "error", "com.example.ext", "External listener fail to respond to Hear.\n"));
    // The module catches the exception itself; it must not travel on to whatever runs its tasks.
    EXPECT_FALSE(Logged(log_.Lines(), "warning", "com.example.ext", "Task threw an error."));

    // Cleared only after the first error has arrived, so the first Hear has surely thrown and the
    // second event surely finds the flag off.
    listener->throw_on_hear = false;
    hub_->Deliver(MakeExternalModuleEvent("second", EventType::CUSTOM, EventSource::NONE));
    EXPECT_TRUE(WaitFor([&] { return journal_->Count("listener.Hear(second)") == 1; }));
}

TEST_F(ExternalModuleThreadsTest, EventsAreHeardInOrderOnTheModulesThread) {
    auto listener = MakeListener("listener");
    RegisterListening(nullptr, listener);

    std::vector<std::string> expected;
    // Enough events that a delivery out of order would be likely to show.
    for (int i = 0; i < 50; ++i) {
        const std::string name = "event" + std::to_string(i);
        hub_->Deliver(MakeExternalModuleEvent(name, EventType::CUSTOM, EventSource::NONE));
        expected.push_back("listener.Hear(" + name + ")");
    }
    DeliverMarkerAndWait("listener");
    // The marker is heard by the same listener, so it ends the expected list, which then has 51
    // entries.
    expected.push_back("listener.Hear(marker)");

    auto entries = journal_->Entries();
    // What remains must match exactly, so this also fails if an event is heard twice.
    entries.erase(entries.begin(), entries.begin() + 2);  // extension.OnRegister, listener.OnRegistered
    EXPECT_EQ(expected, entries);
}

TEST_F(ExternalModuleThreadsTest, ExtensionMayCallItsServicesFromInsideHear) {
    auto extension = MakeExtension();
    auto journal = journal_;
    // A listener that publishes a state and registers another listener from Hear.
    class Reentrant : public Object, public virtual ExternalModuleListenerInterface {
    public:
        Reentrant(std::shared_ptr<FakeExtension> extension, std::shared_ptr<FakeListener> extra)
            : extension_(std::move(extension)), extra_(std::move(extra)) {}
        void OnRegistered() override {}
        void Hear(const std::shared_ptr<Event>& event) override {
            // Calls back into the module from within its own Hear. If the module held a lock that
            // these calls need while calling the listener, the test would hang here.
            auto services = extension_->Services();
            services->SetSharedEventState("{\"heard\": \"" + event->GetName() + "\"}", event);
            services->RegisterListener(extra_, "com.example.extra", "com.example.source");
            // Comes last, so that when the waiting test wakes up, both service calls have been
            // made.
            heard.Notify();
        }
        void OnUnregistered() override {}
        Testing::Signal heard;

    private:
        std::shared_ptr<FakeExtension> extension_;
        std::shared_ptr<FakeListener> extra_;
    };
    auto extra = MakeListener("extra");
    auto reentrant = std::make_shared<Reentrant>(extension, extra);
    // The listener owns the extension, and the extension keeps this hook. Capturing the listener
    // by reference avoids a cycle of owners in which neither would ever be freed.
    extension->on_register = [&](ExternalModuleServicesInterface& services) {
        services.RegisterWildcardListener(reentrant);
    };
    Register(extension);
    hub_->Idle();

    hub_->Deliver(MakeExternalModuleEvent("e", EventType::CUSTOM, EventSource::NONE));
    ASSERT_TRUE(reentrant->heard.WaitFor());
    // The extra listener was registered from the module's thread, so its report may reach the hub
    // at any time; idling goes on until it has been handled.
    ASSERT_TRUE(hub_->IdleUntil([&] { return journal->Count("extra.OnRegistered") == 1; }));
    const auto calls = hub_->SharedStateCalls();
    // The call was recorded before the signal was raised, so it can be read here without a further
    // wait.
    ASSERT_EQ(1u, calls.size());
    ASSERT_NE(nullptr, calls[0].data);
    EXPECT_EQ("e", calls[0].data->OptString("heard", ""));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

/*
 * Drives the public calls of VKTCore and checks what comes out: events on the hub, error values,
 * log lines and callbacks. Tests that touch the core open a KitTestBed, which counts the cores
 * built and gives access to the log. A recorder extension puts the events it hears into an Inbox
 * that the test waits on. The first call that needs the core builds it through
 * MobileRarodezirCoreBridge, and ResetInstance drops it again. Answers can arrive after a call has
 * returned, so the tests wait on a Signal or the Inbox before they compare.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "mobilecore/core/Core.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/util/SdkError.h"
#include "platform/api/DataMarshaller.h"
#include "platform/api/KitTestBed.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "platform/api/VKTCore.h"
#include "platform/api/VKTExtensionError.h"
#include "platform/os/JsonSerialization.h"
#include "platform/services/localstorage/AppInfo.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::Heard;
using Testing::Inbox;
using Testing::KitTestBed;
using Line = Testing::FakeLoggingService::Line;

PlatformValue T(const std::string& text) {
    return PlatformValue::Text(text);
}

PlatformValue Dict(const std::vector<PlatformValue::Entry>& entries) {
    return PlatformValue::Dictionary(entries);
}

std::string StringOf(const Heard& heard, const std::string& key) {
    // The placeholder stays when the lookup stores nothing, so a missing key cannot pass for a key
    // with empty text.
    std::string value = "<missing>";
    heard.event->GetData()->GetString(key, value);
    return value;
}

std::map<std::string, std::string> MapOf(const Heard& heard, const std::string& key) {
    // The placeholder entry makes a missing map differ from an empty one, which the checks for
    // empty context data rely on.
    std::map<std::string, std::string> value{{"<missing>", ""}};
    heard.event->GetData()->GetStringMap(key, value);
    return value;
}

// An extension whose name cannot be read.
class NameRaisingExtension : public VKTExtension {
public:
    std::string Name() const override { throw std::runtime_error("no name"); }
};

TEST(VKTCoreTest, CallsThatNeedNoCoreBuildNothing) {
    KitTestBed bed;
    VKTCore::SetLogLevel(VKTMobileLogLevel::VERBOSE_LOG);
    EXPECT_EQ(Log::GetLogLevel(), LoggingMode::VERBOSE_LOG);
    VKTCore::SetAppGroup("group.example");
    EXPECT_EQ(AppInfo::GetAppGroup(), std::optional<std::string>("group.example"));
    EXPECT_EQ(VKTCore::ExtensionVersion(), "1.0.0");

    // Extensions refused before the core is asked. Each refusal is one
    // warning with its reason; with no core yet, the device log writes it.
    struct Case {
        const char* name;
        VKTExtensionFactory factory;
        // Held as a plain number because it is used twice: cast back to the enum for the expected
        // error, and printed as digits in the expected warning.
        int64_t code;
        const char* reason;
    };
    const Case cases[] = {
        {"no factory", VKTExtensionFactory(), VKTExtensionErrorInvalidExtensionClass,
         "the factory is empty, makes no extension or failed"},
        {"a factory that makes nothing", [] { return std::shared_ptr<VKTExtension>(); },
         VKTExtensionErrorInvalidExtensionClass, "the factory is empty, makes no extension or failed"},
        {"an extension without a name", VKTExtensionClass<VKTExtension>(), VKTExtensionErrorBadName,
         "its Name() is empty"},
        {"an extension whose name raises", VKTExtensionClass<NameRaisingExtension>(), VKTExtensionErrorUnexpected,
         "its Name() failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlatformError error;
        ::testing::internal::CaptureStderr();
        // Each case is refused twice, once with an error to fill and once with null. The refusal
        // and its warning must not depend on whether the caller asked for the error.
        EXPECT_FALSE(VKTCore::RegisterExtension(c.factory, &error));
        EXPECT_EQ(error, MakeVKTExtensionError(static_cast<VKTExtensionError>(c.code)));
        EXPECT_FALSE(VKTCore::RegisterExtension(c.factory, nullptr));
        const std::string logged = ::testing::internal::GetCapturedStderr();
        // The whole line is built here, including its prefix and the final line break, so a change
        // of wording, domain or code shows up as a count of zero.
        const std::string warning = std::string("[QMKIT WARNING <VKTCore>]: The extension is not registered: ") +
                                    c.reason + " (com.quorvanemarketingmobile.module_errors error " +
                                    std::to_string(c.code) + ")\n";
        size_t warnings = 0;
        // The search resumes one character after each hit, so both copies are counted. The result
        // must be exactly two, one for each call above.
        for (size_t at = logged.find(warning); at != std::string::npos; at = logged.find(warning, at + 1)) {
            ++warnings;
        }
        EXPECT_EQ(2u, warnings) << logged;
    }

    EXPECT_EQ(bed.Builds(), 0);
    // No instance exists to drop, which confirms from the bridge's side what the build count says.
    EXPECT_FALSE(MobileRarodezirCoreBridge::ResetInstance());
}

TEST(VKTCoreTest, ResetWithoutInstanceIsFalseAndTheNextCallBuildsANewCore) {
    KitTestBed bed;
    EXPECT_FALSE(MobileRarodezirCoreBridge::ResetInstance());

    const std::shared_ptr<Core> first = MobileRarodezirCoreBridge::GetCore();
    ASSERT_NE(first, nullptr);
    // The free function GetCore and the bridge must hand out the same core, as code that uses one
    // has to agree with code that uses the other.
    EXPECT_EQ(GetCore(), first);
    EXPECT_EQ(MobileRarodezirCoreBridge::GetInstance(), MobileRarodezirCoreBridge::GetInstance());
    EXPECT_EQ(MobileRarodezirCoreBridge::GetPlatformServices(), first->platform_services);

    EXPECT_TRUE(MobileRarodezirCoreBridge::ResetInstance());
    EXPECT_FALSE(MobileRarodezirCoreBridge::ResetInstance());

    const std::shared_ptr<Core> second = MobileRarodezirCoreBridge::GetCore();
    // The variable first still owns the old core, so its address cannot be reused and comparing
    // the two pointers is a sound test for a new object.
    EXPECT_NE(second, first);
    EXPECT_EQ(bed.Builds(), 2);
}

TEST(VKTCoreTest, AFailedCreationAnswersAsFailedAndTheNextCallSucceeds) {
    KitTestBed bed;
    std::atomic<int> attempts{0};
    // Replaces the bed's services with a factory that throws each time. The counter shows how
    // often creation is tried.
    MobileRarodezirCoreBridge::SetPlatformServicesFactory(
        [&attempts]() -> std::shared_ptr<PlatformServicesInterface> {
            ++attempts;
            QRM_THROW("test.no_services", "services refused");
        });
    Testing::ScopedLogCapture log(LoggingMode::DEBUG_LOG);
    // Counts the error lines logged so far, not since the last check, so the expected numbers
    // below grow: 1 after the registration, 2 after the privacy request, and 5 after identities,
    // dispatch and tracking.
    const auto error_lines = [&log] {
        int count = 0;
        for (const auto& line : log.Lines()) {
            count += line.level == "error" ? 1 : 0;
        }
        return count;
    };
    auto inbox = std::make_shared<Inbox>();

    PlatformError error;
    EXPECT_FALSE(VKTCore::RegisterExtension(
        [inbox] { return std::make_shared<Testing::RecordingExtension>("test.recorder", inbox); }, &error));
    EXPECT_EQ(error, MakeVKTExtensionError(VKTExtensionErrorUnexpected));
    EXPECT_EQ(error_lines(), 1);

    std::vector<VKTMobilePrivacyStatus> statuses;
    VKTCore::GetPrivacyStatus([&](VKTMobilePrivacyStatus status) { statuses.push_back(status); });
    // Compared without waiting: when no core can be built, the callback has run by the time the
    // call returns. A caller gets an answer even then, with UNKNOWN as the status.
    EXPECT_EQ(statuses, std::vector<VKTMobilePrivacyStatus>{VKTMobilePrivacyStatus::UNKNOWN});
    EXPECT_EQ(error_lines(), 2);

    std::vector<std::string> identities;
    VKTCore::GetSdkIdentities([&](const std::string& text) { identities.push_back(text); });
    // The failed answer is one empty text, so the callback runs once here as well and is not left
    // waiting.
    EXPECT_EQ(identities, std::vector<std::string>{""});

    // Cleared so that the code expected from the dispatch cannot be left over from the
    // registration above.
    error = PlatformError();
    const auto event = VKTExtensionEvent::ExtensionEventWithName("e", "t", "s", PlatformValue(), nullptr);
    EXPECT_FALSE(VKTCore::DispatchEvent(event, &error));
    EXPECT_EQ(error, MakeVKTExtensionError(VKTExtensionErrorUnexpected));

    VKTCore::TrackAction("nothing to track it", PlatformValue());
    EXPECT_EQ(error_lines(), 5);
    // Five calls made five attempts. A failure is not remembered, which is what allows the next
    // call to succeed once the services can be built.
    EXPECT_EQ(attempts.load(), 5);
    EXPECT_TRUE(log.Service().Contains("services refused"));
    EXPECT_FALSE(MobileRarodezirCoreBridge::ResetInstance());

    // The services can be built again: the next call builds the bridge.
    bed.UseNativeServices();
    // With a working core the answer can come later and from another thread, so this time the test
    // waits for a signal.
    Testing::Signal answered;
    VKTCore::GetPrivacyStatus([&](VKTMobilePrivacyStatus status) {
        EXPECT_EQ(status, VKTMobilePrivacyStatus::UNKNOWN);
        answered.Notify();
    });
    EXPECT_TRUE(answered.WaitFor());
    EXPECT_EQ(bed.Builds(), 1);
}

TEST(VKTCoreTest, RequestsReachTheHubAsTheirEvents) {
    KitTestBed bed;
    auto inbox = std::make_shared<Inbox>();
    // The recorder is registered before the first request, since an event sent earlier could pass
    // without being heard.
    Testing::StartRecorder(inbox);

    struct Case {
        const char* name;
        std::function<void()> call;
        const char* event_name;
        // Counts across the whole table, because the cases share one bed. AnalyticsTrack, for
        // instance, is made by the first three cases, numbered 1, 2 and 3. A case inserted between
        // them shifts the later numbers.
        size_t occurrence;  // which event of that name this call makes
        std::function<void(const Heard&)> check;
        Line warning;        // none when the tag is empty
        // Set to a value that the call drops or filters. The warning may name the key but must not
        // give away what was stored under it.
        const char* secret;  // must not appear in any warning or error line
    };
    const Case cases[] = {
        {"track with nothing",
         [] { VKTCore::TrackAction("", PlatformValue()); },
         "AnalyticsTrack",
         1,
         [](const Heard& heard) {
             EXPECT_EQ(StringOf(heard, "action"), "");
             // No context data still gives the event a map, and that map is empty. A missing one
             // would show the placeholder entry and fail.
             EXPECT_TRUE(MapOf(heard, "contextdata").empty());
             EXPECT_EQ(heard.event->GetEventType(), EventType::GENERIC_TRACK);
         },
         {},
         nullptr},
        {"track a state with a number in its context data",
         [] {
             // One entry is text and one is a number. The text entry goes through and the number
             // is removed with a warning that lists its key.
             VKTCore::TrackState("home",
                                 Dict({{T("page"), T("1")}, {T("count"), PlatformValue::Number(424242)}}));
         },
         "AnalyticsTrack",
         2,
         [](const Heard& heard) {
             EXPECT_EQ(StringOf(heard, "state"), "home");
             // A state is told from an action by which key is present, so the other key has to be
             // absent and not merely empty.
             EXPECT_FALSE(heard.event->GetData()->ContainsKey("action"));
             EXPECT_EQ(MapOf(heard, "contextdata"), (std::map<std::string, std::string>{{"page", "1"}}));
         },
         {"warning", "Analytics",
          "Context Data requires NSDictionary<NSString*, NSString*>.  Invalid entries have been removed: "
          "[\"count\"]"},
         "424242"},
        {"track with texts that hold a NUL or are empty: each ends at its first NUL",
         [] {
             // The lengths are given because a literal alone would end at its first NUL.
             // "buy\0more" is 3 + 1 + 4 = 8 characters and arrives as "buy"; the key "\0z" arrives
             // as an empty key.
             VKTCore::TrackAction(std::string("buy\0more", 8),
                                  Dict({{T(std::string("k\0x", 3)), T(std::string("v\0y", 3))},
                                        {T("empty"), T("")},
                                        {T(std::string("\0z", 2)), T("under no key")}}));
         },
         "AnalyticsTrack",
         3,
         [](const Heard& heard) {
             EXPECT_EQ(StringOf(heard, "action"), "buy");
             EXPECT_EQ(MapOf(heard, "contextdata"),
                       (std::map<std::string, std::string>{{"k", "v"}, {"empty", ""}, {"", "under no key"}}));
         },
         {},
         nullptr},
        {"personal data with a number",
         [] {
             // The number is dropped and the text entry still goes out, so one bad entry does not
             // cost the caller the whole event.
             VKTCore::CollectPii(
                 Dict({{T("email"), T("a@example.com")}, {T("age"), PlatformValue::Number(987654)}}));
         },
         "CollectPii",
         1,
         [](const Heard& heard) {
             EXPECT_EQ(MapOf(heard, "contextdata"),
                       (std::map<std::string, std::string>{{"email", "a@example.com"}}));
         },
         {"warning", "Collect PII",
          "found invalid entries in PII data, removing (requires <NSString*, NSString*>): [\"age\"]"},
         "987654"},
        {"lifecycle start with an empty key",
         [] {
             // Here an entry with an empty key is removed with a warning, whereas the tracking
             // case above keeps one. The two calls filter by different rules.
             VKTCore::LifecycleStart(Dict({{T("k"), T("v")}, {T(""), T("under no key")}}));
         },
         "LifecycleResume",
         1,
         [](const Heard& heard) {
             EXPECT_EQ(StringOf(heard, "action"), "start");
             EXPECT_EQ(MapOf(heard, "additionalcontextdata"),
                       (std::map<std::string, std::string>{{"k", "v"}}));
         },
         {"warning", "Lifecycle Start",
          "found invalid entries in context data, removing (requires <NSString*, NSString*>): [\"\"]"},
         "under no key"},
        {"lifecycle pause",
         [] { VKTCore::LifecyclePause(); },
         "LifecyclePause",
         1,
         [](const Heard& heard) { EXPECT_EQ(StringOf(heard, "action"), "pause"); },
         {},
         nullptr},
        {"push token",
         [] {
             // The bytes travel as upper-case hexadecimal, two digits each with the leading zero
             // kept: 0x01 and 0xAB become "01AB".
             VKTCore::SetPushIdentifier(PlatformValue::Data({0x01, 0xAB}));
         },
         "SetPushIdentifier",
         1,
         [](const Heard& heard) { EXPECT_EQ(StringOf(heard, "pushidentifier"), "01AB"); },
         {},
         nullptr},
        {"no push token",
         [] { VKTCore::SetPushIdentifier(PlatformValue()); },
         "SetPushIdentifier",
         2,
         [](const Heard& heard) { EXPECT_EQ(StringOf(heard, "pushidentifier"), ""); },
         {},
         nullptr},
        {"advertising identifier",
         [] { VKTCore::SetAdvertisingIdentifier("ad-1"); },
         "SetAdvertisingIdentifier",
         1,
         [](const Heard& heard) { EXPECT_EQ(StringOf(heard, "advertisingidentifier"), "ad-1"); },
         {},
         nullptr},
        {"launch information: a blank deep link alone sends nothing, the next call its keys",
         [] {
             // The value is made of white space alone, among it an em space written as its three
             // UTF-8 bytes. A check limited to ASCII blanks would let it through as a link.
             VKTCore::CollectLaunchInfo(Dict({{T("qlx_deeplink"), T(" \n\t\xE2\x80\x83")}}));
             // Two of the four entries survive. The number under "qlx_m_id" and the key "other"
             // are left out, while "qlx_deeplink" and "qlx_m_l_id" are sent under new names.
             VKTCore::CollectLaunchInfo(Dict({{T("qlx_deeplink"), T("app://open")},
                                              {T("qlx_m_id"), PlatformValue::Number(5)},
                                              {T("qlx_m_l_id"), T("n-1")},
                                              {T("other"), T("x")}}));
         },
         "CollectData",
         1,
         [](const Heard& heard) {
             // Compares the whole dictionary, so an extra key would fail as well as a missing one.
             EXPECT_EQ(heard.data, Dict({{T("deeplink"), T("app://open")}, {T("notificationid"), T("n-1")}}))
                 << heard.data.DebugText();
         },
         {},
         nullptr},
        {"rules download",
         [] { VKTCore::DownloadRules(); },
         "Refresh Rules",
         1,
         [](const Heard& heard) {
             EXPECT_EQ(heard.data, Dict({{T("downloadrules"), PlatformValue::Boolean(true)}}));
         },
         {},
         nullptr},
    };
    // The cases run in table order on the same core; the occurrence numbers hold for this order.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.call();
        const std::vector<Heard> heard = inbox->WaitFor(c.event_name, c.occurrence);
        // The size must match exactly, so a call that made two events of its name fails once both
        // are in the inbox. It also guarantees that back() below is the event of this case.
        ASSERT_EQ(heard.size(), c.occurrence);
        c.check(heard.back());
        if (!c.warning.tag.empty()) {
            EXPECT_TRUE(bed.Logs().Has(c.warning));
        }
        if (c.secret != nullptr) {
            for (const auto& line : bed.Logs().Lines()) {
                // Debug lines are exempt from the check; warnings and errors are not.
                if (line.level != "debug") {
                    EXPECT_EQ(line.message.find(c.secret), std::string::npos) << line.message;
                }
            }
        }
    }
    // The blank deep link made no event of its own.
    VKTCore::DownloadRules();
    // This later event serves as a marker: once it has been heard, a CollectData event sent before
    // it should be in the inbox too and would be counted below.
    inbox->WaitFor("Refresh Rules", 2);
    EXPECT_EQ(inbox->Named("CollectData").size(), 1u);
}

TEST(VKTCoreTest, PrivacyIdentitiesAndStartAnswerOnTheHub) {
    KitTestBed bed;
    VKTCore::GetPrivacyStatus({});  // still sent; its answer is dropped

    Testing::Signal started;
    VKTCore::Start([&] { started.Notify(); });
    EXPECT_TRUE(started.WaitFor());

    // Set and then asked at once, without waiting in between, so the answer also shows that the
    // hub takes the two requests in order.
    VKTCore::SetPrivacyStatus(VKTMobilePrivacyStatus::OPT_OUT);
    std::atomic<int> status{-1};
    Testing::Signal answered;
    VKTCore::GetPrivacyStatus([&](VKTMobilePrivacyStatus answer) {
        status = static_cast<int>(answer);
        answered.Notify();
    });
    ASSERT_TRUE(answered.WaitFor());
    EXPECT_EQ(status.load(), static_cast<int>(VKTMobilePrivacyStatus::OPT_OUT));

    std::string identities;
    Testing::Signal identified;
    VKTCore::GetSdkIdentities([&](const std::string& text) {
        // The text is stored before the signal and read after the wait, so the two lines must stay
        // in this order.
        identities = text;
        identified.Notify();
    });
    ASSERT_TRUE(identified.WaitFor());
    // With a core in place the answer is the text of a JSON dictionary, unlike the empty text
    // given when creation fails.
    EXPECT_TRUE(JsonSerialization::ReadText(identities, nullptr).IsDictionary()) << identities;
    // Checked at the end and not right after the wait, so that a second call of the callback has
    // had two further requests' time to turn up.
    EXPECT_EQ(started.Count(), 1);
}

// Answers every request of type "com.example.app" and source "request" with
// "app.pong" carrying the request's "ask".
class ResponderListener : public VKTExtensionListener {
public:
    void Hear(const std::shared_ptr<VKTExtensionEvent>& request) override {
        // The data is kept in a local because ask is a pointer obtained from it and is read again
        // when the response is built.
        const PlatformValue data = request->EventData();
        const PlatformValue* ask = data.Find("ask");
        // The response has the request's type but the source "response". The listener is
        // registered for "request", so it does not hear its own answer and start over.
        const auto response = VKTExtensionEvent::ExtensionEventWithName(
            "app.pong", "com.example.app", "response", Dict({{T("answer"), ask ? *ask : T("")}}), nullptr);
        PlatformError error;
        EXPECT_TRUE(VKTCore::DispatchResponseEvent(response, request, &error));
    }
};

class ResponderExtension : public VKTExtension {
public:
    std::string Name() const override { return "test.responder"; }
    void Init() override {
        EXPECT_TRUE(Api()->RegisterListener(VKTExtensionListenerClass<ResponderListener>(), "com.example.app",
                                            "request", nullptr));
        // Signalled after the listener is registered. A test that waits for it can send its
        // request without the responder missing it.
        listening.Notify();
    }
    // Static because the factory makes the extension out of the test's reach. The count therefore
    // outlives a single extension.
    static Testing::Signal listening;
};
Testing::Signal ResponderExtension::listening;

TEST(VKTCoreTest, ApplicationEventsAreDispatchedAndAnswered) {
    KitTestBed bed;
    auto inbox = std::make_shared<Inbox>();
    Testing::StartRecorder(inbox);
    // The signal is shared by every responder, so the test waits for one more than the count it
    // starts with, not for a fixed 1.
    const int listening_before = ResponderExtension::listening.Count();
    ASSERT_TRUE(VKTCore::RegisterExtension(VKTExtensionClass<ResponderExtension>(), nullptr));
    ASSERT_TRUE(ResponderExtension::listening.WaitFor(listening_before + 1));

    // Without an event: false, and the code only when asked for.
    EXPECT_FALSE(VKTCore::DispatchEvent(nullptr, nullptr));
    PlatformError error;
    EXPECT_FALSE(VKTCore::DispatchEvent(nullptr, &error));
    EXPECT_EQ(error, MakeVKTExtensionError(VKTExtensionErrorEventNull));
    const auto request = VKTExtensionEvent::ExtensionEventWithName("app.ping", "com.example.app", "request",
                                                                   Dict({{T("ask"), T("42")}}), nullptr);
    ASSERT_NE(request, nullptr);
    // Starts again from a cleared error, since the check that follows expects the same code as the
    // one before.
    error = PlatformError();
    EXPECT_FALSE(VKTCore::DispatchResponseEvent(nullptr, request, &error));
    EXPECT_EQ(error, MakeVKTExtensionError(VKTExtensionErrorEventNull));

    // A plain dispatch reaches the listeners with its data.
    EXPECT_TRUE(VKTCore::DispatchEvent(request, nullptr));
    const auto pings = inbox->WaitFor("app.ping");
    ASSERT_EQ(pings.size(), 1u);
    // The recorder saw the data as the caller built it, with no key added on the way.
    EXPECT_EQ(pings[0].data, Dict({{T("ask"), T("42")}}));
    EXPECT_EQ(pings[0].type, "com.example.app");
    EXPECT_EQ(pings[0].source, "request");

    // The response comes back to the caller's callback.
    std::shared_ptr<VKTExtensionEvent> answer;
    Testing::Signal answered;
    // Sends the same request object a second time, so having been dispatched once does not use an
    // event up.
    EXPECT_TRUE(VKTCore::DispatchEventWithResponseCallback(
        request,
        [&](const std::shared_ptr<VKTExtensionEvent>& response) {
            answer = response;
            answered.Notify();
        },
        &error));
    ASSERT_TRUE(answered.WaitFor());
    EXPECT_EQ(answer->EventName(), "app.pong");
    EXPECT_EQ(answer->EventData(), Dict({{T("answer"), T("42")}}));
}

TEST(VKTCoreTest, AnExtensionThatTracksWhileItIsUnregisteredLetsTheResetFinish) {
    KitTestBed bed;
    auto inbox = std::make_shared<Inbox>();
    auto recorder = Testing::StartRecorder(inbox);
    std::atomic<bool> tracked{false};
    // The hook runs in the middle of the reset and calls back into VKTCore. If the reset held a
    // lock that TrackAction needs, neither could go on.
    recorder->on_unregister = [&tracked] {
        VKTCore::TrackAction("leaving", PlatformValue());
        tracked = true;
    };

    EXPECT_TRUE(MobileRarodezirCoreBridge::ResetInstance());
    // Read without waiting: ResetInstance has to return after the extension's unregister hook has
    // finished.
    EXPECT_TRUE(tracked.load());
    // The late call went to the old core; no new one was built for it.
    EXPECT_EQ(bed.Builds(), 1);
}

TEST(VKTCoreTest, DataMarshallerKeepsTheLaunchKeysThatHoldText) {
    struct Case {
        const char* name;
        PlatformValue value;
        bool empty;
    };
    // Emptiness concerns text that is nothing but white space, Unicode spaces included, or no
    // value at all. " x " has a letter and the number 0 is a value, so neither is empty.
    const Case cases[] = {
        {"nothing", PlatformValue(), true},
        {"empty text", T(""), true},
        {"blanks and line breaks", T(" \t\r\n"), true},
        {"a no-break and an ideographic space", T("\xC2\xA0\xE3\x80\x80"), true},
        {"text", T(" x "), false},
        {"a number", PlatformValue::Number(0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DataMarshaller::IsEmpty(c.value), c.empty);
    }
    DataMarshaller marshaller;
    // Before anything is marshalled the result is an empty dictionary and not a missing value.
    EXPECT_EQ(marshaller.GetLaunchData(), PlatformValue::Dictionary());
    // The blank entry is left out, so one entry remains, renamed from "qlx_m_id" to
    // "pushmessageid".
    marshaller.MarshalLaunchInfo(Dict({{T("qlx_m_id"), T("m-1")}, {T("qlx_m_l_id"), T(" ")}}));
    EXPECT_EQ(marshaller.GetLaunchData(), Dict({{T("pushmessageid"), T("m-1")}}));
    marshaller.MarshalLaunchInfo(T("not a dictionary"));
    // The second call has no dictionary to read, and it leaves the data from the first one in
    // place instead of clearing it.
    EXPECT_EQ(marshaller.GetLaunchData(), Dict({{T("pushmessageid"), T("m-1")}}));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

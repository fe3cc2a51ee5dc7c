/*
 * Checks an extension's life as its author sees it: registering under a name, receiving the API,
 * publishing and reading shared states, hearing events and being unregistered. JournalExtension
 * notes the calls it receives under a lock, because they can come from a thread other than the
 * test's, and its signals tell the test when to look. Register puts one into the core and returns
 * after its Init. Error checks compare against a marker value, which separates a call that wrote
 * an error from one that left it alone. The last tests use the extension class and the adapters
 * directly, without a core.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "mobilecore/util/SdkError.h"
#include "platform/api/ExternalModuleInterfaceWrapper.h"
#include "platform/api/ExternalModuleListenerInterfaceWrapper.h"
#include "platform/api/KitTestBed.h"
#include "platform/api/VKTExtension.h"
#include "platform/api/VKTExtensionError.h"
#include "platform/api/VKTExtensionListener.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::Inbox;
using Testing::KitTestBed;

PlatformValue ExtensionText(const std::string& text) {
    return PlatformValue::Text(text);
}

// Unlike any error the kit makes in these tests. An error that still equals it after a call was
// not written to.
const PlatformError kUntouched{"untouched", -1, ""};

TEST(VKTExtensionTest, CoreErrorCodesMapToTheirNumbers) {
    struct Case {
        const char* code;
        int64_t expected;
    };
    const Case cases[] = {
        {"external_module.bad_module_name", 1},
        {"external_module.dup_module_name", 2},
        {"external_module.event_type_not_supported", 3},
        {"external_module.event_source_not_supported", 4},
        {"external_module.event_data_not_supported", 5},
        {"external_module.event_was_null", 7},
        // Anything else, also a listed code in other letter case, is unexpected.
        {"EXTERNAL_MODULE.DUP_MODULE_NAME", 0},
        {"external_module.unexpected", 0},
        {"external_module.dup_module_name.more", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Codes are compared whole and with regard to letter case: one in capitals, or with
        // ".more" added, falls back to 0 just as an empty one does.
        EXPECT_EQ(GetVKTExtensionErrorFromErrorCodes(c.code), c.expected);
    }
    EXPECT_EQ(std::string(VKTExtensionErrorDomain), "com.quorvanemarketingmobile.module_errors");
    EXPECT_EQ(MakeVKTExtensionError(VKTExtensionErrorEventNull),
              (PlatformError{"com.quorvanemarketingmobile.module_errors", 7, ""}));
}

// An extension that records the calls it gets and the errors it is handed.
class JournalExtension : public VKTExtension {
public:
    explicit JournalExtension(std::string name) : name_(std::move(name)) {}

    std::string Name() const override { return name_; }
    void InitWithApi(const std::shared_ptr<VKTExtensionApi>& api) override {
        // Noted before the base class runs, so the journal keeps the true order even if the base
        // goes on to call Init itself.
        Add("InitWithApi");
        VKTExtension::InitWithApi(api);
    }
    void Init() override {
        // Records whether the API could be reached already, so a test can tell an Init that came
        // too early from a proper one.
        Add(Api() ? "Init with api" : "Init without api");
        initialised.Notify();
    }
    void UnexpectedError(const PlatformError& error) override {
        // Domain and code become one text, for example "UnexpectedError
        // com.quorvanemarketingmobile.module_errors 0", which tests can search for in the journal.
        Add("UnexpectedError " + error.domain + " " + std::to_string(error.code));
    }
    void OnUnregister() override {
        Add("OnUnregister");
        VKTExtension::OnUnregister();
        // Signalled last, so a test that wakes up finds the entry in the journal and the work of
        // the base class done.
        unregistered.Notify();
    }

    // Returns a copy made under the lock. A reference would let the caller read the list while
    // another thread adds to it.
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    Testing::Signal initialised;
    Testing::Signal unregistered;

private:
    void Add(const std::string& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
    }

    const std::string name_;
    // Mutable so that Calls, a const method, can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;  // guarded by mutex_
};

// Registers a JournalExtension through VKTCore and waits for its Init.
std::shared_ptr<JournalExtension> Register(const std::string& name) {
    std::shared_ptr<JournalExtension> made;
    EXPECT_TRUE(VKTCore::RegisterExtension(
        [&] {
            // The factory has run by the time RegisterExtension returns, so it can capture made by
            // reference and made can be read straight afterwards.
            made = std::make_shared<JournalExtension>(name);
            return made;
        },
        nullptr));
    // If no object was made there is nothing to wait on. The null pointer is returned, and the
    // tests assert on it before going on.
    if (made) {
        EXPECT_TRUE(made->initialised.WaitFor());
    }
    return made;
}

TEST(VKTExtensionTest, RegistrationRefusesBadAndTakenNames) {
    KitTestBed bed;
    PlatformError error = kUntouched;
    // An empty name is refused before a core is needed, as is the empty factory below; the build
    // count of 0 that follows shows it.
    EXPECT_FALSE(VKTCore::RegisterExtension([] { return std::make_shared<JournalExtension>(""); }, &error));
    EXPECT_EQ(error, MakeVKTExtensionError(VKTExtensionErrorBadName));
    EXPECT_FALSE(VKTCore::RegisterExtension({}, &error));
    EXPECT_EQ(error, MakeVKTExtensionError(VKTExtensionErrorInvalidExtensionClass));
    EXPECT_EQ(bed.Builds(), 0);

    const auto first = Register("Test.Journal");
    ASSERT_NE(first, nullptr);
    std::shared_ptr<JournalExtension> second;
    EXPECT_FALSE(VKTCore::RegisterExtension(
        [&] {
            // Differs from the first name in letter case alone. The object has to be made before
            // it is refused, since its name comes from Name(), so second is not null afterwards.
            second = std::make_shared<JournalExtension>("test.JOURNAL");
            return second;
        },
        &error));
    EXPECT_EQ(error, MakeVKTExtensionError(VKTExtensionErrorDuplicateName));
    // The refused object is never initialised, and one warning says why.
    EXPECT_TRUE(second->Calls().empty());
    // The warning gives the name as the refused extension spelled it, not as the holder registered
    // it.
    EXPECT_TRUE(bed.Logs().Has({"warning", "VKTCore",
                                "The extension \"test.JOURNAL\" is not registered: a module of that name, in any "
                                "letter case, is registered already (com.quorvanemarketingmobile.module_errors "
                                "error 2)"}));
}

// A kit module's name is refused only while a module holds it: the
// configuration module's, which the core registers, is; those of the kit
// modules that are not registered here are taken, the extension standing in
// for the module.
TEST(VKTExtensionTest, AKitModulesNameIsRefusedOnlyWhileAModuleHoldsIt) {
    KitTestBed bed;
    struct Case {
        const char* name;
        bool registered;
    };
    // Mixed capitals in two of the names show that letter case does not matter to the outcome:
    // they are accepted because no module holds them, not because they are spelled differently.
    const Case cases[] = {{"com.quorvane.module.configuration", false},
                          {"COM.quorvane.module.Identity", true},
                          {"com.quorvane.module.analytics", true},
                          {"com.quorvane.MODULE.signal", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh marker for each case, since a successful registration is expected to leave it as
        // it is.
        PlatformError error = kUntouched;
        const bool registered =
            VKTCore::RegisterExtension([&] { return std::make_shared<JournalExtension>(c.name); }, &error);
        EXPECT_EQ(registered, c.registered);
        EXPECT_EQ(error, c.registered ? kUntouched : MakeVKTExtensionError(VKTExtensionErrorDuplicateName));
        // Has is compared with the opposite of registered, so the warning must be there for a
        // refusal and absent for a success. The name within the text keeps the cases apart.
        EXPECT_EQ(bed.Logs().Has({"warning", "VKTCore",
                                  std::string("The extension \"") + c.name +
                                      "\" is not registered: a module of that name, in any letter case, is "
                                      "registered already (com.quorvanemarketingmobile.module_errors error 2)"}),
                  !c.registered);
    }
}

// A listener that raises for every event it hears.
class RaisingListener : public VKTExtensionListener {
public:
    void Hear(const std::shared_ptr<VKTExtensionEvent>&) override {
        throw std::runtime_error("the listener broke");
    }
};

// The error of an extension's listener is logged in its multi-line form, with
// where it was met and the stack trace, each file by its name alone: no line
// of the run names a folder of the kit's source tree.
TEST(VKTExtensionTest, AListenersErrorIsLoggedWithItsLocationAndNoFolderOfTheSources) {
    KitTestBed bed;
    const auto extension = Register("test.raising");
    ASSERT_NE(extension, nullptr);
    // A wildcard listener hears events of any type, so the one TrackAction below is enough to make
    // it raise.
    EXPECT_TRUE(
        extension->Api()->RegisterWildcardListener(VKTExtensionListenerClass<RaisingListener>(), nullptr));
    VKTCore::TrackAction("buy", PlatformValue());
    ASSERT_TRUE(Testing::WaitFor([&] {
        // The error reaches the extension some time after the call, so the journal is copied and
        // searched again on each try. A std::runtime_error has no number of its own and arrives as
        // code 0.
        const auto calls = extension->Calls();
        return std::find(calls.begin(), calls.end(),
                         "UnexpectedError com.quorvanemarketingmobile.module_errors 0") != calls.end();
    }));
    // The expected start ends just before the line number, so an edit that moves lines in
    // TryCatch.cpp does not break the test.
    const std::string head =
        "External listener fail to respond to Hear.\nCode: std.runtime_error\nMessage: the listener broke\n"
        "File: TryCatch.cpp:";
    const auto errors = bed.LinesAt("error");
    const auto line =
        std::find_if(errors.begin(), errors.end(), [&](const Testing::FakeLoggingService::Line& l) {
            // rfind with position 0 looks at the start of the message alone, so this asks whether
            // the message begins with head. The tag must be the extension's own name.
            return l.tag == "test.raising" && l.message.rfind(head, 0) == 0;
        });
    ASSERT_NE(line, errors.end());
    EXPECT_NE(line->message.find("\nStack Trace: \n"), std::string::npos) << line->message;
    const std::string here = __FILE__;
    // Cuts this file's path after the folder that holds the tests:
    // "/work/kit/tests/platform/a.cpp" gives "/work/kit/". The compiler has to supply a path with
    // "/tests/" in it.
    const std::string sources = here.substr(0, here.rfind("/tests/") + 1);
    for (const auto& logged : bed.Logs().Lines()) {
        EXPECT_EQ(logged.message.find(sources), std::string::npos) << logged.message;
    }
    // Stricter for the error itself: it may hold no slash whatsoever, so file names in the stack
    // trace must come without a folder too.
    EXPECT_EQ(line->message.find('/'), std::string::npos) << line->message;
}

TEST(VKTExtensionTest, InitRunsOnceAfterInitWithApi) {
    KitTestBed bed;
    const auto extension = Register("test.journal");
    ASSERT_NE(extension, nullptr);
    // A round trip through the hub, so any second call would have come.
    auto inbox = std::make_shared<Inbox>();
    Testing::StartRecorder(inbox);
    VKTCore::TrackAction("later", PlatformValue());
    inbox->WaitFor("AnalyticsTrack");
    // The exact list shows three things together: the order, that the API was there when Init ran,
    // and that neither call was repeated.
    EXPECT_EQ(extension->Calls(), (std::vector<std::string>{"InitWithApi", "Init with api"}));
}

TEST(VKTExtensionTest, SharedStatesCrossAsJsonDictionaries) {
    KitTestBed bed;
    const auto publisher = Register("test.publisher");
    const auto reader = Register("test.reader");
    ASSERT_TRUE(publisher && reader);
    const auto publish = publisher->Api();
    const auto read = reader->Api();

    // What cannot be written as a JSON dictionary is refused with code 5.
    for (const PlatformValue& state : {PlatformValue::Dictionary({{ExtensionText("when"), PlatformValue::Date(1)}}),
                                       PlatformValue::Dictionary({{ExtensionText("bytes"), PlatformValue::Data({1})}}),
                                       PlatformValue::Array({ExtensionText("x")}), ExtensionText("text")}) {
        SCOPED_TRACE(state.DebugText());
        // Set back on each pass; the same code is expected every time, and an old one would hide a
        // pass that wrote nothing.
        PlatformError error = kUntouched;
        EXPECT_FALSE(publish->SetSharedEventState(state, nullptr, &error));
        EXPECT_EQ(error, MakeVKTExtensionError(VKTExtensionErrorEventDataNotSupported));
    }

    // Reading a state nobody published: nothing, the error untouched.
    PlatformError error = kUntouched;
    // An unpublished state is an ordinary answer and not an error, which is why the marker has to
    // survive the call.
    EXPECT_TRUE(read->GetSharedEventState("test.nobody", nullptr, &error).IsNothing());
    EXPECT_EQ(error, kUntouched);

    // No dictionary publishes a pending state: readers get nothing, no error.
    EXPECT_TRUE(publish->SetSharedEventState(PlatformValue(), nullptr, &error));
    EXPECT_TRUE(read->GetSharedEventState("test.publisher", nullptr, &error).IsNothing());
    EXPECT_EQ(error, kUntouched);

    // Built from text and a boolean, which come back from JSON unchanged. A whole number would
    // return as a floating one, as the next test shows.
    const PlatformValue state = PlatformValue::Dictionary(
        {{ExtensionText("k"), ExtensionText("v")}, {ExtensionText("list"), PlatformValue::Array({PlatformValue::Boolean(true)})}});
    EXPECT_TRUE(publish->SetSharedEventState(state, nullptr, &error));
    // Publishing answers true before readers are sure to see the state, so the test polls until it
    // matches.
    EXPECT_TRUE(Testing::WaitFor(
        [&] { return read->GetSharedEventState("test.publisher", nullptr, &error) == state; }));

    EXPECT_TRUE(publish->ClearSharedEventStates(&error));
    // Clearing also takes effect with a delay. Once it has, the publisher reads as it did before
    // it published anything.
    EXPECT_TRUE(Testing::WaitFor(
        [&] { return read->GetSharedEventState("test.publisher", nullptr, &error).IsNothing(); }));
    EXPECT_EQ(error, kUntouched);
}

// A null is written as JSON and left out when the state is read back from it,
// in an entry or in an array, with a warning for each; the call answers true.
// Numbers come back from that JSON as floating numbers, whatever their type.
TEST(VKTExtensionTest, ASharedStateLeavesItsNullsOutWithAWarningAndIsPublished) {
    KitTestBed bed;
    const auto publisher = Register("test.nulls");
    ASSERT_NE(publisher, nullptr);
    const auto api = publisher->Api();
    // Holds a null at both levels, one as an entry and one between two array elements, and whole
    // numbers of two widths.
    const PlatformValue state = PlatformValue::Dictionary(
        {{ExtensionText("gone"), PlatformValue::Null()},
         {ExtensionText("count"), PlatformValue::Number(int64_t{10})},
         {ExtensionText("list"), PlatformValue::Array({PlatformValue::Number(int32_t{1}), PlatformValue::Null(),
                                                        ExtensionText("after")})}});
    PlatformError error = kUntouched;
    EXPECT_TRUE(api->SetSharedEventState(state, nullptr, &error));
    EXPECT_EQ(error, kUntouched);
    // The key "gone" disappears altogether, and the array closes up from three elements to two
    // instead of keeping a gap.
    const PlatformValue expected = PlatformValue::Dictionary(
        {{ExtensionText("count"), PlatformValue::Number(10.0)},
         {ExtensionText("list"), PlatformValue::Array({PlatformValue::Number(1.0), ExtensionText("after")})}});
    PlatformValue read;
    EXPECT_TRUE(Testing::WaitFor([&] {
        // The extension reads its own state back. The last value read stays in read for the checks
        // after the wait.
        read = api->GetSharedEventState("test.nulls", nullptr, &error);
        return !read.IsNothing();
    }));
    EXPECT_EQ(read, expected) << read.DebugText();
    ASSERT_NE(read.Find("count"), nullptr);
    // The number type is checked apart from the value: 10 went in as a 64-bit integer and comes
    // back as a floating number that still converts to 10.
    EXPECT_EQ(read.Find("count")->NumberTypeCode(), 6);
    EXPECT_EQ(read.Find("count")->AsInt64(), 10);

    std::vector<std::string> tags;
    for (const auto& line : bed.LinesAt("warning")) {
        if (line.message == "Unrecognized json type 5") {
            tags.push_back(line.tag);
        }
    }
    // Sorted because the order of the two warnings does not matter. There must be one from the
    // object serializer, for the entry, and one from the array serializer, for the element.
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<std::string>{"JsonArraySerializer", "JsonObjectSerializer"}));
}

TEST(VKTExtensionTest, EventsCarryDictionariesOrNothing) {
    PlatformError error = kUntouched;
    // Unsuitable data gives a null event and leaves the error as it was. A caller has to test the
    // pointer here, unlike with shared states, where the same kind of data sets code 5.
    EXPECT_EQ(VKTExtensionEvent::ExtensionEventWithName(
                  "e", "t", "s", PlatformValue::Dictionary({{ExtensionText("when"), PlatformValue::Date(1)}}), &error),
              nullptr);
    EXPECT_EQ(VKTExtensionEvent::ExtensionEventWithName("e", "t", "s", PlatformValue::Array(), &error),
              nullptr);
    EXPECT_EQ(error, kUntouched);

    const auto empty = VKTExtensionEvent::ExtensionEventWithName("test.empty", "test.Type", "test.Source",
                                                                 PlatformValue(), &error);
    ASSERT_NE(empty, nullptr);
    // An event made without data reads back as an empty dictionary, so a listener can look up keys
    // without first asking whether there is data.
    EXPECT_EQ(empty->EventData(), PlatformValue::Dictionary());
    EXPECT_EQ(empty->EventName(), "test.empty");
    EXPECT_EQ(empty->EventType(), "test.Type");
    EXPECT_EQ(empty->EventSource(), "test.Source");

    const PlatformValue data = PlatformValue::Dictionary({{ExtensionText("k"), ExtensionText("v")}});
    const auto full = VKTExtensionEvent::ExtensionEventWithName("test.full", "t", "s", data, &error);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->EventData(), data);
    // The same core event must come back and not an equal copy, as this compares pointers.
    EXPECT_EQ(GetEventFromVKTExtensionEvent(full), full->GetInternalEvent());
    EXPECT_EQ(GetEventFromVKTExtensionEvent(nullptr), nullptr);
    EXPECT_EQ(error, kUntouched);

    // An event object without a core event reads as nothing.
    const auto hollow = VKTExtensionEvent::NewInternal(nullptr, nullptr);
    EXPECT_EQ(hollow->EventName(), "");
    // With no core event behind the object the data is nothing at all, which differs from the
    // empty dictionary of an event that was made without data.
    EXPECT_TRUE(hollow->EventData().IsNothing());
}

TEST(VKTExtensionTest, AnUnregisteredExtensionsApiIsSpent) {
    KitTestBed bed;
    const auto extension = Register("test.leaving");
    ASSERT_NE(extension, nullptr);
    // The test keeps its own pointer, because the extension gives up its API when it is
    // unregistered and the calls below need the old one.
    const auto api = extension->Api();
    api->UnregisterExtension();
    EXPECT_TRUE(extension->unregistered.WaitFor());
    EXPECT_EQ(extension->Api(), nullptr);
    api->UnregisterExtension();  // does nothing

    const PlatformError unexpected = MakeVKTExtensionError(VKTExtensionErrorUnexpected);
    // Put back to the marker before each call that reports an error, so each comparison shows that
    // this very call wrote it.
    PlatformError error = kUntouched;
    EXPECT_FALSE(api->RegisterWildcardListener(VKTExtensionListenerClass<VKTExtensionListener>(), &error));
    EXPECT_EQ(error, unexpected);
    error = kUntouched;
    EXPECT_FALSE(api->RegisterListener(VKTExtensionListenerClass<VKTExtensionListener>(), "t", "s", &error));
    EXPECT_EQ(error, unexpected);
    error = kUntouched;
    EXPECT_FALSE(api->SetSharedEventState(PlatformValue::Dictionary(), nullptr, &error));
    EXPECT_EQ(error, unexpected);
    error = kUntouched;
    EXPECT_FALSE(api->ClearSharedEventStates(&error));
    EXPECT_EQ(error, unexpected);
    error = kUntouched;
    // Reading from a spent API gives nothing and an error. Reading an unpublished state through a
    // live one gives nothing without an error, so the error tells the two apart.
    EXPECT_TRUE(api->GetSharedEventState("test.leaving", nullptr, &error).IsNothing());
    EXPECT_EQ(error, unexpected);
    // Passing no place for the error is allowed after unregistering too; the answer is still
    // false.
    EXPECT_FALSE(api->ClearSharedEventStates(nullptr));
}

TEST(VKTExtensionTest, UnexpectedErrorsGoToTheDeviceLogByDefault) {
    // A plain extension that was not registered, so there is no core whose log could take the
    // message. The text is read from standard error.
    VKTExtension extension;
    testing::internal::CaptureStderr();
    extension.UnexpectedError(MakeVKTExtensionError(VKTExtensionErrorDuplicateName));
    const std::string written = testing::internal::GetCapturedStderr();
    // The space after "Code=2" is part of the search, so a longer number such as 20 would not
    // match.
    EXPECT_NE(written.find("[QMKIT ERROR]: Error Domain=com.quorvanemarketingmobile.module_errors Code=2 "),
              std::string::npos)
        << written;
    EXPECT_EQ(written.back(), '\n');
}

TEST(VKTExtensionTest, AdaptersDoNothingForAReleasedObject) {
    std::shared_ptr<JournalExtension> made;
    // Calls the adapter directly, as no hub is running. The wrapper has made its extension by the
    // time the constructor returns.
    ExternalModuleInterfaceWrapper wrapper([&] {
        made = std::make_shared<JournalExtension>("test.adapter");
        return made;
    });
    ASSERT_TRUE(wrapper.HoldsExtension());
    EXPECT_EQ(wrapper.GetModuleName(), "test.adapter");

    SdkError duplicate("external_module.dup_module_name", "taken", DebugInfo());
    wrapper.OnUnexpectedError(duplicate);
    // This code is not in the table of known ones, so it reaches the extension as number 0, next
    // to number 2 for the duplicate name.
    SdkError other("general.unknown_exception", "?", DebugInfo());
    wrapper.OnUnexpectedError(other);
    // Passes the call on and then lets go of the extension. The test's own pointer, made, keeps
    // the object alive so that its journal can still be read.
    wrapper.OnUnregister();
    EXPECT_FALSE(wrapper.HoldsExtension());
    // Sent to nothing now.
    wrapper.OnUnexpectedError(duplicate);
    wrapper.OnUnregister();
    EXPECT_EQ(wrapper.GetModuleName(), "");
    const std::string domain = VKTExtensionErrorDomain;
    // Three entries for five calls: the two made after the release did not reach the object,
    // although it still exists.
    EXPECT_EQ(made->Calls(), (std::vector<std::string>{"UnexpectedError " + domain + " 2",
                                                       "UnexpectedError " + domain + " 0", "OnUnregister"}));

    // A factory that makes nothing gives a listener that hears nothing.
    ExternalModuleListenerInterfaceWrapper listener(made,
                                                    [] { return std::shared_ptr<VKTExtensionListener>(); });
    // Goes through the listener's whole course, registered, hearing and unregistered, to show that
    // none of the steps needs a listener object to be there.
    listener.OnRegistered();
    listener.Hear(nullptr);
    listener.OnUnregistered();
    // An empty factory has to behave like one that returns null, so it must not be called.
    ExternalModuleListenerInterfaceWrapper no_factory(made, VKTExtensionListenerFactory());
    no_factory.OnRegistered();
    no_factory.Hear(nullptr);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

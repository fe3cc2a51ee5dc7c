/*
 * Checks the JSON text of identifiers that is gathered from the shared states of five modules. The
 * fixture registers one recording module per state name on a real hub. A test publishes event data
 * in a module's name, then asks for the document with a fixed request, reading through the module
 * registered under the configuration name. Answers are parsed before they are compared. Other
 * tests call the readiness check and single gathering functions directly, or make the writing of
 * the document fail.
 */
#include "mobilecore/configuration/MobileIdentities.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/core/SharedStateMarkers.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/shared/VisitorId.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "support/FakePlatformServices.h"
#include "support/RecordingModule.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::RecordingModule;

// Each name serves both as the name a module registers under and as its key in modules_, so
// Publish can find the owner of a state.
const char* const kConfigurationState = "com.quorvane.module.configuration";
const char* const kAnalyticsState = "com.quorvane.module.analytics";
const char* const kIdentityState = "com.quorvane.module.identity";
const char* const kTargetState = "com.quorvane.module.target";
const char* const kAudienceState = "com.quorvane.module.audience";

// The tests publish at versions 1 and 8 (this number minus 2), both below 10, so the request sees
// what was published. A state published at a version above 10 would lie after the request.
constexpr int32_t kRequestNumber = 10;

// Holds text values alone. A value of another kind, such as the visitor list, is put into the data
// afterwards.
std::shared_ptr<EventData> StateOf(const std::map<std::string, std::string>& values) {
    return std::make_shared<EventData>(values);
}

// Just the type and the identifier vary between entries; the origin and the authentication state
// are the same for each.
std::shared_ptr<Variant> VisitorIdList(const std::vector<std::pair<std::string, std::string>>& type_and_id) {
    std::vector<std::shared_ptr<VisitorId>> ids;
    for (const auto& pair : type_and_id) {
        ids.push_back(std::make_shared<VisitorId>("origin", pair.first, pair.second,
                                                  VisitorIdAuthenticationState::AUTHENTICATED));
    }
    return Variant::FromTypedVector(ids);
}

// A real hub with one small module per state; the configuration module's
// stand-in is the reader, as in the product.
class MobileIdentitiesTest : public ::testing::Test {
protected:
    // The JSON service is set before the hub is created from the same services. The table test
    // also calls this by hand, so it must leave every member ready for a new hub.
    void SetUp() override {
        services_->SetJsonUtilityService(json_);
        hub_ = EventHub::Create("IdentitiesHub", services_);
        for (const char* name : {kConfigurationState, kAnalyticsState, kIdentityState, kTargetState, kAudienceState}) {
            auto module = std::make_shared<RecordingModule>(name);
            hub_->RegisterModule(module);
            modules_[name] = module;
        }
        // The reader is the same object as the map's entry, not a sixth module.
        reader_ = modules_[kConfigurationState];
    }
    void TearDown() override { EXPECT_TRUE(hub_->Dispose(std::chrono::milliseconds(5000))); }

    // The lookup throws for a name that SetUp did not register, so a mistyped state fails the test
    // and does not go unnoticed as a missing one.
    void Publish(const std::string& state, int32_t version, const std::shared_ptr<EventData>& data) {
        hub_->CreateSharedState(modules_.at(state), version, data);
    }

    // The event does not pass through the hub here, so its number is set by hand. That number
    // decides which version of each state the request sees.
    static std::shared_ptr<Event> Request() {
        return EventBuilder("GetSdkIdentities Event", EventType::CONFIGURATION, EventSource::REQUEST_IDENTITY)
                .SetEventNumber(kRequestNumber)
                .Build();
    }

    // Hands over json_ itself, the same service that Parsed uses to read the text back.
    std::string Answer() { return MobileIdentities::GetAllIdentifiers(json_, Request(), reader_); }

    // The document parsed into Variants, so that member order and white space do not count.
    std::shared_ptr<Variant> Parsed(const std::string& text) {
        // Text that does not parse fails the expectation, and an empty map is used in its place,
        // so that Value() is not called on a failed result.
        auto data = json_->JsonObjectToEventData(json_->CreateJsonObject(text));
        EXPECT_TRUE(data.HasValue());
        return Variant::FromVariantMap(data.HasValue() ? data.Value()->AsMapCopy() : EventData::VariantMap());
    }

    // The assertion on the empty answer leaves this helper but not the test that called it. It
    // keeps an empty text from being parsed.
    void ExpectDocument(const std::string& expected) {
        const std::string answer = Answer();
        ASSERT_FALSE(answer.empty());
        const auto actual = Parsed(answer);
        EXPECT_TRUE(IsEqual(*actual, *Parsed(expected))) << answer;
    }

    // Declared first, so it is built before the hub and destroyed after it, and covers the whole
    // life of the other members.
    Testing::ScopedLogCapture log_;
    std::shared_ptr<JsonUtilityServiceInterface> json_ = CreateNativeJsonUtilityService();
    std::shared_ptr<Testing::FakePlatformServices> services_ = std::make_shared<Testing::FakePlatformServices>();
    std::shared_ptr<EventHub> hub_;
    std::map<std::string, std::shared_ptr<RecordingModule>> modules_;
    std::shared_ptr<RecordingModule> reader_;
};

// In the third case "a,b" becomes the array ["a", "b"] on the visitor's entry. The fourth has a
// visitor identifier but no analytics state, and the visitor is left out, giving "{}".
TEST_F(MobileIdentitiesTest, DocumentHoldsWhatTheStatesName) {
    const struct {
        const char* label;
        std::map<std::string, std::shared_ptr<EventData>> states;
        std::string expected;
    } cases[] = {
            {"configuration without organisation", {{kConfigurationState, StateOf({{"x", "y"}})}}, "{}"},
            {"organisation alone",
             {{kConfigurationState, StateOf({{"orvanta.org", "ORG@Org"}})}},
             R"({"companyContexts": [{"namespace": "kpxOrgID", "value": "ORG@Org"}]})"},
            {"analytics identifier, then the visitor with its report suites",
             {{kConfigurationState, StateOf({{"analytics.rsids", "a,b"}})},
              {kAnalyticsState, StateOf({{"aid", "AID"}})},
              {kIdentityState, StateOf({{"vid", "VID"}})}},
             R"({"users": [{"userIDs": [
                 {"namespace": "AVID", "value": "AID", "type": "integrationCode"},
                 {"namespace": "vid", "value": "VID", "type": "analytics", "rsids": ["a", "b"]}]}]})"},
            {"visitor without an analytics state",
             {{kConfigurationState, StateOf({{"x", "y"}})}, {kIdentityState, StateOf({{"vid", "VID"}})}},
             "{}"},
            {"target identifiers",
             {{kTargetState, StateOf({{"pvqid", "P"}, {"thirdpartyid", "T"}})}},
             R"({"users": [{"userIDs": [
                 {"namespace": "pvqid", "value": "P", "type": "target"},
                 {"namespace": "3rdpartyid", "value": "T", "type": "target"}]}]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh hub per case: a state once published cannot be taken back.
        TearDown();
        // Drops the map's hold on the disposed hub's modules before SetUp fills it again. The hub
        // made before the test body goes unused and the last one is disposed by the test
        // framework, so five cases take six hubs.
        modules_.clear();
        SetUp();
        for (const auto& state : c.states) {
            Publish(state.first, 1, state.second);
        }
        ExpectDocument(c.expected);
    }
}

// The audience state gives two entries: "dpuuid" under the namespace named by "dpid", here "DP",
// and "uuid" under "0". With the other states that makes nine entries, and the push and
// advertising identifiers follow the visitor list although they come from the same identity state.
TEST_F(MobileIdentitiesTest, EntriesComeInDocumentOrderWithPushAndAdvertisingLast) {
    Publish(kConfigurationState, 1, StateOf({{"orvanta.org", "ORG"}}));
    Publish(kAnalyticsState, 1, StateOf({{"aid", "AID"}}));
    Publish(kTargetState, 1, StateOf({{"pvqid", "P"}}));
    Publish(kAudienceState, 1, StateOf({{"dpid", "DP"}, {"dpuuid", "DPU"}, {"uuid", "U"}}));
    auto identity = StateOf({{"mid", "MID"}, {"pushidentifier", "PUSH"}, {"advertisingidentifier", "ADID"}});
    // The middle visitor has a type but an empty identifier. The expected document has no entry
    // for it, while its neighbours keep their order.
    identity->PutVariant("visitoridslist", VisitorIdList({{"crm", "c1"}, {"empty", ""}, {"loyalty", "l1"}}));
    Publish(kIdentityState, 1, identity);
    ExpectDocument(R"({
        "companyContexts": [{"namespace": "kpxOrgID", "value": "ORG"}],
        "users": [{"userIDs": [
            {"namespace": "AVID", "value": "AID", "type": "integrationCode"},
            {"namespace": "pvqid", "value": "P", "type": "target"},
            {"namespace": "DP", "value": "DPU", "type": "namespaceId"},
            {"namespace": "0", "value": "U", "type": "namespaceId"},
            {"namespace": "4", "value": "MID", "type": "namespaceId"},
            {"namespace": "crm", "value": "c1", "type": "integrationCode"},
            {"namespace": "loyalty", "value": "l1", "type": "integrationCode"},
            {"namespace": "20919", "value": "PUSH", "type": "integrationCode"},
            {"namespace": "DSID_20914", "value": "ADID", "type": "integrationCode"}]}]})");
}

// The identifier is kept although its namespace is unknown. The expected entry is built with the
// code's own map function, so this test checks the values passed to it, not the member names.
TEST_F(MobileIdentitiesTest, AudienceIdentifierWithoutDpidHasAnEmptyNamespace) {
    Publish(kAudienceState, 1, StateOf({{"dpuuid", "DPU"}}));
    const auto entries = MobileIdentities::GetAudienceIdentifiers(Request(), reader_);
    ASSERT_EQ(entries.size(), 1u);
    const auto expected = Variant::FromVariantMap(MobileIdentities::CreateUserIdMap("", "DPU", "namespaceId"));
    EXPECT_TRUE(IsEqual(*entries[0], *expected)) << entries[0]->ToString();
}

TEST_F(MobileIdentitiesTest, OnlyPendingStatesHoldTheAnswerBack) {
    // No states at all: nothing to wait for.
    EXPECT_TRUE(MobileIdentities::AreAllSharedStateReady(Request(), reader_));

    // Valid before the request, pending as of the request.
    Publish(kAnalyticsState, 1, StateOf({{"aid", "AID"}}));
    // Version 8 is newer than version 1 and not after request 10, so it is the one that counts:
    // the valid state beneath it does not make the request ready.
    Publish(kAnalyticsState, kRequestNumber - 2, SHARED_STATE_PENDING);
    EXPECT_FALSE(MobileIdentities::AreAllSharedStateReady(Request(), reader_));
    // Settles the same version 8 with data, after which the request is ready again.
    hub_->UpdateSharedState(modules_.at(kAnalyticsState), kRequestNumber - 2, StateOf({{"aid", "NEW"}}));
    EXPECT_TRUE(MobileIdentities::AreAllSharedStateReady(Request(), reader_));

    // An invalid state is ready.
    Publish(kTargetState, 1, SHARED_STATE_INVALID);
    // Ready does not mean that there is data: the invalid state holds nothing back, and reading it
    // gives no entries.
    EXPECT_TRUE(MobileIdentities::AreAllSharedStateReady(Request(), reader_));
    EXPECT_TRUE(MobileIdentities::GetTargetIdentifiers(Request(), reader_).empty());
}

// The bytes FF and FE cannot occur in UTF-8 text, so the JSON writer refuses the string. The whole
// document is lost with it, including the valid "mid".
TEST_F(MobileIdentitiesTest, DocumentThatCannotBeWrittenGivesEmptyTextAndLogsNoIdentifier) {
    const std::string secret = "secret\xFF\xFEpush";
    Publish(kIdentityState, 1, StateOf({{"pushidentifier", secret}, {"mid", "visible-mid"}}));
    EXPECT_EQ(Answer(), "");
    // Exactly one error line is expected, which also shows that the failure is reported and not
    // swallowed.
    int errors = 0;
    for (const auto& line : log_.Lines()) {
        SCOPED_TRACE(line.message);
        EXPECT_EQ(line.message.find("secret"), std::string::npos);
        EXPECT_EQ(line.message.find("visible-mid"), std::string::npos);
        // The hub names a module's call that ran past its time limit: how
        // fast the machine ran, not what the document did.
        const bool hub_call_timing = line.tag == "EventHub(IdentitiesHub)" &&
                                     line.message.find("exceeded runtime limit") != std::string::npos;
        // Just the hub's timing complaint is left out of the count; an error line with any other
        // text fails the comparison below.
        if (line.level == "error" && !hub_call_timing) {
            ++errors;
            EXPECT_EQ(line.message, "Unable to build the identities document (json.serialization_error)");
        }
    }
    EXPECT_EQ(errors, 1);
}

// The state is published so that the missing service is the sole reason for the empty text. With a
// service, even a document without entries would be "{}" and not "".
TEST_F(MobileIdentitiesTest, WithoutJsonServiceTheAnswerIsEmpty) {
    Publish(kConfigurationState, 1, StateOf({{"orvanta.org", "ORG"}}));
    EXPECT_EQ(MobileIdentities::GetAllIdentifiers(nullptr, Request(), reader_), "");
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

/*
 * Checks how AnalyticsState fills itself from the shared states of configuration, identity,
 * lifecycle and acquisition, and what it derives from them: the base URL, the visitor parameters,
 * the serialized identifiers and the default data. Most tests hand a map of states to the
 * constructor and read the getters. Some then call an extract method on the same object with
 * mistyped data, to tell fields that fall back to a default from fields that keep their value.
 * Setters used after construction change the same fields, so the order of construction, setters
 * and extraction matters.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "analytics/AnalyticsConstants.h"
#include "analytics/AnalyticsState.h"
#include "mobilecore/configuration/MobilePrivacyStatus.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/shared/VisitorId.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/Variant.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

namespace Keys = AnalyticsConstants::EventDataKeys;
using StateMap = std::map<std::string, std::shared_ptr<EventData>>;
using StringMap = std::map<std::string, std::string>;
using Testing::ScopedLogCapture;

// The map key decides how a state is read, so an entry has to be filed under the shared state name
// of the module it stands for.
std::shared_ptr<AnalyticsState> MakeState(const StateMap& states) {
    return std::make_shared<AnalyticsState>(states);
}

std::shared_ptr<AnalyticsState> FromConfiguration(const std::shared_ptr<EventData>& configuration) {
    return MakeState({{Keys::Configuration::SHARED_STATE_NAME, configuration}});
}

// Both texts are stored just as given, even when empty or malformed, which lets the URL cases pass
// unusable hosts through here.
std::shared_ptr<EventData> Configured(const std::string& host, const std::string& rsids) {
    auto configuration = std::make_shared<EventData>();
    configuration->PutString(Keys::Configuration::ANALYTICS_SERVER, host);
    configuration->PutString(Keys::Configuration::ANALYTICS_REPORT_SUITES, rsids);
    return configuration;
}

// Lifecycle values sit one level deeper than configuration values: a whole string map is stored
// under a single key of the event data.
std::shared_ptr<EventData> Lifecycle(const StringMap& context_data) {
    auto lifecycle = std::make_shared<EventData>();
    lifecycle->PutStringMap(Keys::Lifecycle::LIFECYCLE_CONTEXT_DATA, context_data);
    return lifecycle;
}

// The defaults don't all point the same way. SSL is on and privacy is opted in, while the other
// switches are off and the numbers are 0.
TEST(AnalyticsStateTest, WithoutConfigurationEveryValueIsItsDefault) {
    // Other states' names are ignored, and so is an unknown one.
    auto other = std::make_shared<EventData>();
    // The key is the real one for the server but the state's name is not the configuration's, so
    // an empty host below shows that states are picked by name.
    other->PutString(Keys::Configuration::ANALYTICS_SERVER, "host");
    const auto state = MakeState({{"com.quorvane.module.other", other}});
    EXPECT_FALSE(state->IsAnalyticsConfigured());
    EXPECT_EQ("", state->GetBaseUrl("1.0"));
    EXPECT_EQ("", state->GetHost());
    EXPECT_EQ("", state->GetRsids());
    EXPECT_TRUE(state->IsSsl());
    EXPECT_EQ(MobilePrivacyStatus::OPT_IN, state->GetPrivacyStatus());
    EXPECT_TRUE(state->IsOptIn());
    EXPECT_EQ(0, state->GetBatchLimit());
    EXPECT_EQ(0, state->GetReferrerTimeout());
    EXPECT_FALSE(state->IsOfflineTrackingEnabled());
    EXPECT_FALSE(state->IsAnalyticsForwardingEnabled());
    EXPECT_FALSE(state->IsBackdateSessionInfoEnabled());
    EXPECT_FALSE(state->IsVisitorIdServiceEnabled());
    // Forwarding is off here. The URL cases further down show 0 in the path with forwarding off
    // and 10 with it on.
    EXPECT_EQ("0", state->GetAnalyticsResponseType());
    EXPECT_TRUE(state->GetDefaultData().empty());
    EXPECT_TRUE(state->GetReferrerData().empty());
    EXPECT_TRUE(state->GetAnalyticsIdVisitorParameters().empty());
}

TEST(AnalyticsStateTest, ConfigurationValuesAreRead) {
    // Every value put here differs from its default, for example SSL off and a timeout of 15
    // instead of 0, so a key that was not read would fail its check.
    auto configuration = Configured("collect.example.com", "suite1");
    configuration->PutString(Keys::Configuration::KELVORA_ORGID_KEY, "org1")
        .PutBoolean(Keys::Configuration::ANALYTICS_RLMFORWARDING, true)
        .PutBoolean(Keys::Configuration::ANALYTICS_OFFLINE_TRACKING, true)
        // Numbers from downloaded JSON arrive as doubles.
        .PutDouble(Keys::Configuration::ANALYTICS_BATCH_LIMIT, 5.0)
        .PutInteger(Keys::Configuration::ANALYTICS_REFERRER_TIMEOUT, 15)
        .PutBoolean(Keys::Configuration::GLOBAL_SSL, false)
        .PutBoolean(Keys::Configuration::ANALYTICS_BACKDATE_PREVIOUS_SESSION, true)
        .PutString(Keys::Configuration::GLOBAL_PRIVACY, "optedout");
    const auto state = FromConfiguration(configuration);
    EXPECT_TRUE(state->IsAnalyticsConfigured());
    EXPECT_EQ("collect.example.com", state->GetHost());
    EXPECT_EQ("suite1", state->GetRsids());
    EXPECT_EQ("org1", state->GetKelvoraOrganizationId());
    // No key of its own is put for this switch. It is on here, where an organisation identifier is
    // present, and off in the test without any configuration.
    EXPECT_TRUE(state->IsVisitorIdServiceEnabled());
    EXPECT_TRUE(state->IsAnalyticsForwardingEnabled());
    EXPECT_TRUE(state->IsOfflineTrackingEnabled());
    // The limit was stored as the double 5.0 and still has to come back as the integer 5.
    EXPECT_EQ(5, state->GetBatchLimit());
    EXPECT_EQ(15, state->GetReferrerTimeout());
    EXPECT_FALSE(state->IsSsl());
    EXPECT_TRUE(state->IsBackdateSessionInfoEnabled());
    EXPECT_EQ(MobilePrivacyStatus::OPT_OUT, state->GetPrivacyStatus());
}

// A text that matches none of the known ones, such as "x", gives UNKNOWN. That differs from a
// missing or mistyped value, which gives OPT_IN.
TEST(AnalyticsStateTest, PrivacyTextsMapToTheirStatus) {
    struct Case {
        const char* text;
        MobilePrivacyStatus expected;
    };
    const Case cases[] = {
        {"optedin", MobilePrivacyStatus::OPT_IN},
        {"optedout", MobilePrivacyStatus::OPT_OUT},
        {"optunknown", MobilePrivacyStatus::UNKNOWN},
        {"x", MobilePrivacyStatus::UNKNOWN},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.text);
        auto configuration = std::make_shared<EventData>();
        configuration->PutString(Keys::Configuration::GLOBAL_PRIVACY, test_case.text);
        const auto state = FromConfiguration(configuration);
        EXPECT_EQ(test_case.expected, state->GetPrivacyStatus());
        // UNKNOWN doesn't count as opted in, so two of the four texts expect false here for that
        // reason and "optedout" for its own.
        EXPECT_EQ(test_case.expected == MobilePrivacyStatus::OPT_IN, state->IsOptIn());
    }
}

// A mistyped configuration value gives its default, even over a value set
// before; a mistyped text leaves its field as it was.
TEST(AnalyticsStateTest, MistypedConfigurationValues) {
    const auto state = FromConfiguration(Configured("host", "suite1"));
    // Each setter moves its field away from the default. Without this, a field that was reset and
    // one that was left alone would look the same after the extraction.
    state->SetAnalyticsForwardingEnabled(true);
    state->SetOfflineEnabled(true);
    state->SetBatchLimit(9);
    state->SetReferrerTimeout(9);
    state->SetSsl(false);
    state->SetBackdateSessionInfoEnabled(true);
    state->SetPrivacyStatus(MobilePrivacyStatus::OPT_OUT);

    // Each value has the wrong type for its key. The text "5" is not converted to a number, so the
    // batch limit must end as 0, neither 5 nor the 9 set before.
    auto mistyped = std::make_shared<EventData>();
    mistyped->PutInteger(Keys::Configuration::ANALYTICS_SERVER, 1)
        .PutBoolean(Keys::Configuration::ANALYTICS_REPORT_SUITES, true)
        .PutString(Keys::Configuration::ANALYTICS_RLMFORWARDING, "yes")
        .PutString(Keys::Configuration::ANALYTICS_OFFLINE_TRACKING, "yes")
        .PutString(Keys::Configuration::ANALYTICS_BATCH_LIMIT, "5")
        .PutString(Keys::Configuration::ANALYTICS_REFERRER_TIMEOUT, "5")
        .PutString(Keys::Configuration::GLOBAL_SSL, "no")
        .PutString(Keys::Configuration::ANALYTICS_BACKDATE_PREVIOUS_SESSION, "yes")
        .PutBoolean(Keys::Configuration::GLOBAL_PRIVACY, false);
    state->ExtractConfigurationInfo(mistyped);

    // Host and report suites are the two fields that keep their values. The others return to their
    // defaults: the limit goes from 9 to 0, SSL from off to on, and privacy from OPT_OUT to
    // OPT_IN, although the mistyped privacy value was the boolean false.
    EXPECT_EQ("host", state->GetHost());
    EXPECT_EQ("suite1", state->GetRsids());
    EXPECT_FALSE(state->IsAnalyticsForwardingEnabled());
    EXPECT_FALSE(state->IsOfflineTrackingEnabled());
    EXPECT_EQ(0, state->GetBatchLimit());
    EXPECT_EQ(0, state->GetReferrerTimeout());
    EXPECT_TRUE(state->IsSsl());
    EXPECT_FALSE(state->IsBackdateSessionInfoEnabled());
    EXPECT_EQ(MobilePrivacyStatus::OPT_IN, state->GetPrivacyStatus());
}

TEST(AnalyticsStateTest, IdentityValuesAreReadAndMistypedOnesLeaveTheField) {
    // The state is first filled with good values, so that the second extraction has something it
    // could wrongly overwrite. Unlike the configuration switches and numbers, identity fields
    // don't fall back to a default on a wrong type.
    auto identity = std::make_shared<EventData>();
    identity->PutString(Keys::Identity::VISITOR_ID_MID, "M1")
        .PutString(Keys::Identity::VISITOR_ID_BLOB, "B1")
        .PutString(Keys::Identity::VISITOR_ID_LOCATION_HINT, "9")
        .PutString(Keys::Identity::ADVERTISING_IDENTIFIER, "ad1")
        .PutString(Keys::Identity::USER_IDENTIFIER, "v1")
        .PutVariant(Keys::Identity::VISITOR_IDS_LIST,
                    Variant::FromTypedVector<VisitorId>({std::make_shared<VisitorId>(
                        "o", "puid", "u1", VisitorIdAuthenticationState::LOGGED_OUT)}));
    const auto state = MakeState({{Keys::Identity::SHARED_STATE_NAME, identity}});

    auto mistyped = std::make_shared<EventData>();
    mistyped->PutInteger(Keys::Identity::VISITOR_ID_MID, 1)
        .PutBoolean(Keys::Identity::VISITOR_ID_BLOB, true)
        .PutInteger(Keys::Identity::VISITOR_ID_LOCATION_HINT, 2)
        .PutInteger(Keys::Identity::ADVERTISING_IDENTIFIER, 3)
        .PutInteger(Keys::Identity::USER_IDENTIFIER, 4)
        .PutString(Keys::Identity::VISITOR_IDS_LIST, "not a list");
    state->ExtractIdentityInfo(mistyped);

    EXPECT_EQ("M1", state->GetKelvoraId());
    EXPECT_EQ("ad1", state->GetAdvertisingId());
    EXPECT_EQ("v1", state->GetVisitorId());
    // The blob and the location hint are checked through this map, where they appear under the
    // request names rlmb and rlmlh.
    EXPECT_EQ((StringMap{{"mid", "M1"}, {"rlmb", "B1"}, {"rlmlh", "9"}}),
              state->GetAnalyticsIdVisitorParameters());
    // LOGGED_OUT is written as 2. The text is built although no organisation identifier was
    // configured; the state keeps it regardless, and it is the request body that leaves it out in
    // that case.
    EXPECT_EQ("&cid.&puid.&as=2&id=u1&.puid&.cid", state->GetSerializedVisitorIdsList());
}

// An identifier list that cannot be read, even one whose reading raises, leaves
// the serialized identifiers empty and the state is still built.
TEST(AnalyticsStateTest, UnreadableIdentifierListLeavesNoIdentifiers) {
    // Everything in this entry is well formed except the type, which has no character left once it
    // is cleaned, so it can't yield a usable identifier.
    const auto cleaned_away = Variant::FromVariantMap({
        {"id_origin", Variant::FromString("o")},
        {"id_type", Variant::FromString("$$$")},
        {"id", Variant::FromString("u1")},
        {"authentication_state", Variant::FromInteger(1)},
    });
    // The three lists fail at different depths: the value is no list at all, an element is not an
    // identifier, and an element has the right fields but an unusable type.
    const std::shared_ptr<Variant> lists[] = {
        Variant::FromString("puid"),
        Variant::FromVariantVector({Variant::FromInteger(1)}),
        Variant::FromVariantVector({cleaned_away}),
    };
    for (const auto& list : lists) {
        SCOPED_TRACE(list->ToString());
        auto identity = std::make_shared<EventData>();
        // The cloud identifier is put beside the bad list to show that the failure stays with the
        // list and the other identity values are still read.
        identity->PutString(Keys::Identity::VISITOR_ID_MID, "M1")
            .PutVariant(Keys::Identity::VISITOR_IDS_LIST, list);
        // Declared outside the macro so that it can be used afterwards. Should construction throw,
        // the pointer stays null, and the assertion below stops the test before it is
        // dereferenced.
        std::shared_ptr<AnalyticsState> state;
        EXPECT_NO_THROW(state = MakeState({{Keys::Identity::SHARED_STATE_NAME, identity}}));
        ASSERT_NE(nullptr, state);
        EXPECT_EQ("", state->GetSerializedVisitorIdsList());
        EXPECT_EQ("M1", state->GetKelvoraId());
    }
}

// Without "mid" the result is empty even when the blob and the hint are present. With it, the blob
// and the hint are added independently, each only when it is not empty.
TEST(AnalyticsStateTest, VisitorParametersNeedTheCloudIdentifier) {
    struct Case {
        const char* name;
        StringMap identity;
        StringMap expected;
    };
    // The input uses the identity state's key names and the expected maps use the request's: blob
    // turns into rlmb and locationhint into rlmlh, while mid keeps its name.
    const Case cases[] = {
        {"no mid", {{"blob", "B1"}, {"locationhint", "9"}}, {}},
        {"mid without blob", {{"mid", "M1"}, {"locationhint", "9"}}, {{"mid", "M1"}, {"rlmlh", "9"}}},
        {"mid without hint", {{"mid", "M1"}, {"blob", "B1"}}, {{"mid", "M1"}, {"rlmb", "B1"}}},
        {"empty blob and hint", {{"mid", "M1"}, {"blob", ""}, {"locationhint", ""}}, {{"mid", "M1"}}},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        const auto state =
            MakeState({{Keys::Identity::SHARED_STATE_NAME, std::make_shared<EventData>(test_case.identity)}});
        EXPECT_EQ(test_case.expected, state->GetAnalyticsIdVisitorParameters());
    }
}

TEST(AnalyticsStateTest, LifecycleDataFillsTheDefaultData) {
    // With a single key given, the map holds a single entry: absent lifecycle values add no empty
    // entries, and the application identifier stays empty.
    const auto os_only =
        MakeState({{Keys::Lifecycle::SHARED_STATE_NAME, Lifecycle({{"osversion", "Linux 6"}})}});
    EXPECT_EQ((StringMap{{"a.OSVersion", "Linux 6"}}), os_only->GetDefaultData());
    EXPECT_EQ("", os_only->GetApplicationId());

    // Only the six device and application keys are taken; the rest stays out.
    const auto full = MakeState({{Keys::Lifecycle::SHARED_STATE_NAME, Lifecycle({{"osversion", "Linux 6"},
                                                                                 {"devicename", "box"},
                                                                                 {"resolution", "800x600"},
                                                                                 {"carriername", "net"},
                                                                                 {"runmode", "Application"},
                                                                                 {"appid", "App 1.0 (1)"},
                                                                                 {"locale", "en-US"},
                                                                                 {"launches", "3"}})}});
    // Eight entries go in and six come out under their "a." names; locale and launches are
    // dropped. The expected map is listed in key order, but the comparison doesn't depend on how
    // it is written.
    EXPECT_EQ((StringMap{{"a.AppID", "App 1.0 (1)"},
                         {"a.CarrierName", "net"},
                         {"a.DeviceName", "box"},
                         {"a.OSVersion", "Linux 6"},
                         {"a.Resolution", "800x600"},
                         {"a.RunMode", "Application"}}),
              full->GetDefaultData());
    // The application identifier is taken from the same "appid" value that gives "a.AppID", so one
    // lifecycle entry feeds both results.
    EXPECT_EQ("App 1.0 (1)", full->GetApplicationId());

    // A later lifecycle state replaces the values; a mistyped map changes nothing.
    full->ExtractLifecycleInfo(Lifecycle({{"osversion", "Linux 7"}}));
    auto mistyped = std::make_shared<EventData>();
    mistyped->PutString(Keys::Lifecycle::LIFECYCLE_CONTEXT_DATA, "osversion");
    full->ExtractLifecycleInfo(mistyped);
    EXPECT_EQ("Linux 7", full->GetDefaultData().at("a.OSVersion"));
    // The later state carried just "osversion", yet the size is still 6: the new value replaces
    // its own entry and the other five remain from the first state.
    EXPECT_EQ(6u, full->GetDefaultData().size());
}

TEST(AnalyticsStateTest, AcquisitionReferrerDataIsRead) {
    auto acquisition = std::make_shared<EventData>();
    // Referrer data is passed on under the names it came with; no key is renamed as happens with
    // the lifecycle data.
    acquisition->PutStringMap(Keys::Acquisition::REFERRER_DATA, {{"a.referrer.campaign.name", "spring"}});
    const auto state = MakeState({{Keys::Acquisition::SHARED_STATE_NAME, acquisition}});
    EXPECT_EQ((StringMap{{"a.referrer.campaign.name", "spring"}}), state->GetReferrerData());

    auto mistyped = std::make_shared<EventData>();
    mistyped->PutString(Keys::Acquisition::REFERRER_DATA, "spring");
    // A text in place of the map must neither clear nor replace the referrer data read at
    // construction.
    state->ExtractAcquisitionReferrerInfo(mistyped);
    EXPECT_EQ((StringMap{{"a.referrer.campaign.name", "spring"}}), state->GetReferrerData());
}

TEST(AnalyticsStateTest, NullStatesLogAndChangeNothing) {
    // The capture has to exist before the state is built, because the messages are logged while
    // the constructor goes through the map.
    ScopedLogCapture log;
    const auto state = MakeState({
        {Keys::Configuration::SHARED_STATE_NAME, nullptr},
        {Keys::Identity::SHARED_STATE_NAME, nullptr},
        {Keys::Lifecycle::SHARED_STATE_NAME, nullptr},
        {Keys::Acquisition::SHARED_STATE_NAME, nullptr},
    });
    EXPECT_TRUE(state->IsSsl());
    EXPECT_EQ(MobilePrivacyStatus::OPT_IN, state->GetPrivacyStatus());
    // Each null state has its own message, so finding all four shows that a null in one of them
    // doesn't keep the others from being handled.
    for (const char* message : {"Failed to extract configuration data (event data was null",
                                "Failed to extract identity data (event data was null",
                                "Failed to extract lifecycle data (event data was null",
                                "Failed to extract acquisition referrer data (event data was null)"}) {
        SCOPED_TRACE(message);
        EXPECT_TRUE(log.Has({"debug", "AnalyticsState", message}));
    }
}

TEST(AnalyticsStateTest, BaseUrls) {
    struct Case {
        const char* name;
        const char* host;
        bool forwarding;
        bool ssl;
        const char* expected;
    };
    // The first case reads as scheme, host, "/b/ss/", report suites, 0 or 10, version and "/s".
    // The comma between the suites is encoded as "%2C", while the colon before a port stays as it
    // is. A host that can't form a URL gives an empty text. In the last host the byte escape ends
    // at the "s"; a hex digit placed right after it would be taken as part of the escape.
    const Case cases[] = {
        {"plain", "host", false, true, "https://host/b/ss/suite1%2Csuite2/0/OIP-1.0.0-1.0.0/s"},
        {"forwarding", "host", true, true, "https://host/b/ss/suite1%2Csuite2/10/OIP-1.0.0-1.0.0/s"},
        {"no ssl", "host", false, false, "http://host/b/ss/suite1%2Csuite2/0/OIP-1.0.0-1.0.0/s"},
        {"host and port", "collect.example.com:8443", false, true,
         "https://collect.example.com:8443/b/ss/suite1%2Csuite2/0/OIP-1.0.0-1.0.0/s"},
        {"empty host", "", false, true, ""},
        {"host with a blank", "ho st", false, true, ""},
        // Downloaded configuration may carry bytes that are not UTF-8.
        {"host not UTF-8", "ho\xff\xfest", false, true, ""},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        const auto state = FromConfiguration(Configured(test_case.host, "suite1,suite2"));
        // Both switches are changed after the state was built, so the URL has to follow the fields
        // as they are when it is asked for.
        state->SetAnalyticsForwardingEnabled(test_case.forwarding);
        state->SetSsl(test_case.ssl);
        std::string url;
        // The check for exceptions matters most for the bad hosts: if the call threw, the text
        // would stay empty and the comparison below would still pass.
        EXPECT_NO_THROW(url = state->GetBaseUrl("OIP-1.0.0-1.0.0"));
        EXPECT_EQ(test_case.expected, url);
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

/*
 * Compares whole request bodies, character by character, with the text built from context data,
 * variables and an optional state. The body starts with "ndh=1", followed by the customer
 * identifier block from the state, the context data block between "c." and ".c", and then the
 * plain variables. The helpers build the state from shared states, so these tests also depend on
 * how AnalyticsState reads its identity and configuration data. Because the maps are sorted by
 * key, the order of the parameters is fixed and the texts can be compared exactly.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analytics/AnalyticsConstants.h"
#include "analytics/AnalyticsRequestSerializer.h"
#include "analytics/AnalyticsState.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/shared/VisitorId.h"
#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {
namespace {

namespace Keys = AnalyticsConstants::EventDataKeys;
using StringMap = std::map<std::string, std::string>;

// The origin is the same for every identifier and shows up in none of the expected bodies; just
// the type, the identifier and the state number are written.
std::shared_ptr<VisitorId> MakeId(const std::string& type, const std::string& id,
                                  VisitorIdAuthenticationState state) {
    return std::make_shared<VisitorId>("origin", type, id, state);
}

// A state made the way the module makes one: from the configuration and
// identity shared states, with or without an organisation identifier.
std::shared_ptr<AnalyticsState> MakeState(const std::string& organization_id,
                                          const std::vector<std::shared_ptr<VisitorId>>& visitor_ids) {
    auto configuration = std::make_shared<EventData>();
    // An empty text leaves the key out altogether, so "without an organisation" means a missing
    // value, not an empty one.
    if (!organization_id.empty()) {
        configuration->PutString(Keys::Configuration::KELVORA_ORGID_KEY, organization_id);
    }
    auto identity = std::make_shared<EventData>();
    identity->PutVariant(Keys::Identity::VISITOR_IDS_LIST, Variant::FromTypedVector(visitor_ids));
    return std::make_shared<AnalyticsState>(std::map<std::string, std::shared_ptr<EventData>>{
        {Keys::Configuration::SHARED_STATE_NAME, configuration},
        {Keys::Identity::SHARED_STATE_NAME, identity},
    });
}

class AnalyticsRequestSerializerTest : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so no test sees a serializer that
    // another one has used.
    AnalyticsRequestSerializer serializer_;
};

// A null state is accepted and leaves out the customer block, so these bodies show just the
// context data and the variables.
TEST_F(AnalyticsRequestSerializerTest, BodiesWithoutAState) {
    struct Case {
        const char* name;
        StringMap context_data;
        StringMap variables;
        const char* expected;
    };
    // In the nested case "user.id" and "user.level" share one "user" node: it opens once with
    // "&user.", holds id before level, and closes with "&.user". "a" sorts before it. In the
    // escaped case the "&&" is removed before sorting, which is why events lands between ce and
    // pageName.
    const Case cases[] = {
        {"nothing", {}, {}, "ndh=1"},
        // Escaped keys leave the context data and sit among the variables in key order.
        {"only escaped keys",
         {{"&&events", "e1"}, {"&&aid", "A"}},
         {{"ce", "UTF-8"}, {"pageName", "Home"}},
         "ndh=1&aid=A&ce=UTF-8&events=e1&pageName=Home"},
        {"escaped key replaces a variable",
         {{"&&pageName", "New"}},
         {{"pageName", "Old"}},
         "ndh=1&pageName=New"},
        // "&&" inside a key does not escape it; the key is cleaned instead.
        {"inner escape stays", {{"a&&b", "v"}}, {}, "ndh=1&c.&ab=v&.c"},
        {"empty key", {{"", "v"}}, {}, "ndh=1"},
        // A key that cleans to nothing still opens the block, which stays empty.
        {"key cleaned away", {{"$$$", "v"}}, {}, "ndh=1&c.&.c"},
        {"empty variable value", {}, {{"pageName", ""}}, "ndh=1"},
        // Values are percent-encoded, keys never are.
        {"encoded values", {{"k", "a b"}}, {{"v", "x/y&z"}}, "ndh=1&c.&k=a%20b&.c&v=x%2Fy%26z"},
        {"nested keys",
         {{"user.level", "gold"}, {"user.id", "7"}, {"a", "1"}},
         {},
         "ndh=1&c.&a=1&user.&id=7&level=gold&.user&.c"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        EXPECT_EQ(test_case.expected, serializer_.SerializeAnalyticsRequest(nullptr, test_case.context_data,
                                                                            test_case.variables));
    }
}

TEST_F(AnalyticsRequestSerializerTest, InputMapsAreLeftUnchanged) {
    // The escaped key and the empty key are the entries that don't stay in the context data block,
    // so a serializer that moved or erased them in the caller's map would be noticed here.
    const StringMap context_data = {{"&&events", "e1"}, {"", "x"}, {"k", "v"}};
    const StringMap variables = {{"ce", "UTF-8"}};
    const StringMap context_copy = context_data;
    const StringMap variables_copy = variables;
    serializer_.SerializeAnalyticsRequest(nullptr, context_data, variables);
    EXPECT_EQ(context_copy, context_data);
    EXPECT_EQ(variables_copy, variables);
}

TEST_F(AnalyticsRequestSerializerTest, WorkedExampleWithCustomerIdentifiers) {
    const auto state = MakeState("org1", {MakeId("puid", "u1", VisitorIdAuthenticationState::AUTHENTICATED)});
    // AUTHENTICATED is written as 1, and "as" comes before "id" in key order. The same text must
    // appear unchanged in the body below.
    EXPECT_EQ("&cid.&puid.&as=1&id=u1&.puid&.cid", state->GetSerializedVisitorIdsList());
    EXPECT_EQ(
        "ndh=1&cid.&puid.&as=1&id=u1&.puid&.cid&c.&user.&level=gold&.user&.c&ce=UTF-8&events=event1&pageName="
        "Home",
        serializer_.SerializeAnalyticsRequest(state, {{"&&events", "event1"}, {"user.level", "gold"}},
                                              {{"ce", "UTF-8"}, {"pageName", "Home"}}));
}

TEST_F(AnalyticsRequestSerializerTest, FullHitBody) {
    // The blank in "u 1" becomes "%20" while the state builds its block. The body takes that block
    // as it is; encoding it again would give "u%25201".
    const auto state =
        MakeState("org1", {MakeId("puid", "u 1", VisitorIdAuthenticationState::AUTHENTICATED)});
    const StringMap variables = {
        {AnalyticsConstants::ANALYTICS_REQUEST_ANALYTICS_ID_KEY, "0123456789ABCDEF-0123456789ABCDEF"},
        {AnalyticsConstants::ANALYTICS_REQUEST_CHARSET_KEY, "UTF-8"},
        {AnalyticsConstants::ANALYTICS_REQUEST_CUSTOMER_PERSPECTIVE_KEY,
         AnalyticsConstants::APP_STATE_FOREGROUND},
        {AnalyticsConstants::ANALYTICS_PARAMETER_KEY_MID, "M1"},
        {AnalyticsConstants::ANALYTICS_REQUEST_PAGE_NAME_KEY, "Home"},
        {AnalyticsConstants::ANALYTICS_PARAMETER_KEY_BLOB, "B 1"},
        {AnalyticsConstants::ANALYTICS_PARAMETER_KEY_LOCATION_HINT, "9"},
        {AnalyticsConstants::ANALYTICS_REQUEST_FORMATTED_TIMESTAMP_KEY, "00/00/0000 00:00:00 0 -60"},
        {AnalyticsConstants::ANALYTICS_REQUEST_VISITOR_ID_KEY, "v1"},
    };
    // The variables follow in the order of their key texts, not in the order listed above: aid,
    // ce, cp, mid, pageName, rlmb, rlmlh, t, vid. In the timestamp the slashes, colons and blanks
    // are encoded while the minus sign stays. Empty context data opens no "c." block.
    EXPECT_EQ(
        "ndh=1&cid.&puid.&as=1&id=u%201&.puid&.cid&aid=0123456789ABCDEF-0123456789ABCDEF&ce=UTF-8"
        "&cp=foreground&mid=M1&pageName=Home&rlmb=B%201&rlmlh=9&t=00%2F00%2F0000%2000%3A00%3A00%200%20-60"
        "&vid=v1",
        serializer_.SerializeAnalyticsRequest(state, {}, variables));
}

TEST_F(AnalyticsRequestSerializerTest, CustomerBlockNeedsAnOrganisationIdentifier) {
    const std::vector<std::shared_ptr<VisitorId>> ids = {
        MakeId("puid", "u1", VisitorIdAuthenticationState::AUTHENTICATED)};
    // The identifier list is present here, so the missing organisation is the one reason for the
    // block to be absent.
    EXPECT_EQ("ndh=1&k=v", serializer_.SerializeAnalyticsRequest(MakeState("", ids), {}, {{"k", "v"}}));
    // With the organisation identifier but no identifiers there is no block either.
    EXPECT_EQ("ndh=1&k=v", serializer_.SerializeAnalyticsRequest(MakeState("org1", {}), {}, {{"k", "v"}}));
}

TEST_F(AnalyticsRequestSerializerTest, CustomerIdentifierBlocks) {
    using State = VisitorIdAuthenticationState;
    struct Case {
        const char* name;
        std::vector<std::shared_ptr<VisitorId>> ids;
        const char* expected;
    };
    // An empty list gives an empty text, but a list holding only nulls still gives the opening and
    // closing marks. In the third case u1 with state 1 is overwritten by u2 with state 0, the null
    // is skipped, and abc is written before puid although it was added later.
    const Case cases[] = {
        {"no identifiers", {}, ""},
        {"only null entries", {nullptr, nullptr}, "&cid.&.cid"},
        // Types in key order; a later identifier of the same type wins.
        {"types ordered, last wins",
         {MakeId("puid", "u1", State::AUTHENTICATED), MakeId("abc", "x", State::LOGGED_OUT), nullptr,
          MakeId("puid", "u2", State::UNKNOWN)},
         "&cid.&abc.&as=2&id=x&.abc&puid.&as=0&id=u2&.puid&.cid"},
        // An empty identifier leaves only its state.
        {"empty identifier", {MakeId("puid", "", State::AUTHENTICATED)}, "&cid.&puid.&as=1&.puid&.cid"},
    };
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        EXPECT_EQ(test_case.expected, serializer_.GenerateAnalyticsCustomerIdString(test_case.ids));
    }
    // The dot makes both values children of one "puid" node, just as "user.id" and "user.level"
    // nest in the context data.
    EXPECT_EQ("puid.id", serializer_.SerializeIdentifierKeyForAnalyticsId("puid"));
    EXPECT_EQ("puid.as", serializer_.SerializeAuthenticationKeyForAnalyticsId("puid"));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

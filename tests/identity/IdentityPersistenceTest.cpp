/*
 * Checks what the identity module keeps between runs and how it behaves when a service it relies
 * on is absent. The text conversions and the configuration view are called directly. The other
 * tests mostly start a module in a test bed, deliver events to it, then compare its fields, the
 * data store and the dispatched events. Where a platform service is replaced or removed, that
 * happens before the module starts. Captured log lines show which branch was taken when the
 * resulting values alone would not tell.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "identity/IdentityTestBed.h"
#include "mobilecore/platformShim/CryptoServiceInterface.h"
#include "support/FakeCryptoService.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ConfigData;
using Testing::GenericIdentityRequest;
using Testing::IdentityRequest;
using Testing::IdentityTestBed;
using Testing::IdTuple;
using Testing::ProbeIdentity;
using Testing::ScopedLogCapture;
using Testing::SyncRequest;
namespace IdStore = IdentityConstants::DataStoreKeys;

constexpr const char* kTag = "com.quorvane.module.identity";
// An organisation plus a privacy status other than opted out is what a configuration needs before
// identifiers can be synced; the configuration test at the end checks both conditions.
const std::map<std::string, std::string> kOptedInWithOrg = {{"global.privacy", "optedin"},
                                                            {"orvanta.org", "ORG"}};

// Tuples hold origin, type, id and authentication state in that order, the same order as in the
// stored text. The state is cast without a range check, so callers pass 0 to 2.
Identity::VisitorIdList MakeIds(const std::vector<IdTuple>& tuples) {
    Identity::VisitorIdList ids;
    for (const auto& tuple : tuples) {
        ids.push_back(
            std::make_shared<VisitorId>(std::get<0>(tuple), std::get<1>(tuple), std::get<2>(tuple),
                                        static_cast<VisitorIdAuthenticationState>(std::get<3>(tuple))));
    }
    return ids;
}

// --- The stored text form of the customer identifiers ---

TEST(IdentityCustomerIdTextTest, WritesTheStoredForm) {
    struct Case {
        const char* name;
        std::vector<IdTuple> ids;
        std::string text;
    };
    // A piece reads "&origin=type%01id%01state", so the ending "%011" is the delimiter "%01"
    // followed by state 1. In the last case the id "x&y%01z%25" becomes "x%26y%2501z%2525": with
    // its own "%" escaped, a "%01" typed inside an id cannot be taken for a delimiter when the
    // text is read back.
    const Case cases[] = {
        {"none", {}, ""},
        {"two identifiers as stored by every generation",
         {{"d_cid_ic", "crm", "abc", 1}, {"d_cid_ic", "loyalty", "x7", 0}},
         "&d_cid_ic=crm%01abc%011&d_cid_ic=loyalty%01x7%010"},
        {"empty id and a blank kept as they are",
         {{"d_cid_ic", "a", "", 2}, {"d_cid_ic", "b", "two words", 0}},
         "&d_cid_ic=a%01%012&d_cid_ic=b%01two words%010"},
        // Only "%" and "&" are written escaped, and only inside the id.
        {"escapes", {{"d_cid_ic", "crm", "x&y%01z%25", 1}}, "&d_cid_ic=crm%01x%26y%2501z%2525%011"},
    };
    // Neither conversion needs platform services, so an identity that was never registered is
    // enough here.
    Identity identity;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(identity.ConvertVisitorIdObjectsVisitorIDsString(MakeIds(c.ids)), c.text);
        // Reading the expected text, not the text just written, checks the reader independently of
        // the writer; the empty text must give an empty list.
        EXPECT_EQ(Testing::IdTuples(identity.ConvertVisitorIDsStringToVisitorIdObjects(c.text)), c.ids);
    }
}

TEST(IdentityCustomerIdTextTest, ReadsGoodPiecesAndSkipsEachBadOneWithItsLine) {
    struct Case {
        const char* text;
        std::vector<IdTuple> ids;
        std::vector<std::string> lines;  // debug lines besides the leading empty piece's
    };
    // Stored text starts with "&", so splitting it gives an empty first piece, and this line is
    // expected in every case below.
    const std::string empty_piece = "ID Service - Unable to load Customer ID from empty string: ";
    // The part after "=" must split at "%01" into exactly three parts: "crm%01abc" gives two and
    // "crm%01a%01b%011" gives four, so both are malformed. An empty type is refused, although an
    // empty id is accepted in the test above. A bad piece costs only itself: after "noequals" the
    // crm identifier is still read. State 7 does not reject its piece but becomes 0.
    const Case cases[] = {
        {"&d_cid_ic=crm%01abc", {}, {"ID Service - Identifier has malformed value: d_cid_ic=crm%01abc"}},
        {"&d_cid_ic=crm%01abc%01x",
         {},
         {"Unable to create VisitorID object (Authentication state is not a decimal integer)"}},
        {"&d_cid_ic=crm%01abc%011&&d_cid_ic=b%01x%010",
         {{"d_cid_ic", "crm", "abc", 1}, {"d_cid_ic", "b", "x", 0}},
         {}},
        {"&noequals&d_cid_ic=crm%01abc%012",
         {{"d_cid_ic", "crm", "abc", 2}},
         {"ID Service - Unable to load Customer ID from defaults: noequals"}},
        {"&=crm%01abc%011&d_cid_ic=&d_cid_ic=t%01i%011",
         {{"d_cid_ic", "t", "i", 1}},
         {"ID Service - Unable to load Customer ID from defaults, name or value was undefined: "
          "=crm%01abc%011",
          "ID Service - Unable to load Customer ID from defaults, name or value was undefined: d_cid_ic="}},
        {"&d_cid_ic=%01abc%011",
         {},
         {"Unable to create VisitorID object (Failed to initialize VisitorId object, id type is empty)"}},
        // Another origin is kept; a state outside 0 to 2 reads as unknown.
        {"&other=crm%01abc%017", {{"other", "crm", "abc", 0}}, {}},
        {"&d_cid_ic=crm%01a%01b%011",
         {},
         {"ID Service - Identifier has malformed value: d_cid_ic=crm%01a%01b%011"}},
    };
    Identity identity;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Created anew for each case, so that an expected line has to come from this case's
        // reading and not from an earlier one.
        ScopedLogCapture log;
        EXPECT_EQ(Testing::IdTuples(identity.ConvertVisitorIDsStringToVisitorIdObjects(c.text)), c.ids);
        EXPECT_TRUE(log.Has({"debug", kTag, empty_piece}));
        for (const auto& line : c.lines) {
            EXPECT_TRUE(log.Has({"debug", kTag, line})) << line;
        }
    }
}

TEST(IdentityPersistenceTest, IdentifiersOfEveryShapeSurviveARestart) {
    IdentityTestBed bed;
    auto module = bed.Start();
    bed.SetConfiguration(ConfigData(kOptedInWithOrg));
    bed.Deliver(SyncRequest({{"crm", "abc"}, {"loyalty", "x7"}}, 1));
    // Syncing the same type and id again with state 0 replaces the earlier entry: the text
    // expected below has loyalty once, ending in "%010", while crm keeps state 1.
    bed.Deliver(SyncRequest({{"loyalty", "x7"}}, 0));
    EXPECT_EQ(bed.Store()->GetString(IdStore::VISITOR_IDS_STRING, ""),
              "&d_cid_ic=crm%01abc%011&d_cid_ic=loyalty%01x7%010");

    // These ids hold what could damage the stored text: its separator, its delimiter, an escape
    // sequence, outer blanks and nothing at all.
    bed.Deliver(SyncRequest(
        {{"amp", "x&y"}, {"delim", "p%01q"}, {"pct", "50%25"}, {"blank", " two words "}, {"empty", ""}}, 2));
    auto user = std::make_shared<EventData>();
    user->PutString("vid", "user 1");
    bed.Deliver(IdentityRequest(user));
    const auto before = module->Fields();
    // Two identifiers from the first sync and five from the third; the second sync only changed a
    // state.
    ASSERT_EQ(before.customer_ids.size(), 7u);
    ASSERT_EQ(before.mid.size(), 38u);

    // No configuration or sync follows the restart, so the values compared below can only come
    // from the store.
    const auto after = bed.Restart()->Fields();
    EXPECT_EQ(after.customer_ids, before.customer_ids);
    EXPECT_EQ(after.mid, before.mid);
    EXPECT_EQ(after.user_identifier, "user 1");
    EXPECT_EQ(after.ttl, 600);
    EXPECT_EQ(after.push_identifier, "");
}

// Losing the store must cost only persistence: identifiers, the visitor identifier and the sync
// interval still work from memory, while both loading and saving report the missing store.
TEST(IdentityPersistenceTest, WithoutAStoreTheModuleRunsOnItsValuesInMemory) {
    ScopedLogCapture log;
    IdentityTestBed bed;
    bed.Services().SetLocalStorageService(nullptr);
    auto module = bed.Start();
    bed.Configure(kOptedInWithOrg);
    bed.Deliver(SyncRequest({{"crm", "abc"}}));
    bed.AnalyticsResponse("AID-1");

    const auto fields = module->Fields();
    EXPECT_EQ(fields.customer_ids, (std::vector<IdTuple>{{"d_cid_ic", "crm", "abc", 0}}));
    EXPECT_EQ(fields.mid.size(), 38u);
    EXPECT_EQ(fields.ttl, 600);
    EXPECT_EQ(module->Routed().size(), 1u);  // no analytics identifier sync without its mark
    EXPECT_TRUE(log.Has({"debug", kTag, "load from persistence failed. null data store"}));
    EXPECT_TRUE(log.Has({"debug", kTag, "saving into persistence failed. null data store"}));
    EXPECT_TRUE(log.Has({"warning", kTag, "data storage service is null. cannot load persistent data"}));
}

// --- Push identifier ---

TEST(IdentityPushTest, AFirstTokenEnablesPushOnceAcrossRestartsAndAnEmptyOneDisablesIt) {
    IdentityTestBed bed;
    auto module = bed.Start();
    bed.SetConfiguration(ConfigData(kOptedInWithOrg));

    bed.Deliver(GenericIdentityRequest("SetPushIdentifier", "pushidentifier", "abc"));
    // The store holds the SHA-256 digest only; the shared state shows the token.
    EXPECT_EQ(bed.Store()->GetString(IdStore::PUSH_IDENTIFIER, ""),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The default passed here is the opposite of the expected value, so the check fails if nothing
    // was stored. The disabling check at the end passes true for the same reason.
    EXPECT_TRUE(bed.Store()->GetBoolean(IdStore::PUSH_ENABLED, false));
    EXPECT_EQ(bed.Published().back().data->OptString("pushidentifier", ""), "abc");
    EXPECT_EQ(module->RequestedProviders().back(), (Identity::StringMap{{"20920", "abc"}}));
    auto analytics = bed.Dispatched("AnalyticsForIdentityRequest");
    ASSERT_EQ(analytics.size(), 1u);
    EXPECT_EQ(analytics[0]->GetEventType(), EventType::ANALYTICS);
    EXPECT_EQ(analytics[0]->GetEventSource(), EventSource::REQUEST_CONTENT);
    EXPECT_EQ(analytics[0]->GetData()->OptString("action", ""), "Push");
    EXPECT_TRUE(analytics[0]->GetData()->OptBoolean("trackinternal", false));
    std::map<std::string, std::string> context;
    ASSERT_TRUE(analytics[0]->GetData()->GetStringMap("contextdata", context));
    EXPECT_EQ(context, (std::map<std::string, std::string>{{"a.push.optin", "True"}}));

    // After a restart the same token is ignored, but the request that carried it still sends it.
    ScopedLogCapture log;
    module = bed.Restart();
    bed.SetConfiguration(ConfigData(kOptedInWithOrg));
    bed.Deliver(GenericIdentityRequest("SetPushIdentifier", "pushidentifier", "abc"));
    // The event sent before the restart no longer shows in this list, so the single event found
    // after the empty token below is the disabling one.
    EXPECT_TRUE(bed.Dispatched("AnalyticsForIdentityRequest").empty());
    // The repeated token is recognised by its stored digest, since the token itself was never
    // stored. The field therefore stays empty even though the request still carries "abc".
    EXPECT_EQ(module->Fields().push_identifier, "");
    EXPECT_EQ(module->RequestedProviders().back(), (Identity::StringMap{{"20920", "abc"}}));
    EXPECT_TRUE(log.Has({"debug", kTag, "Provided push token matches existing push token.  Ignoring."}));

    bed.Deliver(GenericIdentityRequest("SetPushIdentifier", "pushidentifier", ""));
    analytics = bed.Dispatched("AnalyticsForIdentityRequest");
    ASSERT_EQ(analytics.size(), 1u);
    ASSERT_TRUE(analytics[0]->GetData()->GetStringMap("contextdata", context));
    EXPECT_EQ(context, (std::map<std::string, std::string>{{"a.push.optin", "False"}}));
    EXPECT_FALSE(bed.Store()->GetBoolean(IdStore::PUSH_ENABLED, true));
}

// The token is stored only as a digest, so without a crypto service there is nothing to store or
// compare. The module then leaves the push flag unset and sends no analytics event, instead of
// enabling push halfway.
TEST(IdentityPushTest, WithoutACryptoServiceTheTokenIsIgnored) {
    ScopedLogCapture log;
    IdentityTestBed bed;
    bed.Services().SetCryptoService(nullptr);
    auto module = bed.Start();
    bed.SetConfiguration(ConfigData(kOptedInWithOrg));
    bed.Deliver(GenericIdentityRequest("SetPushIdentifier", "pushidentifier", "abc"));

    EXPECT_FALSE(bed.Store()->Contains(IdStore::PUSH_IDENTIFIER));
    EXPECT_FALSE(bed.Store()->Contains(IdStore::PUSH_ENABLED));
    EXPECT_TRUE(bed.Dispatched("AnalyticsForIdentityRequest").empty());
    EXPECT_EQ(module->Fields().push_identifier, "");
    EXPECT_TRUE(log.Has({"debug", kTag, "crypto services is null."}));
    // Nor can a visitor identifier be made.
    EXPECT_EQ(module->Fields().mid, "");
    EXPECT_TRUE(log.Has({"warning", kTag, "Unable to generate mid. Crypto services is null."}));
}

// --- Local visitor identifier ---

class FixedUuid : public Object, public virtual UuidInterface {
public:
    explicit FixedUuid(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}
    // Left empty because the visitor identifier is computed from the bytes alone; the digits
    // expected below depend on nothing else.
    std::string GetString() const override { return std::string(); }
    // The parameter is a reference to an array of exactly 16 bytes, which matches the size of the
    // stored array, so the copy cannot run past its end.
    void GetBytes(uint8_t (&bytes)[16]) const override { std::copy(bytes_.begin(), bytes_.end(), bytes); }

private:
    std::array<uint8_t, 16> bytes_;
};

// Replaces only the source of random UUIDs, which makes the visitor identifier predictable; other
// crypto calls keep the behaviour of the base fake.
class FixedUuidCrypto : public Testing::FakeCryptoService {
public:
    explicit FixedUuidCrypto(const std::array<uint8_t, 16>& bytes) : bytes_(bytes) {}
    std::shared_ptr<UuidInterface> GetRandomUuid() const override {
        return std::make_shared<FixedUuid>(bytes_);
    }

private:
    std::array<uint8_t, 16> bytes_;
};

TEST(IdentityMidTest, EachHalfIsTheMagnitudeOfASignedBigEndianValuePaddedTo19Digits) {
    struct Case {
        std::array<uint8_t, 16> bytes;
        const char* mid;
    };
    // Bytes 0 to 7 give the first 19 digits and bytes 8 to 15 the last 19. 0x2A is 42, padded with
    // 17 zeros, and FF...FE is -2, written as 2. The half starting with 0x80 is -2^63, whose
    // magnitude 9223372036854775808 does not fit a signed 64-bit integer, so a plain signed
    // negation would overflow there.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0x2A, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},
         "00000000000000000420000000000000000002"},
        {{0x80, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
         "92233720368547758080000000000000000001"},
        {{0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0},
         "92233720368547758070000000000000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mid);
        IdentityTestBed bed;
        bed.Services().SetCryptoService(std::make_shared<FixedUuidCrypto>(c.bytes));
        auto module = bed.Start();
        std::string mid;
        // The result is written through a reference and read on the next line, so this relies on
        // the task having finished when RunTask returns.
        module->RunTask([&] { mid = module->GenerateMID(); });
        EXPECT_EQ(mid, c.mid);
    }
}

TEST(IdentityMidTest, RandomIdentifiersAreAlways38DigitsWithHalvesInRange) {
    IdentityTestBed bed;
    auto module = bed.Start();
    std::vector<std::string> mids;
    module->RunTask([&] {
        for (int i = 0; i < 200; ++i) {
            mids.push_back(module->GenerateMID());
        }
    });
    for (const auto& mid : mids) {
        ASSERT_EQ(mid.size(), 38u) << mid;
        EXPECT_EQ(mid.find_first_not_of("0123456789"), std::string::npos) << mid;
        // Same-length digit strings compare as their numbers do.
        EXPECT_LE(mid.substr(0, 19), "9223372036854775808") << mid;
        // The bound is inclusive because the most negative half has the magnitude 2^63, one more
        // than the largest positive value.
        EXPECT_LE(mid.substr(19), "9223372036854775808") << mid;
    }
    // std::unique only finds equal neighbours, so the list has to be sorted before it can reveal a
    // repeated identifier.
    std::sort(mids.begin(), mids.end());
    EXPECT_EQ(std::unique(mids.begin(), mids.end()), mids.end());
}

TEST(IdentityMidTest, MissingServicesGiveNoIdentifier) {
    ScopedLogCapture log;
    // Never registered with a core, so it has no platform services at all; the second half of the
    // test has services whose crypto fake yields no UUID. Both give an empty string, and the
    // warning tells them apart.
    Identity unregistered;
    EXPECT_EQ(unregistered.GenerateMID(), "");
    EXPECT_TRUE(log.Has({"warning", kTag, "Unable to generate mid. Platform services is null."}));

    IdentityTestBed bed;
    bed.Services().SetCryptoService(std::make_shared<Testing::FakeCryptoService>());  // makes no identifier
    auto module = bed.Start();
    // Starts with a non-empty value, so the empty result proves that GenerateMID ran and returned
    // an empty string.
    std::string mid = "unset";
    module->RunTask([&] { mid = module->GenerateMID(); });
    EXPECT_EQ(mid, "");
    EXPECT_TRUE(log.Has({"warning", kTag, "Unable to generate mid. UUID Interface is null."}));
}

// --- The module's view of a configuration ---

TEST(ConfigurationSharedStateIdentityTest, ReadsEachKeyWithItsDefault) {
    const std::string default_host = "ids.test.local";

    // Without data the defaults are SSL on, opted in and the given host. Syncing is still refused,
    // because the organisation is empty.
    const ConfigurationSharedStateIdentity none(nullptr, default_host);
    EXPECT_EQ(none.GetOrgId(), "");
    EXPECT_TRUE(none.GetSSLStatus());
    EXPECT_EQ(none.GetPrivacyStatus(), MobilePrivacyStatus::OPT_IN);
    EXPECT_EQ(none.GetOrvantaServer(), "ids.test.local");
    EXPECT_FALSE(none.CanSyncIdentifiersWithCurrentConfiguration());

    auto data = std::make_shared<EventData>();
    data->PutString("orvanta.org", "ORG")
        .PutBoolean("global.ssl", false)
        .PutString("global.privacy", "optunknown");
    data->PutString("orvanta.server", "ids.example");
    const ConfigurationSharedStateIdentity full(data, default_host);
    EXPECT_EQ(full.GetOrgId(), "ORG");
    EXPECT_FALSE(full.GetSSLStatus());
    EXPECT_EQ(full.GetPrivacyStatus(), MobilePrivacyStatus::UNKNOWN);
    EXPECT_EQ(full.GetOrvantaServer(), "ids.example");
    // An unknown privacy status does not prevent syncing; of the statuses tried here, only opting
    // out does.
    EXPECT_TRUE(full.CanSyncIdentifiersWithCurrentConfiguration());

    // Values of another kind count as missing.
    auto wrong = std::make_shared<EventData>();
    // No conversion between kinds takes place: the text "false" does not switch SSL off, and the
    // integer 5 does not become an organisation.
    wrong->PutInteger("orvanta.org", 5).PutString("global.ssl", "false").PutBoolean("global.privacy", true);
    const ConfigurationSharedStateIdentity mistyped(wrong, default_host);
    EXPECT_EQ(mistyped.GetOrgId(), "");
    EXPECT_TRUE(mistyped.GetSSLStatus());
    EXPECT_EQ(mistyped.GetPrivacyStatus(), MobilePrivacyStatus::OPT_IN);

    auto opted_out = std::make_shared<EventData>();
    // The organisation is present, so the refusal can only come from the opted-out status.
    opted_out->PutString("orvanta.org", "ORG").PutString("global.privacy", "optedout");
    EXPECT_FALSE(ConfigurationSharedStateIdentity(opted_out, default_host)
                     .CanSyncIdentifiersWithCurrentConfiguration());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

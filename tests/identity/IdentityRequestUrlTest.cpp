// The synchronisation request's URL, when a synchronisation is due, and the
// visitor payload appended to application URLs: built by the module in its
// own tasks, read back here.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "identity/ConfigurationSharedStateIdentity.h"
#include "identity/Identity.h"
#include "identity/IdentityTestBed.h"
#include "mobilecore/util/TimeUtils.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ConfigData;
using Testing::IdentityTestBed;
using Testing::ProbeIdentity;
using StringMap = Identity::StringMap;

const char kMid[] = "00000000000000000420000000000000000002";

// The map carries text values, so global.ssl is added after them as a boolean. It defaults to
// true: a test that passes no second argument gets https URLs.
std::shared_ptr<ConfigurationSharedStateIdentity> Configuration(const std::map<std::string, std::string>& values,
                                                                bool ssl = true) {
    auto data = ConfigData(values);
    data->PutBoolean("global.ssl", ssl);
    return std::make_shared<ConfigurationSharedStateIdentity>(
        data, PlatformServicesInterface::DEFAULT_IDENTITY_SERVICE_HOST);
}

// --- The synchronisation request ---

TEST(IdentityRequestUrlTest, BuildsTheQueryAsTheServiceReadsItWithEveryValueEncoded) {
    IdentityTestBed bed;
    auto module = bed.Start();
    const std::string host = "127.0.0.1:9999";
    struct Case {
        const char* name;
        std::string org;
        std::string blob;
        std::string hint;
        std::map<std::string, std::string> identifiers;
        StringMap data_providers;
        bool ssl;
        std::string expected;
    };
    const std::string base = "https://" + host + "/id?d_rtbd=json&d_ver=2";
    // A d_cid_ic value joins three parts with the encoded byte 0x01: crm%01a%20b%011 is type crm,
    // identifier "a b" and state 1, so its end reads as %01 followed by 1. A data provider's d_cid
    // has two parts and no state. An empty blob or hint leaves its parameter out, which is why the
    // second case has neither d_blob nor dcs_region.
    const std::vector<Case> cases = {
        {"the example query", "0A1B2C", "b7Q", "9", {{"crm", "a b"}, {"loyalty", "x7"}}, {}, true,
         base + "&d_orgid=0A1B2C&d_mid=" + kMid +
             "&d_blob=b7Q&dcs_region=9&d_cid_ic=crm%01a%20b%011&d_cid_ic=loyalty%01x7%011"},
        {"the push part goes last", "0A1B2C", "", "", {{"crm", "a"}}, {{"20920", "tok/en+1"}}, true,
         base + "&d_orgid=0A1B2C&d_mid=" + kMid + "&d_cid_ic=crm%01a%011&d_cid=20920%01tok%2Fen%2B1"},
        {"the advertising identifier goes first", "0A1B2C", "", "", {{"crm", "a"}, {"DSID_20915", "AD-1"}}, {}, true,
         base + "&d_orgid=0A1B2C&d_mid=" + kMid + "&d_cid_ic=DSID_20915%01AD-1%011&d_cid_ic=crm%01a%011"},
        {"global.ssl false gives http", "0A1B2C", "", "", {}, {}, false,
         "http://" + host + "/id?d_rtbd=json&d_ver=2&d_orgid=0A1B2C&d_mid=" + kMid},
        {"organisation, blob and hint are encoded", "A&B#C@D E", "x&y=z #1%", "4@", {}, {}, true,
         base + "&d_orgid=A%26B%23C%40D%20E&d_mid=" + kMid + "&d_blob=x%26y%3Dz%20%231%25&dcs_region=4%40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One module serves all the cases, so mid, blob and hint are set afresh before each build;
        // otherwise a case with empty ones would inherit those of the case before it.
        module->SetSyncFields(kMid, c.blob, c.hint);
        std::string url;
        // The builders run inside a task of the module. The captured url is compared straight
        // afterwards, so the test relies on the task being over when RunTask returns.
        module->RunTask([&] {
            const auto ids = module->GenerateCustomerIds(c.identifiers, VisitorIdAuthenticationState::AUTHENTICATED);
            url = module->BuildUrlString(
                ids, c.data_providers,
                Configuration({{"orvanta.org", c.org}, {"orvanta.server", host}, {"global.privacy", "optedin"}},
                              c.ssl));
        });
        EXPECT_EQ(url, c.expected);
    }
}

TEST(IdentityRequestUrlTest, AnEmptyHostGivesNoUrl) {
    IdentityTestBed bed;
    auto module = bed.Start();
    module->SetSyncFields(kMid, "", "");
    // A value the builder would not return, so the empty result below proves that the call
    // replaced it.
    std::string url = "unset";
    module->RunTask([&] {
        url = module->BuildUrlString({}, {}, Configuration({{"orvanta.org", "0A1B2C"}, {"orvanta.server", ""}}));
    });
    EXPECT_EQ(url, "");
}

// A server that makes a URL the network refuses: its host is named once with
// the reason; the customer identifiers and the mid in the rest of the URL
// appear in no line at any level.
TEST(IdentityRequestUrlTest, ARefusedServerIsNamedOnceByItsHostAlone) {
    const char* const kPrivate =
        "the host is a private or link-local IPv4 address (10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, "
        "169.254.0.0/16)";
    // The shown text is the scheme and host that the warning should quote. The query is left out
    // of it, since that holds the mid and the customer identifiers.
    const struct {
        const char* server;
        const char* shown;
        const char* reason;
    } cases[] = {
        {"10.0.0.2:8443", "https://10.0.0.2:8443", kPrivate},
        {"192.168.7.7", "https://192.168.7.7", kPrivate},
        {"127.0.0.1:7", "https://127.0.0.1:7", "the port is not 2 to 5 digits"},
        {"identity service.example", "https://identity service.example", "it holds white space"},
    };
    IdentityTestBed bed;
    auto module = bed.Start();
    module->SetSyncFields(kMid, "", "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        Testing::ScopedLogCapture log;
        const auto configuration = Configuration(
            {{"orvanta.org", "0A1B2C"}, {"orvanta.server", c.server}, {"global.privacy", "optedin"}});
        std::vector<std::string> urls;
        module->RunTask([&] {
            const auto ids = module->GenerateCustomerIds({{"crm", "secret-customer"}},
                                                         VisitorIdAuthenticationState::AUTHENTICATED);
            // Two rounds of both builders give the four empty URLs checked below. The second round
            // must fail in the same way but add no further warning.
            for (int i = 0; i < 2; ++i) {
                urls.push_back(module->BuildUrlString(ids, {}, configuration));
                urls.push_back(module->BuildOptOutUrlString(configuration));
            }
        });
        EXPECT_EQ(urls, std::vector<std::string>(4, ""));
        const std::string refused = std::string(" \"") + c.shown + "\" is refused: " + c.reason;
        const Testing::FakeLoggingService::Line sync{"warning", "com.quorvane.module.identity",
                                                     "The identity service URL" + refused};
        const Testing::FakeLoggingService::Line opt_out{"warning", "com.quorvane.module.identity",
                                                        "The identity opt-out URL" + refused};
        std::vector<Testing::FakeLoggingService::Line> warnings;
        // Warnings are collected for an exact comparison, order included, while the search for the
        // customer identifier and the mid covers lines of every level.
        for (const auto& line : log.Lines()) {
            if (line.level == "warning") {
                warnings.push_back(line);
            }
            EXPECT_EQ(std::string::npos, line.message.find("secret-customer")) << line.message;
            EXPECT_EQ(std::string::npos, line.message.find(kMid)) << line.message;
        }
        EXPECT_EQ(warnings, (std::vector<Testing::FakeLoggingService::Line>{sync, opt_out}));
    }
}

// --- When a synchronisation is due ---

TEST(IdentityShouldSyncTest, DueOnlyWhenTheTtlIsStrictlyExceededOrSomethingIsNew) {
    IdentityTestBed bed;
    auto module = bed.Start();
    const auto allowed = Configuration({{"orvanta.org", "0A1B2C"}, {"global.privacy", "optedin"}});
    struct Case {
        const char* name;
        int64_t seconds_ago;
        StringMap identifiers;
        StringMap data_providers;
        bool force;
        bool due;
    };
    // With a ttl of 600 the age must be greater than 600: 600 s is not due, 601 s is. The last
    // three cases use an age of 0, so the ttl cannot be what makes them due.
    const std::vector<Case> cases = {
        {"600 s ago with ttl 600", 600, {}, {}, false, false},
        {"601 s ago with ttl 600", 601, {}, {}, false, true},
        {"a new identifier", 0, {{"crm", "a"}}, {}, false, true},
        {"a data provider", 0, {}, {{"20920", "t"}}, false, true},
        {"forced", 0, {}, {}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rule reads the clock itself: a case that crossed a second
        // boundary is run again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const int64_t before = TimeUtils::GetUnixTimeInSeconds();
            // The last two arguments are the ttl and the time of the last synchronisation. In the
            // 601 s case that time is before - 601, an age of 601 as long as the clock's second
            // has not changed.
            module->SetSyncFields(kMid, "", "", 600, before - c.seconds_ago);
            bool due = false;
            module->RunTask([&] { due = module->ShouldSync(c.identifiers, c.data_providers, c.force, allowed); });
            // If the second changed meanwhile, the 600 s case could have been judged at 601 s and
            // come out due, so the result is discarded.
            if (TimeUtils::GetUnixTimeInSeconds() != before) {
                continue;
            }
            EXPECT_EQ(due, c.due);
            break;
        }
    }
}

TEST(IdentityShouldSyncTest, AFirstStartWithoutOrganisationMakesAMidButDoesNotSync) {
    IdentityTestBed bed;
    auto module = bed.Start();
    bool due = true;
    module->RunTask(
        [&] { due = module->ShouldSync({}, {}, false, Configuration({{"global.privacy", "optedin"}})); });
    EXPECT_FALSE(due);
    // No mid was set or stored beforehand. The missing organisation holds back the synchronisation
    // but not the making of the 38-character mid.
    EXPECT_EQ(module->Fields().mid.size(), 38u);
}

// --- The visitor payload ---

// The payload's time replaced by "<t>" (or by `time` when given).
std::string WithTime(std::string url, const std::string& time = "<t>") {
    const std::string key = "TS%3D";
    const size_t start = url.find(key);
    if (start == std::string::npos) {
        return url;
    }
    size_t end = start + key.size();
    // Stops at the first character that is not a digit, or at the end of the text: TS%3D1500#top
    // becomes TS%3D<t>#top. The cast is needed because isdigit is undefined for negative char
    // values.
    while (end < url.size() && isdigit(static_cast<unsigned char>(url[end]))) {
        ++end;
    }
    return url.replace(start + key.size(), end - start - key.size(), time);
}

// Asks for one URL and returns the text of the answer. The bed keeps the answers to earlier calls,
// so a new one is recognised by the count going up by one and is read from the back of the list.
std::string AppendedUrl(IdentityTestBed& bed, ProbeIdentity& module, const std::string& base_url,
                        const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration,
                        const std::shared_ptr<const EventData>& analytics_state = nullptr) {
    const size_t before = bed.Dispatched("IDENTITY_APPENDED_URL").size();
    module.RunTask([&] { module.AppendVisitorInfoForUrl(base_url, "pair-7", configuration, analytics_state); });
    const auto answers = bed.Dispatched("IDENTITY_APPENDED_URL");
    EXPECT_EQ(answers.size(), before + 1);
    // EXPECT_EQ does not stop the function, and ASSERT_EQ cannot be used in one that returns a
    // value. This return avoids reading an earlier answer, or back() of an empty list.
    if (answers.size() != before + 1) {
        return "<no answer>";
    }
    EXPECT_EQ(answers.back()->GetPairID(), "pair-7");
    return answers.back()->GetData()->OptString("updatedurl", "<absent>");
}

TEST(IdentityUrlPayloadTest, GoesIntoTheQueryBeforeAnyFragment) {
    IdentityTestBed bed;
    auto module = bed.Start();
    // No mid, no analytics identifier, no organisation, no user identifier.
    const auto bare = Configuration({});
    const std::string payload = "quorvane_mc=TS%3D<t>";
    // A base URL that already has a query gets "&" before the payload, one without gets "?", and a
    // fragment goes back on after it. An empty base URL stays empty, yet AppendedUrl still expects
    // an answer event for it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"myapp://open", "myapp://open?" + payload},
        {"myapp://open?", "myapp://open?" + payload},
        {"myapp://open?x=1", "myapp://open?x=1&" + payload},
        {"myapp://open?x=1#top", "myapp://open?x=1&" + payload + "#top"},
        // Only a "?" that ends the URL takes the payload without "&".
        {"myapp://open?#top", "myapp://open?&" + payload + "#top"},
        // A "?" inside the fragment starts no query.
        {"myapp://open#a?b", "myapp://open?" + payload + "#a?b"},
        {"#frag", "?" + payload + "#frag"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(WithTime(AppendedUrl(bed, *module, c.first, bare)), c.second);
    }
}

TEST(IdentityUrlPayloadTest, CarriesTimeMidAnalyticsIdOrganisationAndUserIdentifier) {
    IdentityTestBed bed;
    auto module = bed.Start();
    module->SetSyncFields(kMid, "", "");
    module->SetUserIdentifier("user 7");
    auto analytics = std::make_shared<EventData>();
    analytics->PutString("aid", "AB12-CD");
    // Together with the reading after the call this brackets the payload's time, which the test
    // cannot know exactly.
    const int64_t before = TimeUtils::GetUnixTime();
    const std::string url = AppendedUrl(bed, *module, "myapp://open?x=1#top", Configuration({{"orvanta.org", "0A1B2C"}}),
                                        analytics);
    // %3D is "=" and %7C is "|", so the fields are packed into the single value of quorvane_mc.
    // The user identifier is a parameter of its own, and the fragment stays last.
    EXPECT_EQ(WithTime(url, "1500000000000"),
              "myapp://open?x=1&quorvane_mc=TS%3D1500000000000%7CKVMID%3D00000000000000000420000000000000000002"
              "%7CKVAID%3DAB12-CD%7CKVORGID%3D0A1B2C&quorvane_aa_vid=user%207#top");
    const size_t time_start = url.find("TS%3D") + 5;
    const int64_t time = std::stoll(url.substr(time_start, url.find("%7C") - time_start));
    EXPECT_GE(time, before);
    EXPECT_LE(time, TimeUtils::GetUnixTime());

    // An analytics identifier that is not text is left out.
    auto numeric = std::make_shared<EventData>();
    numeric->PutInteger("aid", 7);
    // The mid and the user identifier set above are still in the module, while KVORGID is gone
    // with the empty configuration and KVAID with the integer aid.
    EXPECT_EQ(WithTime(AppendedUrl(bed, *module, "a://b", Configuration({}), numeric)),
              "a://b?quorvane_mc=TS%3D<t>%7CKVMID%3D00000000000000000420000000000000000002&quorvane_aa_vid=user%207");
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

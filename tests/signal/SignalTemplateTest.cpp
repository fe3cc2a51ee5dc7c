// Consequences read from their Variant form, and the templates and hits made
// from them: scheme rules, body and content type, time-outs and the refusal of
// a content type that could add request headers.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/core/EventData.h"
#include "mobilecore/util/LogRateLimiter.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/url/NativeUrlService.h"
#include "signal/Consequence.h"
#include "signal/SignalHit.h"
#include "signal/SignalTemplate.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using VariantMap = Consequence::VariantMap;

// The id is fixed at "c1", which later tests expect back from GetId and in a log line.
std::shared_ptr<Consequence> MakeConsequence(const std::string& type, const VariantMap& detail) {
    return std::make_shared<Consequence>("c1", type, "", detail);
}

// Uses the native URL service and not a fake, so the URL rules tested here are the real ones. A
// null result means that the consequence was refused.
std::shared_ptr<SignalTemplate> MakeTemplate(const std::string& type, const VariantMap& detail) {
    return SignalTemplate::CreateSignalTemplateFromConsequence(MakeConsequence(type, detail),
                                                               CreateNativeUrlService());
}

// A "pb" consequence may use a custom scheme. With nothing but a URL it gives a GET, an empty
// content type and the default time-out of 2 seconds. A template being made does not mean that the
// request goes out: the hit processor refuses such a URL when its turn comes.
TEST(SignalTemplateTest, PostbackWithAnyScheme) {
    auto made = MakeTemplate("pb", {{"templateurl", Variant::FromString("myapp://p?x=1")}});
    ASSERT_TRUE(made);
    auto hit = made->GetSignalHit();
    EXPECT_EQ("myapp://p?x=1", hit->url);
    EXPECT_EQ(HttpCommandType::GET, hit->GetHttpCommand());
    EXPECT_EQ(2, hit->timeout);
    EXPECT_EQ("", hit->body);
    EXPECT_EQ("", hit->contentType);
    EXPECT_EQ("c1", made->GetId());
}

TEST(SignalTemplateTest, UrlRules) {
    struct Case {
        const char* type;
        std::shared_ptr<Variant> url;
        bool made;
    };
    const Case cases[] = {
        {"pii", Variant::FromString("myapp://p?x=1"), false},
        {"pii", Variant::FromString("http://127.0.0.1/p"), false},
        {"pii", Variant::FromString("HTTPS://127.0.0.1/p"), false},
        {"pii", Variant::FromString("https://127.0.0.1/p"), true},
        {"pb", Variant::FromString("https://127.0.0.1/p"), true},
        {"pb", Variant::FromString(""), false},
        {"pb", Variant::FromString("no scheme"), false},
        {"pb", Variant::FromInteger(3), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.url->ToString());
        EXPECT_EQ(c.made, MakeTemplate(c.type, {{"templateurl", c.url}}) != nullptr);
    }
}

// A missing URL is a warning, while an empty one is logged here at debug level as invalid. An
// empty detail map is reported before the URL is looked at, with the consequence's id.
TEST(SignalTemplateTest, MissingAndInvalidUrlsAreToldApart) {
    Testing::ScopedLogCapture log;
    EXPECT_FALSE(MakeTemplate("pb", {{"templatebody", Variant::FromString("a=1")}}));
    EXPECT_TRUE(log.Has({"warning", "com.quorvane.module.signal",
                         "Unable to create signal template, \"templateUrl\" is missing"}));
    EXPECT_FALSE(MakeTemplate("pb", {{"templateurl", Variant::FromString("")}}));
    EXPECT_TRUE(log.Has({"debug", "com.quorvane.module.signal",
                         "Unable to create signal template, \"templateUrl\" is invalid, it should use https"}));
    EXPECT_FALSE(MakeTemplate("pb", {}));
    EXPECT_TRUE(log.Has({"debug", "com.quorvane.module.signal", "No detail found for the consequence with id c1"}));
    // A null consequence or a null URL service gives null as well, so callers have one result to
    // test for.
    EXPECT_FALSE(SignalTemplate::CreateSignalTemplateFromConsequence(nullptr, CreateNativeUrlService()));
    EXPECT_FALSE(SignalTemplate::CreateSignalTemplateFromConsequence(
        MakeConsequence("pb", {{"templateurl", Variant::FromString("https://h/")}}), nullptr));
}

// A template URL refused for every event its rule matches is named once, by
// its consequence and the reason. The URL was expanded from event data, any
// part of it: no warning shows any of it (debug lines may), and events of
// other values are no new faults.
// Refused at every event the rule matches: named by the rule's consequence and
// the reason a few times a minute, the rest debug lines (counted with the
// next minute's first, LogRateLimiterTest), none showing the event's data.
TEST(SignalTemplateTest, ARefusedTemplateUrlIsNamedByItsConsequenceAndReasonAFewTimesAMinute) {
    // The reasons are spelled out because the expected warning is compared whole. Those shared by
    // several rows are named here.
    const char* const kScheme = "it does not start with \"http://\", \"https://\" or \"ftp://\" in lower case";
    const char* const kPastAscii = "it holds a byte past ASCII, which a URL carries only percent-encoded";
    const char* const kUnencoded =
        "it holds a character that a URL carries only percent-encoded (a control character, a second \"#\", one of "
        "\" < > [ \\ ] ^ ` { | }, or a \"%\" not followed by two hexadecimal digits)";
    // Each row breaks one rule. In "off=50%SECRET" the "%" is followed by "SE", which is not two
    // hexadecimal digits. "SECRET" marks the part that stands for event data and must stay out of
    // the warnings.
    const struct {
        const char* id;
        const char* type;
        const char* url;  // followed by each event's own value
        const char* reason;
    } cases[] = {
        {"blank", "pb", "https://127.0.0.1:8443/pb/SECRET x", "it holds white space"},
        {"no scheme", "pb", "shop.example/order?email=SECRET", kScheme},
        {"only data", "pb", "SECRET", kScheme},
        {"empty", "pb", "", kScheme},
        {"plain pii", "pii", "http://partner.example/pii?email=SECRET", "the kit sends only https URLs"},
        {"custom pii", "pii", "myapp://p?SECRET", kScheme},
        // An https URL by the kit's URL rule that is still no URL: a value
        // taken without urlenc.
        {"accented", "pb", "https://127.0.0.1:8443/pb?product=th\xc3\xa9SECRET", kPastAscii},
        {"accented host", "pb", "https://th\xc3\xa9.example/pb?SECRET", kPastAscii},
        {"brace", "pb", "https://127.0.0.1:8443/pb?product={SECRET", kUnencoded},
        {"percent", "pb", "https://127.0.0.1:8443/pb?off=50%SECRET", kUnencoded},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Testing::ScopedLogCapture log;
        for (int i = 0; i < 5; ++i) {
            // Each of the five events gets its own last digit, SECRET0 to SECRET4, so a limit kept
            // for each URL would take them for five different faults. The empty URL stays empty,
            // since a digit added to it would make it another case.
            const std::string url = c.url[0] == '\0' ? std::string() : c.url + std::to_string(i);
            const auto consequence =
                std::make_shared<Consequence>(c.id, c.type, "", VariantMap{{"templateurl", Variant::FromString(url)}});
            EXPECT_FALSE(SignalTemplate::CreateSignalTemplateFromConsequence(consequence, CreateNativeUrlService()));
        }
        std::vector<Testing::FakeLoggingService::Line> warnings;
        for (const auto& line : log.Lines()) {
            // The rule covers every level except debug, not just the warnings that are counted
            // below.
            if (line.level != "debug") {
                EXPECT_EQ(std::string::npos, line.message.find("SECRET")) << line.message;
            }
            if (line.level == "warning") {
                warnings.push_back(line);
            }
        }
        const Testing::FakeLoggingService::Line named{
            "warning", "com.quorvane.module.signal",
            std::string("Consequence \"") + c.id + "\": the template URL is refused: " + c.reason +
                "; no request is made"};
        // Expects KIND_AT_OWN_LEVEL copies of one and the same line. They are equal because the
        // text holds the id and the reason but not the URL. The five events above must be at least
        // as many as that constant, or the list could not fill up.
        EXPECT_EQ(warnings, std::vector<Testing::FakeLoggingService::Line>(LogRateLimiter::KIND_AT_OWN_LEVEL, named));
    }
}

TEST(SignalTemplateTest, BodyAndContentType) {
    struct Case {
        const char* name;
        VariantMap extra;
        HttpCommandType command;
        const char* body;
        const char* content_type;
    };
    // The body decides the command: with one it is a POST, without one a GET whose content type is
    // dropped. An integer body counts as no body and is not turned into "1". A tab is the one
    // control character here that a content type may hold.
    const Case cases[] = {
        {"body and type",
         {{"templatebody", Variant::FromString("a=1")}, {"contenttype", Variant::FromString("application/json")}},
         HttpCommandType::POST, "a=1", "application/json"},
        {"body alone", {{"templatebody", Variant::FromString("a=1")}}, HttpCommandType::POST, "a=1", ""},
        {"type without body", {{"contenttype", Variant::FromString("application/json")}}, HttpCommandType::GET, "",
         ""},
        {"body not text", {{"templatebody", Variant::FromInteger(1)}}, HttpCommandType::GET, "", ""},
        {"tab in type",
         {{"templatebody", Variant::FromString("a")}, {"contenttype", Variant::FromString("text/plain;\tq=1")}},
         HttpCommandType::POST, "a", "text/plain;\tq=1"},
        // A type without a body is ignored, so its line break does no harm.
        {"line break without body", {{"contenttype", Variant::FromString("a\r\nX-Injected: 1")}},
         HttpCommandType::GET, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row is const, so its map is copied before the URL that all rows share is added.
        VariantMap detail = c.extra;
        detail["templateurl"] = Variant::FromString("https://127.0.0.1/p");
        auto made = MakeTemplate("pb", detail);
        ASSERT_TRUE(made);
        auto hit = made->GetSignalHit();
        EXPECT_EQ(c.command, hit->GetHttpCommand());
        EXPECT_EQ(c.body, hit->body);
        EXPECT_EQ(c.content_type, hit->contentType);
    }
}

// The body is there so that the content type is used and not ignored. The list has CR and LF
// together and each alone, then 0x7F and 0x01, so the rule is wider than line breaks. One bad
// character refuses the whole template; it is not stripped out.
TEST(SignalTemplateTest, ContentTypeWithAControlCharacterMakesNoTemplate) {
    Testing::ScopedLogCapture log;
    for (const char* type : {"application/json\r\nX-Injected: 1", "a\nb", "a\rb", "a\x7f", "a\x01"}) {
        SCOPED_TRACE(type);
        EXPECT_FALSE(MakeTemplate("pb", {{"templateurl", Variant::FromString("https://127.0.0.1/p")},
                                         {"templatebody", Variant::FromString("a=1")},
                                         {"contenttype", Variant::FromString(type)}}));
    }
    // No line at any captured level may repeat the refused value. The warning names only the key.
    for (const auto& line : log.Lines()) {
        EXPECT_EQ(std::string::npos, line.message.find("X-Injected")) << line.message;
    }
    EXPECT_TRUE(log.Has({"warning", "com.quorvane.module.signal",
                         "Unable to create signal template, \"contenttype\" holds a control character"}));
}

TEST(SignalTemplateTest, Timeouts) {
    struct Case {
        std::shared_ptr<Variant> value;
        int64_t expected;
    };
    // A positive number is kept up to 60, so 61 gives 60. Zero, negative numbers and values that
    // are not numbers give the default of 2, and the text "30" is not parsed. 1000000000000 fits
    // 64 bits and is capped at 60, but 1e300 does not fit and falls back to 2. The hit processor
    // has bounds of its own, where 0 becomes 1.
    const Case cases[] = {
        {Variant::FromLong(0), 2},
        {Variant::FromLong(-4), 2},
        {Variant::FromString("30"), 2},
        {Variant::FromLong(30), 30},
        {Variant::FromInteger(1), 1},
        {Variant::FromDouble(30), 30},  // numbers of downloaded rules arrive as doubles
        {Variant::FromLong(60), 60},
        {Variant::FromLong(61), 60},
        {Variant::FromLong(1000000000000), 60},
        {Variant::FromDouble(1e300), 2},  // no 64-bit value
        {Variant::FromBoolean(true), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value->ToString());
        auto made = MakeTemplate("pb", {{"templateurl", Variant::FromString("https://127.0.0.1/p")},
                                        {"timeout", c.value}});
        ASSERT_TRUE(made);
        EXPECT_EQ(c.expected, made->GetSignalHit()->timeout);
    }
    // Without a "timeout" key the default applies too, read here from the template itself and not
    // from its hit.
    EXPECT_EQ(2, MakeTemplate("pb", {{"templateurl", Variant::FromString("https://h/")}})->GetTimeout());
}

TEST(SignalTemplateTest, ConsequenceFromItsVariantForm) {
    auto detail = Variant::FromVariantMap({{"templateurl", Variant::FromString("https://h/")}});
    EventData data;
    data.PutVariantMap("triggeredconsequence", {{"id", Variant::FromString("c1")},
                                                {"type", Variant::FromString("pb")},
                                                {"assetsPath", Variant::FromString("/assets")},
                                                {"detail", detail}});
    // Reads the map stored under the key as a Consequence. The result has to be checked before its
    // value is used.
    auto read = data.GetTypedObject<Consequence>("triggeredconsequence");
    ASSERT_TRUE(read.HasValue());
    EXPECT_EQ("c1", read.Value()->GetId());
    EXPECT_EQ("pb", read.Value()->GetType());
    EXPECT_EQ("/assets", read.Value()->GetAssetsPath());
    EXPECT_EQ(1u, read.Value()->GetDetail().size());

    // And back.
    ConsequenceSerializer serializer;
    // A round trip through the Variant form has to keep the optional assets path as well as the
    // type.
    auto again = serializer.Deserialize(*serializer.Serialize(*read.Value()));
    ASSERT_TRUE(again.HasValue());
    EXPECT_EQ("/assets", again.Value()->GetAssetsPath());
    EXPECT_EQ("pb", again.Value()->GetType());

    // A key that is not there is an error with its own code, different from the type error of a
    // malformed consequence.
    EXPECT_EQ("event_data.no_such_key", data.GetTypedObject<Consequence>("other").Error().GetCode());
    // A null Variant is no error: the read succeeds and holds a null pointer. A caller therefore
    // has to check the pointer as well as the result.
    auto null_read = serializer.Deserialize(*Variant::FromNull());
    ASSERT_TRUE(null_read.HasValue());
    EXPECT_FALSE(null_read.Value());
}

TEST(SignalTemplateTest, MalformedConsequences) {
    auto detail = Variant::FromVariantMap({{"templateurl", Variant::FromString("https://h/")}});
    struct Case {
        const char* name;
        std::shared_ptr<Variant> variant;
    };
    // Id, type and detail are all required, the id as text and the detail as a map. Every fault
    // gives the same code and message, so the error does not tell which field was wrong.
    const Case cases[] = {
        {"no detail", Variant::FromVariantMap({{"id", Variant::FromString("c1")}, {"type", Variant::FromString("pb")}})},
        {"numeric id", Variant::FromVariantMap({{"id", Variant::FromInteger(1)},
                                                {"type", Variant::FromString("pb")},
                                                {"detail", detail}})},
        {"no type", Variant::FromVariantMap({{"id", Variant::FromString("c1")}, {"detail", detail}})},
        {"detail not a map", Variant::FromVariantMap({{"id", Variant::FromString("c1")},
                                                      {"type", Variant::FromString("pb")},
                                                      {"detail", Variant::FromString("x")}})},
        {"not a map", Variant::FromString("c1")},
    };
    ConsequenceSerializer serializer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = serializer.Deserialize(*c.variant);
        ASSERT_TRUE(read.HasError());
        EXPECT_EQ("variant.not_type", read.Error().GetCode());
        EXPECT_EQ("type error", read.Error().GetMessage());
    }
    // An assets path that is not text reads as empty.
    auto read = serializer.Deserialize(*Variant::FromVariantMap({{"id", Variant::FromString("c1")},
                                                                 {"type", Variant::FromString("pb")},
                                                                 {"assetsPath", Variant::FromInteger(4)},
                                                                 {"detail", detail}}));
    // The assets path is more lenient than the id: the integer 4 here reads as "" and the
    // consequence is still made, while an integer id fails the whole read.
    ASSERT_TRUE(read.HasValue());
    EXPECT_EQ("", read.Value()->GetAssetsPath());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

/*
 * Checks how tokens written as {%key%} or {%urlenc(key)%} are found in a text and replaced by
 * values taken from an event, the kit or another module's shared state. The scan tests build
 * parsers with neither hub nor services and compare the scanner with a small reference matcher.
 * The others share a fixture whose event, fake hub and fake services feed one parser, so a key
 * goes from token to lookup to value, and failures show up as an empty text, a null variant or a
 * captured log line. Several tests rely on call order: they ask again with the same event, a new
 * event or a replaced state to pin down what may be kept between calls.
 */
#include "mobilecore/rulesengine/RuleTokenParser.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringVariant.h"
#include "mobilecore/util/TimeUtils.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "support/FakeEventHub.h"
#include "support/FakePlatformServices.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::FakeEventHub;
using Testing::FakePlatformServices;

// A hub whose shared-state reads fail.
class ThrowingStateHub : public FakeEventHub {
public:
    ThrowingStateHub() : FakeEventHub(nullptr) {}
    std::shared_ptr<EventData> GetSharedEventState(const std::string&, const std::shared_ptr<Event>&,
                                                   const std::shared_ptr<Module>&) override {
        // The message matters: the failing-lookup test searches the parser's debug line for "state
        // store broken" to prove that the cause is passed on to the log.
        QRM_THROW("general.unexpected", "state store broken");
    }
};

// Type and source are fixed here because the "~type" and "~source" tests compare against the
// strings of exactly these two constants.
std::shared_ptr<Event> MakeEvent(const std::shared_ptr<EventData>& data) {
    return EventBuilder("Test Event", EventType::GENERIC_TRACK, EventSource::REQUEST_CONTENT).SetData(data).Build();
}

std::string Text(const std::shared_ptr<Variant>& value) {
    std::string text;
    // EXPECT is used because ASSERT needs a function returning void. On a wrong kind the failure
    // is recorded and the caller still gets a string, so it must not take the returned text as
    // proof of the kind.
    EXPECT_EQ(VariantKind::STRING, value->GetKind());
    value->GetString(text);
    return text;
}

class RuleTokenParserTest : public ::testing::Test {
protected:
    // Each entry serves a different rule. The nested map makes the flattened key "a.b", whose
    // space shows percent-encoding. "n" is a value that is not text, "t" holds a token as its
    // text, and "~bogus" looks like a special key but exists only in the data. Changing a value
    // here changes the expected results of many tests below.
    RuleTokenParserTest() {
        auto data = std::make_shared<EventData>();
        data->PutVariantMap("a", {{"b", Variant::FromString("x y")}});
        data->PutInteger("n", 5);
        data->PutString("s", "v");
        data->PutString("t", "{%s%}");
        data->PutString("~bogus", "from data");
        event_ = MakeEvent(data);
    }

    // The body runs before any member is destroyed, so the hub is shut down while the services it
    // was created with still exist.
    ~RuleTokenParserTest() override { hub_->Dispose(); }

    // Declared first, so the capture is in place before the services, hub and parser are built and
    // is released after them. The initializers below also depend on this order: the hub takes
    // services_, and the parser takes both.
    Testing::ScopedLogCapture log_;
    std::shared_ptr<FakePlatformServices> services_ = std::make_shared<FakePlatformServices>();
    std::shared_ptr<FakeEventHub> hub_ = FakeEventHub::Create(services_);
    std::shared_ptr<RuleTokenParser> parser_ = std::make_shared<RuleTokenParser>(hub_, services_);
    std::shared_ptr<Event> event_;
};

// --- Finding tokens -----------------------------------------------------------

TEST(RuleTokenParserScanTest, FindsTokensLeftToRight) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    // What is accepted can surprise: the closing parenthesis is optional even after "urlenc(", a
    // lone ")" may end a plain key, and the key may be empty. What is refused follows from the key
    // characters: a space, "-" or "(" ends the attempt. In "{%{%a%}" the first opening fails on
    // the second "{", and the scan must try again inside it to find "{%a%}". In "{%urlenc(a))%}"
    // one ")" is allowed for, and the second breaks the match.
    const std::vector<Case> cases = {
        {"", {}},
        {"no tokens here", {}},
        {"{%a%}", {"{%a%}"}},
        {"x{%a.b%}y{%a.b%}z", {"{%a.b%}", "{%a.b%}"}},
        {"{%urlenc(a.b)%}", {"{%urlenc(a.b)%}"}},
        {"{%urlenc(a.b%}", {"{%urlenc(a.b%}"}},
        {"{%a)%}", {"{%a)%}"}},
        {"{%urlenc%}", {"{%urlenc%}"}},
        {"{%urlenc(%}", {"{%urlenc(%}"}},
        {"{%%}", {"{%%}"}},
        {"{%~state.com.x/y_z%}", {"{%~state.com.x/y_z%}"}},
        {"{%a b%}", {}},
        {"{%a-b%}", {}},
        {"{%a(b)%}", {}},
        {"{%{%a%}", {"{%a%}"}},
        {"{%a%}%}{%b%}", {"{%a%}", "{%b%}"}},
        {"%}{%", {}},
        {"{%urlenc(a))%}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.tokens, RuleTokenParser(nullptr, nullptr).FindTokens(c.text));
    }
}

// A literal backtracking reading of the token expression
// \{%(urlenc\()?([a-zA-Z0-9_~./]*?)(\))?%\} : the marker group tried first, the
// key shortest first, the ")" tried first. Returns where a token starting at
// `start` ends, or npos.
size_t ReferenceTokenEnd(const std::string& text, size_t start) {
    auto is_key_char = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '~' ||
               c == '.' || c == '/';
    };
    if (text.compare(start, 2, "{%") != 0) {
        return std::string::npos;
    }
    // The second round, without the marker, is what lets "{%urlenc%}" match: it has no "urlenc(",
    // so "urlenc" is then read as an ordinary key.
    for (bool marker : {true, false}) {
        size_t key = start + 2;
        if (marker) {
            if (text.compare(key, 7, "urlenc(") != 0) {
                continue;
            }
            key += 7;
        }
        // Length 0 admits the empty key of "{%%}". The bound includes the position just past the
        // last character, where compare still works on an empty remainder; one step further would
        // throw.
        for (size_t length = 0; key + length <= text.size(); ++length) {
            // Checking just the newest character is enough, since the earlier ones passed in
            // previous rounds. Once one is refused, each longer key would contain it too, so the
            // loop ends.
            if (length > 0 && !is_key_char(text[key + length - 1])) {
                break;
            }
            for (bool paren : {true, false}) {
                size_t close = key + length;
                if (paren) {
                    if (text.compare(close, 1, ")") != 0) {
                        continue;
                    }
                    ++close;
                }
                if (text.compare(close, 2, "%}") == 0) {
                    return close + 2;
                }
            }
        }
    }
    return std::string::npos;
}

// Matches do not overlap: after a token the scan goes on at its end, while a failed start moves by
// one character. For "{%{%a%}" starts 0 and 1 fail, start 2 gives the token "{%a%}", and the scan
// is then at the end of the text.
std::vector<std::string> ReferenceTokens(const std::string& text) {
    std::vector<std::string> tokens;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = ReferenceTokenEnd(text, start);
        if (end == std::string::npos) {
            ++start;
            continue;
        }
        tokens.push_back(text.substr(start, end - start));
        start = end;
    }
    return tokens;
}

// The scanner finds exactly what the reference reading finds: every text made
// of up to four pieces, and random longer ones.
TEST(RuleTokenParserScanTest, AgreesWithALiteralReadingOfTheTokenExpression) {
    // The delimiters appear whole and split into single characters, so a token can also arise
    // across pieces, as in "{" + "%" + "a" + "%}". With 12 pieces the loop builds 12 + 144 + 1,728
    // + 20,736 = 22,620 texts, some of them spelled alike. Another piece or a higher length makes
    // this grow quickly.
    const std::vector<std::string> pieces = {"{%", "%}", "{", "%", "}", "(", ")", "a", ".", " ", "urlenc(", "urlenc"};
    RuleTokenParser parser(nullptr, nullptr);
    std::vector<std::string> texts = {""};
    for (int length = 1; length <= 4; ++length) {
        std::vector<std::string> longer;
        for (const std::string& text : texts) {
            for (const std::string& piece : pieces) {
                longer.push_back(text + piece);
            }
        }
        for (const std::string& text : longer) {
            // ASSERT stops at the first disagreement; EXPECT could print thousands of failures
            // with the same cause.
            ASSERT_EQ(ReferenceTokens(text), parser.FindTokens(text)) << "text: " << text;
        }
        // The texts of this length become the prefixes of the next, so each round adds exactly one
        // piece.
        texts = std::move(longer);
    }
    // A fixed seed makes the engine give the same sequence on each run, so a failing text turns up
    // again with the same standard library.
    std::mt19937 random(12);
    // Both bounds are inclusive, hence size() - 1; using size() would index past the last piece.
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        for (int j = 0; j < 12; ++j) {
            text += pieces[pick(random)];
        }
        ASSERT_EQ(ReferenceTokens(text), parser.FindTokens(text)) << "text: " << text;
    }
}

TEST(RuleTokenParserScanTest, ScansLongTextsWithoutTokens) {
    // 1 << 20 is 1,048,576 characters, each allowed in a key. The opening put in front therefore
    // starts a candidate that stays valid up to the next "{", and the three openings at the end
    // start more that are never closed. Work that grew with the square of the length would show
    // here as a very slow test.
    std::string text(1 << 20, 'a');
    text.insert(0, "{%");
    text += "{%{%{%";
    EXPECT_TRUE(RuleTokenParser(nullptr, nullptr).FindTokens(text).empty());
}

TEST(RuleTokenParserScanTest, TakesTheKeyOutOfAToken) {
    struct Case {
        std::string token;
        bool url_encoding;
        std::string key;
    };
    // The expected keys fit cutting 2 characters from each end of a plain token, and 9
    // ("{%urlenc(") and 3 (")%}") from a URL-encoding one. "{%urlenc(a.b%}" has 14 characters, and
    // 14 - 9 - 3 leaves the 2 of "a.". "{%urlenc%}" has 10, fewer than the 12 to be cut, so it
    // comes back whole, as "{%" does in the plain case.
    const std::vector<Case> cases = {
        {"{%a.b%}", false, "a.b"},
        {"{%urlenc(a.b)%}", true, "a.b"},
        // Without its ")" a URL-encoding token still loses its last 3 characters.
        {"{%urlenc(a.b%}", true, "a."},
        {"{%urlenc%}", true, "{%urlenc%}"},
        {"{%urlenc()%}", true, ""},
        {"{%%}", false, ""},
        {"{%", false, "{%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        EXPECT_EQ(c.url_encoding, RuleTokenParser::IsUrlEncodingToken(c.token));
        EXPECT_EQ(c.key, RuleTokenParser::GetKeyFromToken(c.token, c.url_encoding));
    }
    // The marker counts only directly after the opening; the same letters later in a key do not
    // ask for encoding.
    EXPECT_FALSE(RuleTokenParser::IsUrlEncodingToken("{%a.urlenc%}"));
}

TEST(RuleTokenParserScanTest, FindAndReplaceAllGoesOnAfterEachInsertedValue) {
    std::string text = "aXbX";
    // The inserted value contains the text searched for. A search that resumed at the start of the
    // insertion, not behind it, would find "X" again each time and never finish.
    RuleTokenParser::FindAndReplaceAll(text, "X", "XX");
    EXPECT_EQ("aXXbXX", text);
}

// --- Expanding texts ----------------------------------------------------------

TEST_F(RuleTokenParserTest, ExpandsEveryTokenOfAText) {
    struct Case {
        std::string text;
        std::string expanded;
    };
    // Empty results have different causes. "n" exists but is an integer, and only text is
    // inserted; "a" is a map, which has no value of its own; "{%urlenc(a.b%}" loses a character
    // and asks for "a.", which does not exist. By contrast a token with an empty key stays in the
    // text as written, and so does anything the scanner does not accept as a token.
    const std::vector<Case> cases = {
        {"", ""},
        {"plain text", "plain text"},
        {"{%a.b%}", "x y"},
        {"{%urlenc(a.b)%}", "x%20y"},
        {"n={%n%}", "n="},
        {"[{%missing%}]", "[]"},
        {"{%s%}-{%s%}-{%urlenc(s)%}", "v-v-v"},
        {"{%a b%}", "{%a b%}"},
        {"{%%} stays", "{%%} stays"},
        {"{%urlenc()%}", "{%urlenc()%}"},
        {"{%urlenc(a.b%}", ""},
        {"{%a%}", ""},
        {"{%~type%}/{%~source%}", "com.quorvane.eventType.generic.track/com.quorvane.eventSource.requestContent"},
        // A value that holds a token is inserted as it stands.
        {"{%t%}|{%s%}", "{%s%}|v"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expanded, parser_->ExpandTokensForString(c.text, event_));
    }
}

TEST_F(RuleTokenParserTest, LeavesTheTextAloneWithoutAnEvent) {
    // A missing event differs from a missing key: the token is kept as written, whereas an unknown
    // key would turn it into an empty text.
    EXPECT_EQ("{%s%}", parser_->ExpandTokensForString("{%s%}", nullptr));
}

TEST_F(RuleTokenParserTest, ARepeatedTokenGetsOneValue) {
    // The cache buster is a good probe because it is read anew for each lookup. Equal halves
    // therefore show that one lookup served both places in the text.
    std::string text = parser_->ExpandTokensForString("{%~cachebust%}={%~cachebust%}", event_);
    size_t separator = text.find('=');
    // Must stop here on failure: npos + 1 wraps to 0, and the comparison below would then set the
    // whole text against itself and pass.
    ASSERT_NE(std::string::npos, separator);
    EXPECT_EQ(text.substr(0, separator), text.substr(separator + 1));
}

// A text value that counts the copies made of it: Variant::TextView reads it in place.
class CopyCountingText : public StringVariant {
public:
    explicit CopyCountingText(std::string text) : StringVariant(std::move(text)) {}
    // The base declares this method const, so the counter has to be mutable to be raised from it.
    bool GetString(std::string& out) const override {
        ++copies;
        return StringVariant::GetString(out);
    }
    mutable int copies = 0;
};

// Within a limit, each piece is measured before it is built: a token's value
// is read in place and its percent-encoded length worked out first, so a
// value that does not fit is never copied, and the text built so far stays
// within the limit.
TEST_F(RuleTokenParserTest, ExpandingWithinALimitBuildsNothingPastIt) {
    // 1,000 bytes, 500 of which are percent-encoded into three each: 2,000.
    const auto big = std::make_shared<CopyCountingText>(std::string(500, 'a') + std::string(500, ' '));
    auto data = std::make_shared<EventData>();
    data->PutVariantMap("ctx", {{"big", big}});
    const auto event = MakeEvent(data);
    // `built` shows where expansion stops. With "ab" and limit 1001, the 2 literal bytes fit but 2
    // + 1,000 does not, so "ab" remains. With two tokens and limit 1999 the first 1,000 bytes
    // remain. In the "!" case with limit 2000 both values fit exactly and the one literal byte is
    // refused. Callers thus find a partial text in `out` when the result is false.
    const struct {
        const char* text;
        size_t limit;
        bool fits;
        size_t built;  // the length of what was built
    } cases[] = {
        {"{%ctx.big%}", 1000, true, 1000},
        {"{%ctx.big%}", 999, false, 0},
        {"ab{%ctx.big%}", 1001, false, 2},
        {"{%urlenc(ctx.big)%}", 2000, true, 2000},
        {"{%urlenc(ctx.big)%}", 1999, false, 0},
        {"{%ctx.big%}{%ctx.big%}", 1999, false, 1000},
        {"{%ctx.big%}{%ctx.big%}!", 2000, false, 2000},
        {"{%ctx.big%}{%ctx.big%}!", 2001, true, 2001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " within " + std::to_string(c.limit));
        std::string out;
        EXPECT_EQ(c.fits, parser_->ExpandTokensWithin(c.text, event, c.limit, out));
        EXPECT_EQ(c.built, out.size());
        EXPECT_LE(out.size(), c.limit);
    }
    // The count covers the fitting cases as well, so even a value that ends up in the output was
    // appended without going through GetString.
    EXPECT_EQ(0, big->copies);
}

// --- Keys ---------------------------------------------------------------------

TEST_F(RuleTokenParserTest, ExpandKeyReadsTheFlattenedEventData) {
    EXPECT_EQ("x y", Text(parser_->ExpandKey("a.b", event_)));
    int32_t number = 0;
    EXPECT_TRUE(parser_->ExpandKey("n", event_)->GetInteger(number));
    EXPECT_EQ(5, number);
    // A map is never a value of its own, only its entries are.
    EXPECT_EQ(VariantKind::VARIANT_NULL, parser_->ExpandKey("a", event_)->GetKind());
    EXPECT_EQ(VariantKind::VARIANT_NULL, parser_->ExpandKey("missing", event_)->GetKind());
    EXPECT_EQ(VariantKind::VARIANT_NULL, parser_->ExpandKey("", event_)->GetKind());
    // "s" exists in the fixture's event, so the null result comes from the missing event and not
    // from the key.
    EXPECT_EQ(VariantKind::VARIANT_NULL, parser_->ExpandKey("s", nullptr)->GetKind());
}

// The same parser is asked for one key under two events and then under the first again. Flattened
// data kept from an earlier event, in either direction, would give the wrong text in the second or
// third line.
TEST_F(RuleTokenParserTest, ExpandKeyFollowsTheCurrentEvent) {
    auto other = std::make_shared<EventData>();
    other->PutString("s", "other");
    EXPECT_EQ("v", Text(parser_->ExpandKey("s", event_)));
    EXPECT_EQ("other", Text(parser_->ExpandKey("s", MakeEvent(other))));
    EXPECT_EQ("v", Text(parser_->ExpandKey("s", event_)));
}

TEST_F(RuleTokenParserTest, AnUnknownSpecialKeyIsLoggedOnceAnEventAndLookedUpInTheData) {
    EXPECT_EQ("from data", Text(parser_->ExpandKey("~bogus", event_)));
    // Every rule that names it asks again: the warning comes once an event.
    EXPECT_EQ("from data", Text(parser_->ExpandKey("~bogus", event_)));
    ASSERT_EQ(1u, log_.Lines().size());
    EXPECT_EQ((Testing::FakeLoggingService::Line{"warning", "RuleTokenParser", "Key type \"~bogus\" is invalid"}),
              log_.Lines()[0]);
    // Special keys are case-sensitive, so this logs the second warning. The lookup for the new
    // event below logs the third, because the once-only rule starts afresh with each event; that
    // makes the 3 lines expected at the end.
    EXPECT_EQ(VariantKind::VARIANT_NULL, parser_->ReturnKeyType("~TYPE")->GetKind());
    parser_->ExpandKey("~bogus", MakeEvent(std::make_shared<EventData>()));
    EXPECT_EQ(3u, log_.Lines().size());
}

TEST_F(RuleTokenParserTest, MatchersShareOneReadingOfEachValueOfAnEvent) {
    const auto value = parser_->ValueForMatching("a.b", event_);
    ASSERT_NE(nullptr, value->LoweredText());
    EXPECT_EQ("x y", *value->LoweredText());
    // Pointers are compared, not texts: the second call must return the very same object, so that
    // lowering the text is not repeated for each matcher.
    EXPECT_EQ(value, parser_->ValueForMatching("a.b", event_));
    EXPECT_EQ(parser_->ValueForMatching("~type", event_), parser_->ValueForMatching("~type", event_));
    EXPECT_EQ(parser_->ValueForMatching("~all_url", event_), parser_->ValueForMatching("~all_url", event_));
    // What may change from one call to the next is read each time.
    EXPECT_NE(parser_->ValueForMatching("~cachebust", event_), parser_->ValueForMatching("~cachebust", event_));
    // A key without a value still yields an object, so a caller asks IsPresent() and does not test
    // for null.
    EXPECT_FALSE(parser_->ValueForMatching("none", event_)->IsPresent());

    // The same key under a new event must give a new object, and its value "Other" also shows that
    // the text really is lowered, which "x y" could not.
    auto data = std::make_shared<EventData>();
    data->PutVariantMap("a", {{"b", Variant::FromString("Other")}});
    const auto other = parser_->ValueForMatching("a.b", MakeEvent(data));
    EXPECT_NE(value, other);
    EXPECT_EQ("other", *other->LoweredText());
}

TEST_F(RuleTokenParserTest, SpecialKeysDescribeTheEventAndTheKit) {
    EXPECT_EQ("com.quorvane.eventType.generic.track", Text(parser_->ExpandKey("~type", event_)));
    EXPECT_EQ("com.quorvane.eventSource.requestContent", Text(parser_->ExpandKey("~source", event_)));
    EXPECT_EQ("1.0.0", Text(parser_->ExpandKey("~sdkver", event_)));

    // The clock may move on during the test, so the stamp is bracketed between a reading before
    // and one after it; comparing it with a single reading would fail now and then.
    const int64_t before = TimeUtils::GetUnixTimeInSeconds();
    const int64_t stamp = std::stoll(Text(parser_->ExpandKey("~timestampu", event_)));
    EXPECT_LE(before, stamp);
    EXPECT_GE(TimeUtils::GetUnixTimeInSeconds(), stamp);

    for (int i = 0; i < 100; ++i) {
        const std::string cachebust = Text(parser_->ExpandKey("~cachebust", event_));
        // The checks for an empty text and for characters other than digits come first because
        // std::stoull throws on a text that does not begin with a number.
        ASSERT_FALSE(cachebust.empty());
        ASSERT_EQ(std::string::npos, cachebust.find_first_not_of("0123456789"));
        ASSERT_LT(std::stoull(cachebust), 100000000u);
    }
}

TEST_F(RuleTokenParserTest, TheCacheBusterChangesWithinOneSecond) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        seen.insert(parser_->GetCachebust());
    }
    // Asks for more than one distinct value in 20, not for 20, since two draws may coincide by
    // chance. A value derived from the current second alone would give one or two.
    EXPECT_GT(seen.size(), 1u);
}

TEST_F(RuleTokenParserTest, TheSdkVersionIsUnknownWithoutItsService) {
    // The parser was built while the service was still there, so "unknown" shows that the service
    // is asked for at each lookup and not kept from construction.
    services_->SetSystemInfoService(nullptr);
    EXPECT_EQ("unknown", Text(parser_->ExpandKey("~sdkver", event_)));
    RuleTokenParser orphan(hub_, nullptr);
    EXPECT_EQ("unknown", orphan.GetSdkVersion());
}

TEST_F(RuleTokenParserTest, AllUrlWritesTheFlattenedDataAsAQuery) {
    struct Case {
        std::string name;
        std::map<std::string, std::shared_ptr<Variant>> data;
        std::string query;
    };
    // Each pair starts with "&", the first included, and follows the order of the flattened keys.
    // A space becomes %20 and not "+", while "-", "_", "." and "~" stay as they are. An integer or
    // boolean keeps its key but loses its value, giving "&f=&n=".
    const std::vector<Case> cases = {
        {"strings in key order", {{"b", Variant::FromString("2")}, {"a", Variant::FromString("1 2")}}, "&a=1%202&b=2"},
        {"keys are encoded too",
         {{"k y&z=", Variant::FromString("v")}, {"a.b-_~", Variant::FromString("x")}},
         "&a.b-_~=x&k%20y%26z%3D=v"},
        {"other kinds give empty values", {{"n", Variant::FromInteger(5)}, {"f", Variant::FromBoolean(true)}},
         "&f=&n="},
        {"nested maps are opened", {{"m", Variant::FromVariantMap({{"x", Variant::FromString("1")}})}}, "&m.x=1"},
        {"no data", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto event = MakeEvent(std::make_shared<EventData>(c.data));
        EXPECT_EQ(c.query, Text(parser_->ExpandKey("~all_url", event)));
    }
}

TEST_F(RuleTokenParserTest, AllJsonWritesTheFlattenedDataWithItsKinds) {
    services_->SetJsonUtilityService(CreateNativeJsonUtilityService());
    auto data = std::make_shared<EventData>();
    data->PutVariantMap("a", {{"b", Variant::FromString("x y")}, {"c", Variant::FromDouble(1.5)}});
    data->PutInteger("n", 5);
    data->PutBoolean("f", true);
    data->PutVariantVector("v", {Variant::FromString("e")});

    const std::string text = Text(parser_->ExpandKey("~all_json", MakeEvent(data)));

    // Both sides are parsed so that member order and spacing do not matter. The vector stays an
    // array under its own key; only maps are opened into dotted keys.
    EXPECT_EQ(nlohmann::json::parse(R"({"a.b": "x y", "a.c": 1.5, "n": 5, "f": true, "v": ["e"]})"),
              nlohmann::json::parse(text));
}

TEST_F(RuleTokenParserTest, AllJsonIsEmptyWithoutAJsonServiceOrWhenWritingFails) {
    // The container starts without a JSON service.
    EXPECT_EQ("", Text(parser_->ExpandKey("~all_json", event_)));

    // Text that is not UTF-8 cannot be written as JSON.
    services_->SetJsonUtilityService(CreateNativeJsonUtilityService());
    auto data = std::make_shared<EventData>();
    // A valid entry stands beside the bad one to show that a failed write gives up the whole text
    // and does not return the part that could be written.
    data->PutString("s", "v");
    data->PutString("bad", "\xff");
    EXPECT_EQ("", Text(parser_->ExpandKey("~all_json", MakeEvent(data))));

    RuleTokenParser orphan(hub_, nullptr);
    EXPECT_EQ("", orphan.ExpandTokensForString("{%~all_json%}", event_));
}

// --- Shared states ------------------------------------------------------------

TEST_F(RuleTokenParserTest, StateKeysReadAnotherModulesSharedState) {
    auto state = std::make_shared<EventData>();
    state->PutString("mid", "12345");
    state->PutVariantMap("m", {{"y", Variant::FromString("deep")}});
    hub_->SetSharedState("com.quorvane.module.identity", state);

    // The module name itself contains dots, so the "/" is what separates it from the key. After it
    // the state's own data is read flattened, as "m.y" in the next line shows.
    EXPECT_EQ("12345", Text(parser_->ExpandKey("~state.com.quorvane.module.identity/mid", event_)));
    EXPECT_EQ("deep", Text(parser_->ExpandKey("~state.com.quorvane.module.identity/m.y", event_)));
    EXPECT_EQ("id=12345",
              parser_->ExpandTokensForString("id={%~state.com.quorvane.module.identity/mid%}", event_));
    EXPECT_EQ(VariantKind::VARIANT_NULL,
              parser_->ExpandKey("~state.com.quorvane.module.identity/none", event_)->GetKind());
}

TEST_F(RuleTokenParserTest, AStateReadForOneEventFollowsWhatTheHubHands) {
    auto state = std::make_shared<EventData>();
    state->PutString("k", "first");
    hub_->SetSharedState("mod", state);
    EXPECT_EQ("first", Text(parser_->ExpandKey("~state.mod/k", event_)));
    EXPECT_EQ("first", parser_->ExpandTokensForString("{%~state.mod/k%}", event_));
    auto next = std::make_shared<EventData>();
    next->PutString("k", "next");
    hub_->SetSharedState("mod", next);
    // The event is unchanged, yet the new state must be seen. Anything remembered for a state key
    // therefore has to be tied to the data the hub returns, not just to the event and the module
    // name.
    EXPECT_EQ("next", Text(parser_->ExpandKey("~state.mod/k", event_)));
    EXPECT_EQ("next", *parser_->ValueForMatching("~state.mod/k", event_)->Text());
}

TEST_F(RuleTokenParserTest, StateKeysThatFindNothingAreLookedUpInTheEventData) {
    auto data = std::make_shared<EventData>();
    data->PutString("~state.pending/x", "in data");
    data->PutString("~state.nodelimiter", "no slash");
    auto event = MakeEvent(data);

    // Never published reads as pending.
    EXPECT_EQ("", parser_->ExpandTokensForString("{%~state.other/x%}", event));
    EXPECT_EQ("in data", Text(parser_->ExpandKey("~state.pending/x", event)));
    EXPECT_EQ("no slash", Text(parser_->ExpandKey("~state.nodelimiter", event)));
    // Neither a state without data nor a key without "/" counts as an error, so no warning is
    // logged for them.
    EXPECT_TRUE(log_.Lines().empty());

    // A "/" right after the prefix makes it an (invalid) special key.
    EXPECT_EQ(VariantKind::VARIANT_NULL, parser_->ExpandKey("~state./x", event)->GetKind());
    ASSERT_EQ(1u, log_.Lines().size());
    EXPECT_EQ("Key type \"~state./x\" is invalid", log_.Lines()[0].message);
}

TEST_F(RuleTokenParserTest, StateKeysNeedAStateNameAKeyAndTheHub) {
    auto state = std::make_shared<EventData>();
    state->PutString("k", "v");
    hub_->SetSharedState("mod", state);
    // GetSharedStateKey takes no event, so the parser has to be given one before it is called
    // directly.
    parser_->SetEvent(event_);
    EXPECT_EQ("v", Text(parser_->GetSharedStateKey("mod", "k")));
    EXPECT_EQ(VariantKind::VARIANT_NULL, parser_->GetSharedStateKey("", "k")->GetKind());
    EXPECT_EQ(VariantKind::VARIANT_NULL, parser_->GetSharedStateKey("mod", "")->GetKind());

    auto hub = FakeEventHub::Create(services_);
    hub->SetSharedState("mod", state);
    RuleTokenParser parser(hub, services_);
    EXPECT_EQ("v", Text(parser.ExpandKey("~state.mod/k", event_)));
    // Dropping this reference is enough to make the next lookup give null: the parser does not
    // keep the hub alive and has to cope with its being gone, even for a state it has just read.
    hub.reset();
    EXPECT_EQ(VariantKind::VARIANT_NULL, parser.ExpandKey("~state.mod/k", event_)->GetKind());
}

TEST_F(RuleTokenParserTest, AFailingKeyLookupIsLoggedAndGivesNull) {
    auto hub = std::make_shared<ThrowingStateHub>();
    RuleTokenParser parser(hub, services_);

    EXPECT_EQ(VariantKind::VARIANT_NULL, parser.ExpandKey("~state.mod/k", event_)->GetKind());
    EXPECT_EQ("[]", parser.ExpandTokensForString("[{%~state.mod/k%}]", event_));

    std::vector<Testing::FakeLoggingService::Line> lines;
    // Other components may log through the same capture, so the parser's own lines are picked out
    // before they are counted.
    for (const auto& line : log_.Lines()) {
        if (line.tag == "RuleTokenParser") {
            lines.push_back(line);
        }
    }
    // Two lookups give two lines: unlike the warning for an unknown special key, a failed lookup
    // is logged each time, even for the same event.
    ASSERT_EQ(2u, lines.size());
    const auto& line = lines[0];
    EXPECT_EQ("debug", line.level);
    EXPECT_EQ(0u, line.message.find("Cannot expand key, target method is not accessible\n"));
    EXPECT_NE(std::string::npos, line.message.find("state store broken"));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

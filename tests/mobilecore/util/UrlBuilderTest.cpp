/*
 * Checks the text that UrlBuilder assembles, the URLs it refuses and the end of its life after
 * Build. Tables pair a name with a function that applies the builder calls, and a loop gives each
 * row a new builder, because Build may be called just once on it. An empty result means that there
 * was no host or that the finished URL was refused; the Refusal passed to Build tells the two
 * apart.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/UrlBuilder.h"

namespace QuorvaneRarodezirMobile {
namespace {

TEST(UrlBuilderTest, BuildsSchemeHostPathAndQuery) {
    UrlBuilder builder;
    // The host is put in lower case, while path and query are percent-encoded. Encoding the & of
    // "1&2" as %26 keeps it from starting another parameter.
    builder.EnableSsl(true).SetHost("Example.COM").AddPath("a b").AddQueryParameter("q", "1&2");
    EXPECT_EQ("https://example.com/a%20b?q=1%262", builder.Build());
}

TEST(UrlBuilderTest, BuildsByTable) {
    struct Case {
        const char* name;
        std::function<void(UrlBuilder&)> steps;
        const char* expected;
    };
    // In the path rows an empty segment leaves no extra slash, and the slash inside "a/b" becomes
    // %2F, so one AddPath call adds at most one segment. AddQuery encodes its whole text by
    // default, so even = turns into %3D; PRESERVE keeps it, and so does a value outside the enum
    // such as 7.
    const Case cases[] = {
        {"http by default", [](UrlBuilder& b) { b.SetHost("example.com"); }, "http://example.com"},
        {"ssl turned off again", [](UrlBuilder& b) { b.EnableSsl(true).EnableSsl(false).SetHost("h.com"); },
         "http://h.com"},
        {"no host", [](UrlBuilder& b) { b.EnableSsl(true).AddPath("a"); }, ""},
        {"later host replaces earlier", [](UrlBuilder& b) { b.SetHost("a.com").SetHost("b.com"); },
         "http://b.com"},
        {"path segments", [](UrlBuilder& b) { b.SetHost("h.com").AddPath("id").AddPath("").AddPath("a/b"); },
         "http://h.com/id/a%2Fb"},
        {"query parameters skip empty parts",
         [](UrlBuilder& b) {
             // A pair with an empty key or an empty value is dropped whole, so of these three
             // calls just the last leaves a trace.
             b.SetHost("h.com").AddQueryParameter("", "v").AddQueryParameter("k", "").AddQueryParameter("k",
                                                                                                        "v");
         },
         "http://h.com?k=v"},
        {"query parameters in key order",
         [](UrlBuilder& b) {
             // d_ver is listed first, yet d_rtbd comes first in the URL: the map's key order
             // decides, not the order of writing.
             b.SetHost("h.com").AddPath("id").AddQueryParameters({{"d_ver", "2"}, {"d_rtbd", "json"}});
         },
         "http://h.com/id?d_rtbd=json&d_ver=2"},
        {"empty parameter map", [](UrlBuilder& b) { b.SetHost("h.com").AddQueryParameters({}); },
         "http://h.com"},
        {"preserved query",
         [](UrlBuilder& b) { b.SetHost("h.com").AddQuery("a=b", UrlBuilder::EncodeType::PRESERVE); },
         "http://h.com?a=b"},
        {"encoded query", [](UrlBuilder& b) { b.SetHost("h.com").AddQuery("a=b"); }, "http://h.com?a%3Db"},
        {"unknown encode type preserves",
         [](UrlBuilder& b) { b.SetHost("h.com").AddQuery("a=b", static_cast<UrlBuilder::EncodeType>(7)); },
         "http://h.com?a=b"},
        {"query parts joined, empty part ignored",
         [](UrlBuilder& b) {
             // The empty part in the middle must not add a separator of its own, otherwise the
             // result would hold && between a=1 and b=2.
             b.SetHost("h.com")
                 .AddQuery("a=1", UrlBuilder::EncodeType::PRESERVE)
                 .AddQuery("")
                 .AddQuery("b=2", UrlBuilder::EncodeType::PRESERVE);
         },
         "http://h.com?a=1&b=2"},
        {"private address refused", [](UrlBuilder& b) { b.EnableSsl(true).SetHost("192.168.1.1"); }, ""},
        {"loopback address accepted", [](UrlBuilder& b) { b.EnableSsl(true).SetHost("127.0.0.1:4443"); },
         "https://127.0.0.1:4443"},
        {"blank through a preserved part refused",
         [](UrlBuilder& b) { b.SetHost("h.com").AddQuery("a b", UrlBuilder::EncodeType::PRESERVE); }, ""},
        {"invalid host refused", [](UrlBuilder& b) { b.SetHost("bad_host"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UrlBuilder builder;
        c.steps(builder);
        EXPECT_EQ(c.expected, builder.Build());
    }
}

TEST(UrlBuilderTest, ARefusedUrlSaysWhichTextAndWhy) {
    struct Case {
        const char* name;
        std::function<void(UrlBuilder&)> steps;
        const char* url;  // the refused text; empty: no refusal
        const char* reason;
    };
    const Case cases[] = {
        {"private address", [](UrlBuilder& b) { b.EnableSsl(true).SetHost("192.168.1.1").AddPath("id"); },
         "https://192.168.1.1/id",
         "the host is a private or link-local IPv4 address (10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, "
         "169.254.0.0/16)"},
        {"one-digit port", [](UrlBuilder& b) { b.EnableSsl(true).SetHost("127.0.0.1:9"); }, "https://127.0.0.1:9",
         "the port is not 2 to 5 digits"},
        {"blank through a preserved part",
         [](UrlBuilder& b) { b.SetHost("h.com").AddQuery("a b", UrlBuilder::EncodeType::PRESERVE); },
         "http://h.com?a b", "it holds white space"},
        // Nothing to name: no host at all, or a URL that is accepted.
        {"no host", [](UrlBuilder& b) { b.EnableSsl(true).AddPath("a"); }, "", ""},
        {"accepted", [](UrlBuilder& b) { b.EnableSsl(true).SetHost("Example.com"); }, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UrlBuilder builder;
        c.steps(builder);
        // Starts out empty and must stay so when nothing is refused. A missing host counts as that
        // case, although Build returns "" there too.
        UrlBuilder::Refusal refusal;
        const std::string built = builder.Build(&refusal);
        EXPECT_EQ(c.url, refusal.url);
        EXPECT_EQ(c.reason, refusal.reason);
        // A stated reason and a usable URL exclude each other.
        if (!refusal.reason.empty()) {
            EXPECT_EQ("", built);
        }
    }
}

TEST(UrlBuilderTest, EveryCallAfterBuildThrows) {
    // Calls that would add nothing, such as an empty map or an empty query, are listed too: they
    // must throw as well, whatever their arguments.
    const std::function<void(UrlBuilder&)> calls[] = {
        [](UrlBuilder& b) { b.Build(); },
        [](UrlBuilder& b) { b.EnableSsl(true); },
        [](UrlBuilder& b) { b.SetHost("h.com"); },
        [](UrlBuilder& b) { b.AddPath("p"); },
        [](UrlBuilder& b) { b.AddQueryParameter("k", "v"); },
        [](UrlBuilder& b) { b.AddQueryParameters({}); },
        [](UrlBuilder& b) { b.AddQuery("q"); },
        [](UrlBuilder& b) { b.AddQuery("", UrlBuilder::EncodeType::PRESERVE); },
    };
    int index = 0;
    for (const auto& call : calls) {
        // The lambdas have no names, so the index in the trace tells which call failed.
        SCOPED_TRACE(index++);
        UrlBuilder builder;  // without a host: the first Build gives ""
        // A Build that gives "" still uses up the builder, so the call below must throw although
        // no URL was made.
        EXPECT_EQ("", builder.Build());
        try {
            call(builder);
            // FAIL returns from the test, so the first call that does not throw also ends the
            // loop.
            FAIL() << "no error";
        } catch (const SdkError& error) {
            EXPECT_EQ("general.unexpected", error.GetCode());
            EXPECT_EQ("attempted to call methods on UrlBuilder after Build() was called", error.GetMessage());
            EXPECT_FALSE(error.GetDebugInfo().file.empty());
            EXPECT_GT(error.GetDebugInfo().line_number, 0);
        }
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

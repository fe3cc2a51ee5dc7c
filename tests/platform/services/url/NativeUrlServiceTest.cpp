/*
 * Checks the service that CreateNativeUrlService returns through its four getters for scheme,
 * host, path and query. The two table tests ask all four getters about each URL under a log
 * capture made for that row, so a line logged for one URL cannot affect the check of another. Text
 * that parses gives its parts and logs nothing, while text that does not parse gives empty strings
 * and a debug line from each getter. The last test covers a path that parses but does not decode
 * to text.
 */
#include "platform/services/url/NativeUrlService.h"

#include <gtest/gtest.h>

#include <string>

#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

TEST(NativeUrlServiceTest, SplitsUrlsIntoTheirParts) {
    struct Case {
        const char* url;
        std::string scheme;
        std::string host;
        std::string path;
        std::string query;
    };
    // The path comes back percent-decoded ("/p%20q" gives "/p q") but the query stays as written
    // ("y=%20"). The host loses user info, port and IPv6 brackets. A "?" behind a "#" belongs to
    // the fragment, so "#frag?not=query" leaves the query empty.
    const Case cases[] = {
        {"https://example.com", "https", "example.com", "", ""},
        {"https://example.com/", "https", "example.com", "/", ""},
        {"https://user:pw@example.com:8443/a/b?x=1&y=%20#frag", "https", "example.com", "/a/b", "x=1&y=%20"},
        {"http://127.0.0.1:8080/p%20q", "http", "127.0.0.1", "/p q", ""},
        {"https://[::1]:443/v6", "https", "::1", "/v6", ""},
        {"https://example.com?only=query", "https", "example.com", "", "only=query"},
        {"https://example.com/#frag?not=query", "https", "example.com", "/", ""},
        // Custom schemes of applications.
        {"myapp://p?x=1", "myapp", "p", "", "x=1"},
        {"myapp://deep/link/path", "myapp", "deep", "/link/path", ""},
        {"mailto:someone@example.com", "mailto", "", "someone@example.com", ""},
        // Relative references have no scheme.
        {"/just/a/path?q", "", "", "/just/a/path", "q"},
        {"a/b", "", "", "a/b", ""},
    };
    const auto service = CreateNativeUrlService();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Testing::ScopedLogCapture log;
        EXPECT_EQ(c.scheme, service->GetScheme(c.url));
        EXPECT_EQ(c.host, service->GetHost(c.url));
        EXPECT_EQ(c.path, service->GetPath(c.url));
        EXPECT_EQ(c.query, service->GetQuery(c.url));
        // A part that is absent and a URL that is invalid both read as "". The silent log is what
        // tells the two apart.
        EXPECT_TRUE(log.Lines().empty());
    }
}

TEST(NativeUrlServiceTest, TextThatIsNotAUrlGivesEmptyPartsAndADebugLine) {
    const char* const invalid[] = {
        "https://exa mple.com/",   // blank
        "",                        // nothing
        "https://example.com/%zz", // bad escape
        "https://example.com/%4",  // cut escape
        "https://example.com:80a/",// port not digits
        "1http://example.com/",    // scheme must start with a letter
        "https://exa<mple.com/",
        "https://example.com/\xC3\xA9",  // non-ASCII byte
        "https://[::1/",           // unclosed IPv6 literal
        "a#b#c",                   // second "#"
    };
    const auto service = CreateNativeUrlService();
    for (const char* url : invalid) {
        SCOPED_TRACE(url);
        Testing::ScopedLogCapture log;
        EXPECT_EQ("", service->GetHost(url));
        EXPECT_EQ("", service->GetScheme(url));
        EXPECT_EQ("", service->GetPath(url));
        EXPECT_EQ("", service->GetQuery(url));
        const std::string shown = url;
        EXPECT_TRUE(log.Has({"debug", "NativeUrlService",
                             "Provided URL (" + shown + ") is invalid, couldn't extract host"}));
        EXPECT_TRUE(log.Has({"debug", "NativeUrlService",
                             "Provided URL (" + shown + ") is invalid, couldn't extract scheme"}));
        EXPECT_TRUE(log.Has({"debug", "NativeUrlService",
                             "Provided URL (" + shown + ") is invalid, couldn't extract url path"}));
        EXPECT_TRUE(log.Has({"debug", "NativeUrlService",
                             "Provided URL (" + shown + ") is invalid, couldn't extract query params"}));
    }
}

// Both escapes are well formed, unlike "%zz" above. But %C3 opens a two-byte UTF-8 sequence and
// %28 is "(", which cannot continue it, so the getter gives "" and not the raw bytes.
TEST(NativeUrlServiceTest, APathThatDecodesToBytesThatAreNotUtf8IsEmpty) {
    EXPECT_EQ("", CreateNativeUrlService()->GetPath("https://example.com/%C3%28"));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

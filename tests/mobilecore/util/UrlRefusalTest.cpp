#include "mobilecore/util/UrlRefusal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Line = Testing::FakeLoggingService::Line;

TEST(UrlRefusalTest, ARequestMustPassTheUrlTestAndBeHttps) {
    const struct {
        std::string url;
        const char* reason;  // empty: sent
    } cases[] = {
        {"https://example.com/a?b=c", ""},
        {"https://127.0.0.1:4443/app.json", ""},
        // The URL test's own reasons.
        {"https://127.0.0.1:9/app.json", "the port is not 2 to 5 digits"},
        {"https://exa mple.com", "it holds white space"},
        // Accepted by the URL test, never sent.
        {"http://example.com/", "the kit sends only https URLs"},
        {"ftp://example.com/", "the kit sends only https URLs"},
        {std::string("https://example.com/a\0b", 23), "it holds a NUL byte"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(c.reason, UrlRefusal::ForRequest(c.url));
    }
}

TEST(UrlRefusalTest, SchemeAndHostLeavesOutUserInformationPathQueryAndFragment) {
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"https://10.0.0.1:8443/id?d_cid_ic=crm%01customer-42", "https://10.0.0.1:8443"},
        {"https://user:secret@Example.com/a", "https://Example.com"},
        {"https://a.example?token=t#top", "https://a.example"},
        {"https://a.example#x/y", "https://a.example"},
        {"myapp://p?x=1", "myapp://p"},
        // Without "://" there is no host to tell apart: nothing is shown.
        {"mailto:someone@example.com", ""},
        {"shop.example/order?email=someone@example.com", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(c.shown, UrlRefusal::SchemeAndHost(c.url));
    }
}

TEST(UrlRefusalTest, AUrlIsNamedOnceAndItsRepeatsAreDebugLines) {
    Testing::ScopedLogCapture log;
    for (int i = 0; i < 3; ++i) {
        UrlRefusal::Warn("Tag", "The test URL", "https://127.0.0.1:7/once", "the port is not 2 to 5 digits");
    }
    // Another URL, and the same URL under another tag, have lines of their own.
    UrlRefusal::Warn("Tag", "The test URL", "https://127.0.0.1:8/once", "the port is not 2 to 5 digits");
    UrlRefusal::Warn("Other", "The test URL", "https://127.0.0.1:7/once", "the port is not 2 to 5 digits");
    // An empty reason names nothing.
    UrlRefusal::Warn("Tag", "The test URL", "https://example.com", "");
    const std::string refused = " is refused: the port is not 2 to 5 digits";
    const Line first{"warning", "Tag", "The test URL \"https://127.0.0.1:7/once\"" + refused};
    const Line repeat{"debug", "Tag", "The test URL \"https://127.0.0.1:7/once\"" + refused};
    EXPECT_EQ((std::vector<Line>{first, repeat, repeat,
                                 Line{"warning", "Tag", "The test URL \"https://127.0.0.1:8/once\"" + refused},
                                 Line{"warning", "Other", "The test URL \"https://127.0.0.1:7/once\"" + refused}}),
              log.Lines());
}

// A URL made from event data shows nothing of itself: the line names what the
// URL is and why it is refused, once a minute for that text and reason.
TEST(UrlRefusalTest, AUrlShownByNothingIsNamedByWhatItIs) {
    Testing::ScopedLogCapture log;
    UrlRefusal::Warn("Tag", "The test postback URL", "", "it holds white space");
    UrlRefusal::Warn("Tag", "The test postback URL", "", "it holds white space");
    EXPECT_EQ((std::vector<Line>{{"warning", "Tag", "The test postback URL is refused: it holds white space"},
                                 {"debug", "Tag", "The test postback URL is refused: it holds white space"}}),
              log.Lines());
}

TEST(UrlRefusalTest, TheShownTextIsQuotedWithItsLineBreaksEscaped) {
    Testing::ScopedLogCapture log;
    UrlRefusal::Warn("Tag", "The rules URL", "https://rules.example/a\nb.zip", "it holds white space");
    EXPECT_EQ((std::vector<Line>{
                  {"warning", "Tag", "The rules URL \"https://rules.example/a\\nb.zip\" is refused: it holds white space"}}),
              log.Lines());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

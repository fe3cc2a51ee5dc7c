#include <gtest/gtest.h>

#include <string>

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {
namespace {

struct UrlCase {
    const char* url;
    bool accepted;
};

TEST(StringUtilsUrlTest, AcceptsAndRefusesByTable) {
    const UrlCase cases[] = {
        // schemes
        {"https://example.com", true},
        {"http://example.com", true},
        {"ftp://example.com/", true},
        {"HTTPS://example.com", false},
        {"Https://example.com", false},
        {"file://example.com", false},
        {"https:/example.com", false},
        {"example.com", false},
        {"", false},
        {"https://", false},
        // host names
        {"https://www.example.com", true},
        {"https://intranet:8080/path", true},
        {"https://localhost", true},
        {"https://localhost:8443/v1/hits?x=1", true},
        {"https://a-b--c.example.com", true},
        {"https://example.com.", true},
        {"https://-example.com", false},
        {"https://example-.com", false},
        {"https://example..com", false},
        {"https://.example.com", false},
        {"https://Example.com", false},
        {"https://exa_mple.com", false},
        {"https://m\xC3\xBCnchen.de", true},  // bytes 0xA1 and up are host characters
        {"https://\xC2\xA0.de", false},       // 0xA0 is not
        // ports
        {"https://example.com:80", true},
        {"https://example.com:65535/", true},
        {"https://example.com:8", false},
        {"https://example.com:123456", false},
        {"https://example.com:", false},
        {"https://example.com:8a", false},
        // IPv4 literals: public and loopback accepted, private ranges refused
        {"https://8.8.8.8", true},
        {"https://127.0.0.1", true},
        {"https://127.0.0.1:4443/config.json", true},
        {"https://172.15.0.1", true},
        {"https://172.32.0.1", true},
        {"https://100.64.0.1", true},
        {"https://8.8.8.8.", true},
        {"https://10.0.0.1", false},
        {"https://10.255.255.254/path", false},
        {"https://192.168.1.1", false},
        {"https://192.168.0.1:8080", false},
        {"https://172.16.0.1", false},
        {"https://172.31.255.1", false},
        {"https://169.254.169.254/latest/meta-data", false},
        {"https://10.0.0.1.", false},
        {"https://0.1.2.3", false},
        {"https://224.0.0.1", false},
        {"https://1.2.3.255", false},
        {"https://1.2.3.0", false},
        {"https://256.1.1.1", false},
        {"https://1.2.3.4444", false},
        {"https://01.2.3.4", false},
        {"https://1.02.3.4", true},
        {"https://1.002.3.4", false},
        // other notations of an IPv4 address, which the network reads as one
        // (1.2.3 is 1.2.0.3, 10.1 is 10.0.0.1): refused whatever the address
        {"https://1.2.3", false},
        {"https://10.1", false},
        {"https://127.1", false},
        {"https://167772161:8443/x", false},
        {"https://0x7f000001", false},
        {"https://0xa.0.0.1", false},
        {"https://8.8.0x8.8", false},
        {"https://10.1.", false},
        {"https://1.2.3.4.5", true},  // five labels: a host name
        {"https://0x.example.com", true},
        {"https://1a.2.3.4", true},
        // user information
        {"https://user:secret@example.com/", true},
        {"https://user@example.com", true},
        {"https://a@b@example.com", true},
        {"https://@example.com", false},
        {"https://user@10.0.0.1/", false},
        {"https://example.com@10.0.0.1", false},
        {"https://10.0.0.1/@example.com", false},
        {"https://10.0.0.1?@example.com", false},
        {"https://example.com/@10.0.0.1", true},
        // path, query and fragment
        {"https://example.com/a/b?c=d&e=f#g", true},
        {"https://example.com?q=1", true},
        {"https://example.com#top", true},
        {"https://example.com/a b", false},
        {"https://example.com/a\tb", false},
        {"https://example.com/a\nb", false},
        {"https://exa mple.com", false},
        {" https://example.com", false},
        {"https://example.com/ ", false},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(c.accepted, StringUtils::StringIsUrl(c.url));
    }
}

TEST(StringUtilsUrlTest, LongInputIsAnsweredWithoutCrashing) {
    // Shapes that drive a backtracking matcher into exponential time or deep
    // recursion: a long host label that fails at its very end, and a long
    // hyphenated label.
    const std::string long_label(100000, 'a');
    std::string hyphenated;
    while (hyphenated.size() < 100000) {
        hyphenated += "a-";
    }
    EXPECT_FALSE(StringUtils::StringIsUrl("https://" + long_label + "!"));
    EXPECT_FALSE(StringUtils::StringIsUrl("https://" + hyphenated));
    EXPECT_FALSE(StringUtils::StringIsUrl("https://example.com/" + long_label + " "));
    EXPECT_TRUE(StringUtils::StringIsUrl("https://example.com/" + long_label));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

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
        // A reason exactly for the refused ones.
        EXPECT_EQ(c.accepted, StringUtils::UrlRefusalReason(c.url).empty());
    }
}

TEST(StringUtilsUrlTest, ARefusalNamesThePartThatFails) {
    const char* const kScheme = "it does not start with \"http://\", \"https://\" or \"ftp://\" in lower case";
    const char* const kBlank = "it holds white space";
    const char* const kUpperCase = "the host holds an upper-case letter; host names are written in lower case";
    const char* const kCharacter =
        "the host holds a character other than lower-case letters, digits, hyphens, dots and bytes 0xA1 to 0xFF";
    const char* const kPrivate =
        "the host is a private or link-local IPv4 address (10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, "
        "169.254.0.0/16)";
    const char* const kRange =
        "the host is not a public unicast IPv4 address (first number 1 to 223, last 1 to 254, none above 255, "
        "written without leading zeros)";
    const char* const kNotation =
        "the host is an IPv4 address written otherwise than as four decimal numbers (such as 10.1 or 167772161)";
    const char* const kPort = "the port is not 2 to 5 digits";
    const struct {
        const char* url;
        const char* reason;
    } cases[] = {
        // scheme
        {"", kScheme},
        {"HTTPS://example.com", kScheme},
        {"file:///etc/passwd", kScheme},
        {"myapp://open", kScheme},
        // white space anywhere after the scheme, host or path
        {"https://local host/config.json", kBlank},
        {"https://example.com/a b", kBlank},
        {"https://example.com/\n", kBlank},
        // user information, host
        {"https://@example.com", "the user information before \"@\" is empty"},
        {"https://", "it has no host"},
        {"https://:8443/x", "it has no host"},
        {"https://LOCALHOST:8443/app.json", kUpperCase},
        {"https://Example.com", kUpperCase},
        {"https://exa_mple.com", kCharacter},
        {"https://[::1]:8443/", kCharacter},
        {"https://example..com", "the host has an empty label (a dot at its start or two dots in a row)"},
        {"https://-example.com", "a label of the host starts or ends with a hyphen"},
        // IPv4 addresses
        {"https://10.0.0.1:8443/app.json", kPrivate},
        {"https://192.168.1.1/app.json", kPrivate},
        {"https://172.16.0.1", kPrivate},
        {"https://169.254.169.254/latest", kPrivate},
        {"https://user@10.0.0.1/", kPrivate},
        {"https://0.1.2.3", kRange},
        {"https://224.0.0.1", kRange},
        {"https://1.2.3.255", kRange},
        {"https://256.1.1.1", kRange},
        {"https://01.2.3.4", kRange},
        {"https://10.1", kNotation},
        {"https://167772161:8443/x", kNotation},
        {"https://0xa.0.0.1", kNotation},
        // port
        {"https://127.0.0.1:9/app.json", kPort},
        {"https://example.com:123456", kPort},
        {"https://example.com:", kPort},
        {"https://example.com:8a", kPort},
        // the host is judged before the port
        {"https://10.0.0.1:9", kPrivate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_FALSE(StringUtils::StringIsUrl(c.url));
        EXPECT_EQ(c.reason, StringUtils::UrlRefusalReason(c.url));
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

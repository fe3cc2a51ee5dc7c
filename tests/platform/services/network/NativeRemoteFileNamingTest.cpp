// Names of cached copies and the conditional headers read back from them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/services/network/NativeRemoteFileManagerService.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Service = NativeRemoteFileManagerService;

// 44 characters, the Base64 length of a 32-byte hash. It contains an underscore, the separator
// used in the extension, but no dot, as Base64 has none; so the last dot of a cache name marks
// where the digest ends.
const char* const kExampleDigest = "Drt5K_YGAvkUmRDw28ljdh0Xm7c1xiLzSx1EOK1XIuE=";

TEST(NativeRemoteFileNamingTest, DigestIsBase64OfSha256WithSlashesReplaced) {
    // Only the slash is replaced, since it would split the file name into folders; "+" and the "="
    // padding stay. The query is part of what is hashed, so the next URL gets a different name.
    EXPECT_EQ("1ovG6Z2rcamB2OAj7gr+y3rAAIVLZwyVYG4nv6V1WJo=", Service::GetDigestForUrl("https://127.0.0.1/config.json"));
    EXPECT_EQ("reQ6Oc1UzxSQ0hfU1lxjH4rP3DXqAjICpNegCBFwf9s=",
              Service::GetDigestForUrl("https://127.0.0.1/config.json?a=1"));
    EXPECT_EQ("VRODgl6A3beMf6L5HAcrjYoy0P7_4mjrrtkuK_l4BhI=", Service::GetDigestForUrl("https://h.invalid/0"));
}

TEST(NativeRemoteFileNamingTest, NamesCarryTheValidators) {
    const std::string etag100(100, 'e');
    // Each byte of the ETag takes two hex digits in the name, and "e" is 65.
    std::string hex100;
    for (int i = 0; i < 100; ++i) {
        hex100 += "65";
    }
    // The suffix is a dot, the date as Unix seconds, an underscore and the ETag in upper-case hex.
    // A missing or unreadable date becomes 0. Hex keeps quotes and slashes out of the name: W/"1"
    // turns into 57 2F 22 31 22. An ETag that makes the name too long is dropped whole, not cut,
    // because a shortened one would no longer equal the server's.
    const struct {
        const char* name;
        std::string lastModified;
        std::string etag;
        std::string suffix;
    } cases[] = {
        {"both", "Wed, 21 Oct 2015 07:28:00 GMT", "\"33a64df5\"", ".1445412480_22333361363464663522"},
        {"no etag", "Wed, 21 Oct 2015 07:28:00 GMT", "", ".1445412480_"},
        {"neither", "", "", ".0_"},
        {"unreadable date", "yesterday", "\"x\"", ".0_227822"},
        {"weak etag", "", "W/\"1\"", ".0_572F223122"},
        // 44 + ".0_" + 200 hex digits = 247 bytes: kept.
        {"long etag that fits", "", etag100, ".0_" + hex100},
        // A 300-byte ETag would make 647 bytes: left out.
        {"300-byte etag", "Wed, 21 Oct 2015 07:28:00 GMT", std::string(300, 'e'), ".1445412480_"},
        // 44 + ".1445412480_" + 196 = 252 bytes: left out.
        {"just too long", "Wed, 21 Oct 2015 07:28:00 GMT", std::string(98, 'e'), ".1445412480_"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = Service::CacheFileName(kExampleDigest, c.lastModified, c.etag);
        EXPECT_EQ(kExampleDigest + c.suffix, name);
        EXPECT_LE(name.size(), Service::MAX_CACHE_NAME);
    }
}

TEST(NativeRemoteFileNamingTest, SplitsTheExtensionAtRunsOfUnderscores) {
    Testing::ScopedLogCapture log;
    // Runs of underscores count as one separator, and those at either end give no empty values. A
    // value's position therefore doesn't tell what it is: without an ETag, "dir" moves up to
    // second place.
    const struct {
        const char* path;
        std::vector<std::string> values;
    } cases[] = {
        {"/c/config/D.1445412480_2233", {"1445412480", "2233"}},
        {"/c/config/D.0_", {"0"}},
        {"/c/configRules/D.1445412480__dir", {"1445412480", "dir"}},
        {"/c/configRules/D.1445412480_2233_dir", {"1445412480", "2233", "dir"}},
        {"/c/x.y/D.___1___2___", {"1", "2"}},
        {"/c/x.y/D.", {}},
        {"/c/x/D", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(c.values, Service::GetValuesFromPathExtension(c.path));
    }
    // A path without an extension gives an empty list and this warning, not an error.
    EXPECT_TRUE(log.Has({"warning", Service::LOG_TAG, "No Extension on Cache File (/c/x/D)"}));
}

TEST(NativeRemoteFileNamingTest, RestoresTheValidatorsFromAName) {
    using Headers = std::map<std::string, std::string>;
    const std::string base = std::string("/cache/config/") + kExampleDigest;
    // The date header is present in each case, with unreadable seconds falling back to 0, the
    // start of 1970. The ETag header appears only if the text is whole pairs of hex digits, in
    // either case, and decodes without control bytes such as 0D, 0A or 7F, which don't belong in a
    // header line. Seconds are read as a decimal number with optional sign and exponent, so 1e9 is
    // 1000000000, and 1e300 is held at the last second of the year 9999.
    const struct {
        const char* name;
        std::string suffix;
        Headers headers;
    } cases[] = {
        {"both", ".1445412480_22333361363464663522",
         {{"If-Modified-Since", "Wed, 21 Oct 2015 07:28:00 GMT"}, {"If-None-Match", "\"33a64df5\""}}},
        {"no validators", ".0_", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}},
        {"date only", ".1445412480_", {{"If-Modified-Since", "Wed, 21 Oct 2015 07:28:00 GMT"}}},
        // The rules download's unpacked folder: "dir" is no ETag.
        {"unpacked folder without etag", ".1445412480__dir", {{"If-Modified-Since", "Wed, 21 Oct 2015 07:28:00 GMT"}}},
        {"unpacked folder with etag", ".0_2231_dir",
         {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}, {"If-None-Match", "\"1"}}},
        {"odd length", ".0_223", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}},
        {"carriage return", ".0_0D", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}},
        {"line feed inside", ".0_410A41", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}},
        {"delete byte", ".0_7F", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}},
        {"not hex", ".0_2G", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}},
        {"lower-case hex", ".0_2261", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}, {"If-None-Match", "\"a"}}},
        {"unreadable seconds", ".abc_", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}}},
        // Only the text after the last "." counts.
        {"dot in the seconds", ".1445412480.9_", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:09 GMT"}}},
        {"seconds with exponent", ".1e9_", {{"If-Modified-Since", "Sun, 09 Sep 2001 01:46:40 GMT"}}},
        {"negative seconds", ".-1_", {{"If-Modified-Since", "Wed, 31 Dec 1969 23:59:59 GMT"}}},
        {"huge seconds", ".1e300_", {{"If-Modified-Since", "Fri, 31 Dec 9999 23:59:59 GMT"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whole maps are compared, so an If-None-Match that should have been left out fails the
        // case too.
        EXPECT_EQ(c.headers, Service::GetFileRequestProperties(base + c.suffix));
    }
}

TEST(NativeRemoteFileNamingTest, ValidatorsSurviveTheRoundTripByteForByte) {
    // Covers bytes above 7F, a space and the weak prefix. The longest, 90 bytes, makes a name of
    // 44 + 12 + 180 = 236 bytes, short enough to keep its ETag.
    const std::string etags[] = {"\"33a64df5\"", "W/\"0815\"", "\"caf\xC3\xA9\"", "\"a b\"", std::string(90, 'q')};
    for (const std::string& etag : etags) {
        SCOPED_TRACE(etag);
        const std::string name = Service::CacheFileName(kExampleDigest, "Sat, 01 Feb 2025 10:00:00 GMT", etag);
        const auto headers = Service::GetFileRequestProperties("/cache/" + name);
        // The date is not stored as text: it goes through Unix seconds, here 1738404000, and is
        // formatted anew.
        EXPECT_EQ("Sat, 01 Feb 2025 10:00:00 GMT", headers.at("If-Modified-Since"));
        EXPECT_EQ(etag, headers.at("If-None-Match"));
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

// The locale pattern itself (std::regex) serves as the reference for the
// hand-written scanner on short names. GCC 12 warns about its own regex
// headers when optimising with sanitizers, so that warning is off in this file.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <gtest/gtest.h>

#include <random>
#include <regex>

#include "mobilecore/util/NetworkConnectionUtil.h"

using namespace QuorvaneRarodezirMobile;

TEST(NetworkConnectionUtilTest, RecoverableErrorsAreTheTimeoutAndUnavailableStatusesOnly) {
    // Compares whole vectors, so the order 408, 504, 503 is fixed too, not only the set of codes.
    EXPECT_EQ(NetworkConnectionUtil::RECOVERABLE_NETWORK_ERROR_CODES, (std::vector<int32_t>{408, 504, 503}));
    // Other server and client errors such as 500 and 404 do not count as recoverable, and neither
    // do 0 and -1, which are no HTTP statuses.
    const std::vector<std::pair<int32_t, bool>> cases = {
        {408, true}, {503, true}, {504, true}, {200, false}, {404, false},
        {416, false}, {500, false}, {0, false}, {-1, false},
    };
    for (const auto& [code, recoverable] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(NetworkConnectionUtil::IsRecoverableNetworkError(code), recoverable);
    }
}

TEST(NetworkConnectionUtilTest, HeadersAlwaysCarryAContentTypeAndALanguageOnlyWhenKnown) {
    using Headers = std::map<std::string, std::string>;
    // An empty argument stands for an unknown one: the language header is left out, while the
    // content type falls back to the form encoding. The maps are compared whole, so an extra
    // header would fail as well.
    EXPECT_EQ(NetworkConnectionUtil::GetHeaders("", ""),
              (Headers{{"Content-Type", "application/x-www-form-urlencoded"}}));
    EXPECT_EQ(NetworkConnectionUtil::GetHeaders("de-DE", "application/json"),
              (Headers{{"Accept-Language", "de-DE"}, {"Content-Type", "application/json"}}));
    EXPECT_EQ(NetworkConnectionUtil::GetHeaders("en-US", ""),
              (Headers{{"Accept-Language", "en-US"}, {"Content-Type", "application/x-www-form-urlencoded"}}));
}

TEST(NetworkConnectionUtilTest, ConstantsHaveTheirWireValues) {
    // The expected values are written out as literals, so a changed definition shows up here
    // instead of changing both sides.
    EXPECT_EQ(HttpConnectionConstants::HTTP_OK, 200);
    EXPECT_EQ(HttpConnectionConstants::HTTP_NOT_FOUND, 404);
    EXPECT_EQ(HttpConnectionConstants::HTTP_CLIENT_TIMEOUT, 408);
    EXPECT_EQ(HttpConnectionConstants::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE, 416);
    EXPECT_EQ(HttpConnectionConstants::HTTP_GATEWAY_TIMEOUT, 504);
    EXPECT_EQ(HttpConnectionConstants::HTTP_UNAVAILABLE, 503);
    EXPECT_EQ(HttpConnectionHeaderConstants::HTTP_HEADER_KEY_CONTENT_TYPE, "Content-Type");
    EXPECT_EQ(HttpConnectionHeaderConstants::HTTP_HEADER_KEY_ACCEPT_LANGUAGE, "Accept-Language");
    EXPECT_EQ(HttpConnectionHeaderConstants::HTTP_HEADER_KEY_ACCEPT, "Accept");
    EXPECT_EQ(HttpConnectionHeaderConstants::HTTP_HEADER_CONTENT_TYPE_JSON_APPLICATION, "application/json");
    EXPECT_EQ(HttpConnectionHeaderConstants::HTTP_HEADER_CONTENT_TYPE_WWW_FORM_URLENCODED,
              "application/x-www-form-urlencoded");
    EXPECT_EQ(HttpConnectionHeaderConstants::HTTP_HEADER_ACCEPT_TEXT_HTML, "text/html");
}

TEST(NetworkConnectionUtilTest, LocaleNamesBecomeAcceptLanguageValues) {
    // The result is the language plus the region, if there is one. In "zh_Hans_CN" the four-letter
    // script is skipped, which gives "zh-CN"; "zh_Hans" has no region and gives "zh". A language
    // has two or three letters and must be followed by a separator or the end, so "english",
    // "e1_US" and "C" do not match and give the default "en-US".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"en_US", "en-US"},
        {"en", "en"},
        {"zh_Hans_CN", "zh-CN"},
        {"zh-Hant-TW", "zh-TW"},
        {"es_419", "es-419"},
        {"en_US.UTF-8", "en-US"},
        {"en_US_POSIX", "en-US"},
        {"de_DE@euro", "de"},     // "@" ends no region, so the region is ignored text
        {"fil_PH", "fil-PH"},
        {"zh_Hans", "zh"},
        {"sr_Latn", "sr"},
        {"EN_us", "EN-us"},        // letters keep their case
        {"yue_Hant_HK", "yue-HK"},
        {"en-", "en"},             // a lone separator is ignored text
        {"C", "en-US"},
        {"C.UTF-8", "en-US"},
        {"POSIX", "en-US"},
        {"", "en-US"},
        {"english", "en-US"},
        {"e1_US", "en-US"},
        {"en_US\nx", "en-US"},     // the ignored tail stops at a line break
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(NetworkConnectionUtil::GetLocaleString(name), expected);
    }
}

TEST(NetworkConnectionUtilTest, LocaleObjectsAreReadByTheirName) {
    // The standard names the classic locale "C", so it takes the same default as that text.
    EXPECT_EQ(NetworkConnectionUtil::GetLocaleString(std::locale::classic()), "en-US");
}

TEST(NetworkConnectionUtilTest, LongLocaleNamesAreScannedWithoutTrouble) {
    // About a million characters each: first as an ignored tail after a valid name, then as a run
    // of letters too long for a language, which gives the default. Such lengths can exhaust the
    // stack in a backtracking std::regex, which is why the comparison with the pattern keeps to
    // short names.
    EXPECT_EQ(NetworkConnectionUtil::GetLocaleString("en_US." + std::string(1 << 20, 'x')), "en-US");
    EXPECT_EQ(NetworkConnectionUtil::GetLocaleString(std::string(1 << 20, 'a')), "en-US");
}

// The scanner must accept exactly the language of the locale pattern and capture
// what its groups capture; short names are checked against the pattern itself.
TEST(NetworkConnectionUtilTest, ScannerAgreesWithTheLocalePatternOnShortNames) {
    // Group 1 is the language and group 2 the region; the three-letter and four-letter parts are
    // matched but not captured. Since each middle part is optional, the pattern can step back: in
    // "de_DE@euro" the "@" cannot follow a region, so "_DE@euro" becomes the tail and only "de" is
    // captured.
    const std::regex pattern(
        "^([a-zA-Z]{2,3})(?:(?:-|_)[a-zA-Z]{3})?(?:(?:-|_)[a-zA-Z]{4})?(?:(?:-|_)([a-zA-Z]{2}|[0-9]{3}))?"
        "(?:(?:\\.|-|_).*)?$",
        std::regex::ECMAScript);
    const auto expectedFor = [&](const std::string& name) {
        std::smatch match;
        if (!std::regex_search(name, match, pattern) || match[1].str().empty()) {
            return std::string("en-US");
        }
        return match[2].matched ? match[1].str() + "-" + match[2].str() : match[1].str();
    };
    // Few characters, but one or more of each kind that the pattern treats differently, so that
    // random names often come close to matching.
    const std::string alphabet = "abAB19_-.\n@";
    // The fixed seed repeats the same names on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(12345);
    // Length 0 covers the empty name. 14 is just enough for a name with all four parts, such as
    // "ab-abA-abAB-AB": 2 + 4 + 5 + 3.
    std::uniform_int_distribution<size_t> length(0, 14);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    for (int i = 0; i < 20000; ++i) {
        std::string name;
        const size_t n = length(random);
        for (size_t j = 0; j < n; ++j) {
            name += alphabet[pick(random)];
        }
        // ASSERT stops at the first disagreement instead of reporting thousands of names.
        ASSERT_EQ(NetworkConnectionUtil::GetLocaleString(name), expectedFor(name)) << "name: " << name;
    }
}

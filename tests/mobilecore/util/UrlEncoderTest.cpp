#include <gtest/gtest.h>

#include <string>

#include "mobilecore/util/UrlEncoder.h"

namespace QuorvaneRarodezirMobile {
namespace {

TEST(UrlEncoderTest, EncodeByTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"AZaz09-._~", "AZaz09-._~"},
        {"a b", "a%20b"},
        {"*", "%2A"},
        {"+/=&?#%", "%2B%2F%3D%26%3F%23%25"},
        {"|", "%7C"},
        {"\xC3\xA9", "%C3%A9"},  // a two-byte UTF-8 letter: two escapes
        {std::string("a\0b", 3), "a%00b"},
        {"\x7F\xFF", "%7F%FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, UrlEncoder::Encode(c.first));
    }
}

TEST(UrlEncoderTest, DecodeByTable) {
    const std::pair<std::string, std::string> cases[] = {
        {"%41", "A"},       {"%2b", "+"},           {"%2B", "+"},
        {"a+b", "a+b"},    // a plus sign stays a plus sign
        {"abc%", "abc%"},  // cut escapes are copied
        {"abc%4", "abc%4"}, {"%zz", "%zz"},         {"%4g", "%4g"},
        {"x%41", "xA"},  // an escape that ends the text is decoded
        {"%%41", "%A"},     {"%C3%A9", "\xC3\xA9"}, {"%00", std::string(1, '\0')},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, UrlEncoder::Decode(c.first));
    }
}

TEST(UrlEncoderTest, DecodeReversesEncodeForEveryByte) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) {
        all.push_back(static_cast<char>(byte));
    }
    EXPECT_EQ(all, UrlEncoder::Decode(UrlEncoder::Encode(all)));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

#include <gtest/gtest.h>

#include "mobilecore/util/UrlUtil.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Parameters = std::map<std::string, std::string>;

TEST(UrlUtilTest, ExtractQueryParametersByTable) {
    const std::pair<const char*, Parameters> cases[] = {
        {"a=1&b&=2&c=&a=3", {{"a", "3"}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"", {}},
        {"&&", {}},
        {"x=1&y=2", {{"x", "1"}, {"y", "2"}}},
        {"k=%20v", {{"k", "%20v"}}},  // nothing is decoded
        {"&k=v&", {{"k", "v"}}},
        {"=", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(c.second, UrlUtil::ExtractQueryParameters(c.first));
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

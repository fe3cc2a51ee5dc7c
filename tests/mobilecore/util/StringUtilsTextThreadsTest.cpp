#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {
namespace {

// The text helpers share only the case-conversion locale, made on first use:
// many threads using them at once, from the very first call, all get the same
// answers.
TEST(StringUtilsTextThreadsTest, HelpersRunOnManyThreadsAtOnce) {
    constexpr int kThreads = 8;
    std::vector<std::string> lowered(kThreads);
    std::vector<int> all_ok(kThreads, 0);  // not vector<bool>: its bits share bytes
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &lowered, &all_ok] {
            bool ok = true;
            for (int i = 0; i < 200; ++i) {
                lowered[t] = StringUtils::ToLower("Example.COM/\xC3\x84");
                ok = ok && StringUtils::ToUpper("abc") == "ABC";
                ok = ok && StringUtils::Split("a,b,c", ",").size() == 3;
                ok = ok && StringUtils::SplitWithLimit("a1b2c", "[0-9]", 2).size() == 2;
                ok = ok && StringUtils::StringIsUrl("https://example.com/x");
            }
            all_ok[t] = ok;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        EXPECT_TRUE(all_ok[t]);
        EXPECT_EQ(lowered[0], lowered[t]);
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

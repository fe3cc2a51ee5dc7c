#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "analytics/AnalyticsProperties.h"

namespace QuorvaneRarodezirMobile {
namespace {

// The module sets the locale and the identifier on its thread while the hit
// queue's worker reads them for each post: every read gives a whole value that
// was written, and the referrer flag, once seen set, is never seen clear.
TEST(AnalyticsPropertiesThreadsTest, ReadersSeeWholeValuesWhileTheModuleWrites) {
    const auto properties = std::make_shared<AnalyticsProperties>();
    // Long enough that a torn copy could not pass for one of them.
    const std::string locales[] = {std::string(64, 'a') + "-US", std::string(64, 'b') + "-DE"};
    const std::string ids[] = {std::string(33, '1'), std::string(33, '2')};
    properties->SetLocale(locales[0]);
    properties->SetAnalyticsId(ids[0]);
    constexpr int kWrites = 20000;

    std::atomic<bool> writing{true};
    std::thread writer([&] {
        for (int i = 0; i < kWrites; ++i) {
            properties->SetLocale(locales[i % 2]);
            properties->SetAnalyticsId(ids[i % 2]);
            if (i == kWrites / 2) {
                properties->SetReferrerInfoProcessed();
            }
        }
        writing = false;
    });

    int bad_reads = 0;
    int flag_went_back = 0;
    int reads = 0;
    bool flag_seen = false;
    const std::set<std::string> valid = {locales[0], locales[1], ids[0], ids[1]};
    // At least a few reads, and on until the writer is done.
    while (writing || reads < 100) {
        ++reads;
        if (valid.count(properties->GetLocale()) == 0 || valid.count(properties->GetAnalyticsId()) == 0) {
            ++bad_reads;
        }
        const bool flag = properties->IsReferrerInfoProcessed();
        if (flag_seen && !flag) {
            ++flag_went_back;
        }
        flag_seen = flag_seen || flag;
    }
    writer.join();

    EXPECT_EQ(0, bad_reads);
    EXPECT_EQ(0, flag_went_back);
    EXPECT_TRUE(properties->IsReferrerInfoProcessed());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

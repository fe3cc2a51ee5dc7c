/*
 * Has eight threads log through one service at once and then takes the captured text apart line by
 * line. Each line must hold one header and end in the full padding, and each thread and message
 * number must appear once, so torn, lost and repeated lines all show.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/services/logging/NativeLoggingService.h"
#include "platform/services/logging/StderrCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

TEST(NativeLoggingServiceThreadsTest, LinesFromManyThreadsNeverInterleave) {
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    // Long enough that a line written in several pieces would show torn.
    const std::string padding(200, 'x');
    const auto service = CreateNativeLoggingService();
    Testing::StderrCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it; the rest is captured by reference and outlives
        // the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                service->Warning("T" + std::to_string(t), std::to_string(i) + " " + padding);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::istringstream lines(capture.Stop());
    std::set<std::string> seen;
    std::string line;
    while (std::getline(lines, line)) {
        const size_t body = line.find("[QMKIT WARNING <T");
        ASSERT_NE(std::string::npos, body) << line;
        ASSERT_EQ(padding, line.substr(line.size() - padding.size())) << line;
        // What lies between the prefix and the padding names the message, such as "[QMKIT WARNING
        // <T3>]: 17 ".
        const std::string key = line.substr(body, line.size() - padding.size() - body);
        EXPECT_TRUE(seen.insert(key).second) << "repeated: " << key;
    }
    // 8 * 300 = 2400 different keys, so no line was lost.
    EXPECT_EQ(static_cast<size_t>(kThreads * kLines), seen.size());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

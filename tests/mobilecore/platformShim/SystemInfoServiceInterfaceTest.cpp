/*
 * Tests the process-wide slot that holds the current system information service, first from one
 * thread, then with errors being raised while the slot changes. The second case matters because an
 * SdkError takes its stack trace from that service. The tests share the slot, so each leaves it
 * null.
 */
#include "mobilecore/platformShim/SystemInfoServiceInterface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "mobilecore/util/SdkError.h"
#include "support/FakeSystemInfoService.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

TEST(SystemInfoServiceInterfaceTest, CurrentServiceIsSetReplacedAndRemoved) {
    EXPECT_EQ(nullptr, SystemInfoServiceInterface::GetCurrentService());
    auto first = std::make_shared<Testing::FakeSystemInfoService>();
    auto second = std::make_shared<Testing::FakeSystemInfoService>();
    SystemInfoServiceInterface::SetCurrentService(first);
    EXPECT_EQ(first, SystemInfoServiceInterface::GetCurrentService());

    // A reader's copy keeps a replaced service alive.
    std::weak_ptr<Testing::FakeSystemInfoService> watch = first;
    auto held = SystemInfoServiceInterface::GetCurrentService();
    SystemInfoServiceInterface::SetCurrentService(second);
    // From here held is the only owner left, so the watch expires as soon as held is reset too.
    first.reset();
    EXPECT_FALSE(watch.expired());
    held.reset();
    EXPECT_TRUE(watch.expired()) << "the previous instance is released";
    EXPECT_EQ(second, SystemInfoServiceInterface::GetCurrentService());

    SystemInfoServiceInterface::SetCurrentService(nullptr);
    EXPECT_EQ(nullptr, SystemInfoServiceInterface::GetCurrentService());
}

TEST(SystemInfoServiceInterfaceThreadsTest, ErrorsRaisedWhileTheServiceChanges) {
    auto service = std::make_shared<Testing::FakeSystemInfoService>();
    service->SetStackTrace("\n#0 frame");
    std::atomic<bool> stop{false};
    std::vector<std::thread> raisers;
    std::atomic<int> raised{0};
    for (int t = 0; t < 4; ++t) {
        raisers.emplace_back([&] {
            while (!stop.load()) {
                try {
                    QRM_THROW("general.unexpected", "x");
                } catch (const SdkError& e) {
                    const std::string& trace = e.GetDebugInfo().GetStackTrace();
                    EXPECT_TRUE(trace.empty() || trace == "\n#0 frame");
                    ++raised;
                }
            }
        });
    }
    for (int i = 0; i < 500; ++i) {
        // Alternates between the service and null; the last turn, i = 499, is odd and leaves null.
        // A raiser may meet either, so an empty trace is accepted as well as the frame.
        SystemInfoServiceInterface::SetCurrentService(i % 2 ? nullptr : service);
    }
    // Waiting for more than 100 errors proves that the raisers ran. They use this test's locals by
    // reference, so they are joined before it returns.
    EXPECT_TRUE(Testing::WaitFor([&] { return raised.load() > 100; }));
    stop = true;
    for (auto& raiser : raisers) {
        raiser.join();
    }
    SystemInfoServiceInterface::SetCurrentService(nullptr);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

/*
 * Puts the process-wide bridge and one extension's API under use from several threads at once. The
 * first test lets two threads ask for the core together, the second resets the bridge under four
 * tracking threads, and the third unregisters an extension while a writer publishes its shared
 * state. Atomics carry progress and stop flags between threads; the plain objects that the started
 * threads write are read after join.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/core/Core.h"
#include "platform/api/KitTestBed.h"
#include "platform/api/MobileRarodezirCoreBridge.h"
#include "platform/os/PreferencesDomain.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::KitTestBed;

TEST(MobileRarodezirCoreBridgeThreadsTest, TwoFirstCallersGetOneBridgeAndOneMigration) {
    KitTestBed bed;
    // Stored before a core exists, so the first GetCore finds an old key to migrate. The test ends
    // by checking that the key is gone.
    PreferencesDomain::Standard()->Set("WRDK1", PlatformValue::Date(1500000000));

    std::atomic<bool> go{false};
    std::shared_ptr<Core> cores[2];
    std::vector<std::thread> callers;
    for (auto& core : cores) {
        callers.emplace_back([&go, &core] {
            // Both threads spin here until go is set, so that neither gets a head start from being
            // created first.
            while (!go) {
                std::this_thread::yield();
            }
            core = MobileRarodezirCoreBridge::GetCore();
        });
    }
    go = true;
    for (auto& caller : callers) {
        caller.join();
    }

    ASSERT_NE(cores[0], nullptr);
    EXPECT_EQ(cores[0], cores[1]);
    EXPECT_EQ(bed.Builds(), 1);
    int migrations = 0;
    for (const auto& line : bed.Logs().Lines()) {
        migrations += line.message == "Full migrating of NSUserDefaults successful." ? 1 : 0;
    }
    EXPECT_EQ(migrations, 1);
    EXPECT_FALSE(PreferencesDomain::Standard()->Contains("WRDK1"));
}

// Callers keep tracking while another thread resets the bridge again and
// again: no call fails, hangs or reaches a freed core, and every reset ends.
TEST(MobileRarodezirCoreBridgeThreadsTest, CallersTrackWhileOneThreadResets) {
    KitTestBed bed;
    std::atomic<bool> stop{false};
    std::atomic<int> tracked{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        // The loop variable i is captured by value because it changes, and then ends, while the
        // thread still runs.
        callers.emplace_back([&stop, &tracked, i] {
            while (!stop) {
                VKTCore::TrackAction("action " + std::to_string(i), PlatformValue());
                VKTCore::GetPrivacyStatus([](VKTMobilePrivacyStatus) {});
                ++tracked;
            }
        });
    }
    int resets = 0;
    for (int round = 0; round < 5; ++round) {
        const int before = tracked.load();
        // Each round resets after the callers have finished 20 more passes, for example from 35 to
        // at least 55, so the new bridge is in use before it is dropped.
        ASSERT_TRUE(Testing::WaitFor([&] { return tracked.load() >= before + 20; }));
        resets += MobileRarodezirCoreBridge::ResetInstance() ? 1 : 0;
    }
    stop = true;
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(resets, 5);
    // Each of the five successful resets had an instance to drop, so at least five were built. The
    // callers may build one more after the last reset.
    EXPECT_GE(bed.Builds(), 5);
}

TEST(MobileRarodezirCoreBridgeThreadsTest, UnregisterRacesSharedStateWrites) {
    KitTestBed bed;
    std::shared_ptr<VKTExtension> made;
    ASSERT_TRUE(VKTCore::RegisterExtension(
        [&] {
            made = std::make_shared<Testing::RecordingExtension>("test.racer",
                                                                 std::make_shared<Testing::Inbox>());
            return made;
        },
        nullptr));
    // Registration can return before the extension has been handed its API, so the test waits
    // before it copies the pointer.
    ASSERT_TRUE(Testing::WaitFor([&] { return made->Api() != nullptr; }));
    const std::shared_ptr<VKTExtensionApi> api = made->Api();

    std::atomic<int> succeeded{0};
    std::vector<bool> results;
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            const bool ok = api->SetSharedEventState(
                PlatformValue::Dictionary(
                    {{PlatformValue::Text("i"), PlatformValue::Text(std::to_string(i))}}),
                nullptr, nullptr);
            results.push_back(ok);
            succeeded += ok ? 1 : 0;
        }
    });
    // One write must succeed first; otherwise the unregistering could come before the writer had
    // begun, and there would be no change to observe.
    ASSERT_TRUE(Testing::WaitFor([&] { return succeeded.load() > 0; }));
    api->UnregisterExtension();
    writer.join();

    // Once spent, always spent.
    bool spent = false;
    for (bool ok : results) {
        // For the results true, true, false, false, spent turns true at the third. A true after
        // that would fail here.
        EXPECT_FALSE(spent && ok);
        spent = spent || !ok;
    }
    PlatformError error;
    EXPECT_FALSE(api->SetSharedEventState(PlatformValue::Dictionary(), nullptr, &error));
    EXPECT_EQ(error.code, 0);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

/*
 * Checks the helpers that other tests lean on: the temporary directory's lifetime, and both ways
 * of waiting, by polling and by signal, when the condition holds and when it never does.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/TempDir.h"
#include "support/WaitFor.h"

using namespace QuorvaneRarodezirMobile::Testing;

TEST(TempDirTest, IsCreatedEmptyAndRemovedWithItsContents) {
    std::string path;
    {
        TempDir dir;
        path = dir.Path();
        ASSERT_TRUE(std::filesystem::is_directory(path));
        EXPECT_TRUE(std::filesystem::is_empty(path));
        std::filesystem::create_directories(dir.File("a/b"));
        std::ofstream(dir.File("a/b/c.txt")) << "x";
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(WaitForThreadsTest, SeesAConditionSetOnAnotherThreadAndTimesOutOnOneThatNeverHolds) {
    std::atomic<bool> done{false};
    Signal signal;
    std::thread worker([&] {
        done = true;
        signal.Notify();
    });
    EXPECT_TRUE(WaitFor([&] { return done.load(); }));
    // Passes even if Notify ran before this call, because Signal keeps a count.
    EXPECT_TRUE(signal.WaitFor(1));
    worker.join();
    EXPECT_FALSE(WaitFor([] { return false; }, std::chrono::milliseconds(20)));
    // Only one Notify was made, so waiting for two must time out.
    EXPECT_FALSE(signal.WaitFor(2, std::chrono::milliseconds(20)));
}

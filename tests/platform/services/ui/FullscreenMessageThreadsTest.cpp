/*
 * Lets eight threads call Show at the same moment and checks that a single message gets through.
 * Twenty rounds raise the chance of hitting a bad interleaving, and each round must leave the
 * displayed flag clear for the next. Drawing waits for Pump on the test thread after all threads
 * have been joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/services/ui/UiTestSupport.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::RecordingFullscreenListener;

class FullscreenMessageThreadsTest : public Testing::UiTest {};

// Eight threads show eight messages at once: exactly one wins the flag, is
// told OnShow and is drawn; the others are refused.
TEST_F(FullscreenMessageThreadsTest, OneOfEightShowsAtOnce) {
    constexpr int kThreads = 8;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::vector<std::shared_ptr<RecordingFullscreenListener>> listeners;
        std::vector<std::shared_ptr<FullScreenMessageUiInterface>> messages;
        for (int i = 0; i < kThreads; ++i) {
            listeners.push_back(std::make_shared<RecordingFullscreenListener>());
            messages.push_back(service_->CreateFullscreenMessage("<p>" + std::to_string(i) + "</p>", listeners[i]));
        }
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            // The index is copied because the loop goes on changing i; everything else outlives
            // the threads, which are joined below. Spinning until all eight are ready makes the
            // Show calls overlap.
            threads.emplace_back([&, i] {
                ++ready;
                while (ready.load() < kThreads) {
                    std::this_thread::yield();
                }
                messages[i]->Show();
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        Pump();

        int shown = 0;
        for (const auto& listener : listeners) {
            // Nothing is removed yet, so a listener can have heard at most its OnShow. A sum of 1
            // means one winner and seven silent refusals.
            shown += static_cast<int>(listener->record.Calls().size());
        }
        EXPECT_EQ(1, shown);
        EXPECT_EQ(1u, presenter_->GetWebViews().size());
        EXPECT_TRUE(service_->IsMessageDisplayed());
        // Removes the losers too, as the test doesn't know which message won.
        for (const auto& message : messages) {
            message->Remove();
        }
        Pump();
        EXPECT_FALSE(service_->IsMessageDisplayed());
        EXPECT_TRUE(presenter_->GetWebViews().empty());
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

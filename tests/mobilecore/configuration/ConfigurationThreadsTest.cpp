#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/configuration/ConfigurationHarness.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::WaitFor;

constexpr int kThreads = 4;
constexpr int kRequestsPerThread = 24;

// Configure, update and get-data requests from several threads at once, first
// with the hub running to the end, then with a dispose racing them.
class ConfigurationThreadsTest : public Testing::ConfigurationHarness {
protected:
    void SetUp() override {
        ConfigurationHarness::SetUp();
        for (int thread = 0; thread < kThreads; ++thread) {
            remote_files_->Serve(Url("app" + std::to_string(thread)), R"({"served": "yes"})");
        }
    }

    // Each thread sends its share of requests, in turn a configure, an update
    // and a get-data; every get-data answer is counted under its index.
    void SendFromThreads(std::vector<std::atomic<int>>& answers, std::vector<std::shared_ptr<Event>>& changes,
                         const std::function<void()>& while_sending) {
        std::vector<std::vector<std::shared_ptr<Event>>> per_thread(kThreads);
        std::vector<std::thread> threads;
        for (int thread = 0; thread < kThreads; ++thread) {
            threads.emplace_back([&, thread] {
                for (int i = 0; i < kRequestsPerThread; ++i) {
                    const int index = thread * kRequestsPerThread + i;
                    std::shared_ptr<Event> event;
                    switch (i % 3) {
                        case 0:
                            event = ConfigureRequest("app" + std::to_string(thread));
                            per_thread[thread].push_back(event);
                            break;
                        case 1:
                            event = UpdateRequest({{"key" + std::to_string(thread), std::to_string(i)}});
                            per_thread[thread].push_back(event);
                            break;
                        default: {
                            auto data = std::make_shared<EventData>();
                            data->PutBoolean("config.getData", true);
                            event = Request("PrivacyStatusRequest", data);
                            hub_->RegisterOneTimeListener(event->GetResponsePairID(),
                                                          [&answers, index](const std::shared_ptr<Event>&) {
                                                              ++answers[index];
                                                          });
                        }
                    }
                    hub_->Dispatch(event);
                }
            });
        }
        while_sending();
        for (auto& thread : threads) {
            thread.join();
        }
        for (const auto& events : per_thread) {
            changes.insert(changes.end(), events.begin(), events.end());
        }
    }

    static int GetDataCount() { return kThreads * (kRequestsPerThread / 3); }
};

TEST_F(ConfigurationThreadsTest, EveryVersionSettlesOnceAndEveryAnswerComesOnce) {
    std::vector<std::atomic<int>> answers(kThreads * kRequestsPerThread);
    std::vector<std::shared_ptr<Event>> changes;
    SendFromThreads(answers, changes, [] {});

    // Every configure and update request was heard and settled exactly once.
    ASSERT_TRUE(WaitFor([&] {
        for (const auto& change : changes) {
            if (!Heard(change)) {
                return false;
            }
        }
        return true;
    }));
    for (const auto& change : changes) {
        Settled(change->GetEventNumber());
    }
    int answered = 0;
    ASSERT_TRUE(WaitFor([&] {
        answered = 0;
        for (const auto& count : answers) {
            answered += count.load();
        }
        return answered == GetDataCount();
    }));
    GetData();  // anything still in flight has arrived
    for (const auto& change : changes) {
        EXPECT_EQ(SettleCount(change->GetEventNumber()), 1) << change->GetName();
    }
    for (const auto& count : answers) {
        EXPECT_LE(count.load(), 1);
    }
}

TEST_F(ConfigurationThreadsTest, DisposeRacingTheRequestsEndsInTimeAndAnswersNothingTwice) {
    std::vector<std::atomic<int>> answers(kThreads * kRequestsPerThread);
    std::vector<std::shared_ptr<Event>> changes;
    bool disposed = false;
    SendFromThreads(answers, changes, [&] { disposed = hub_->Dispose(std::chrono::milliseconds(5000)); });
    EXPECT_TRUE(disposed);
    hub_.reset();
    for (const auto& change : changes) {
        EXPECT_LE(SettleCount(change->GetEventNumber()), 1) << change->GetName();
    }
    for (const auto& count : answers) {
        EXPECT_LE(count.load(), 1);
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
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

// A get-data request (the privacy status) heard before the configure event
// the module sent itself for the manifest's identifier waits for that event.
// When the hub is disposed while the event's download hangs on a host that
// never answers, each such request is answered once, at once, with the
// configuration in force: whether it waited when the disposal began, or was
// heard afterwards (it then waits for nothing).
TEST_F(ConfigurationThreadsTest, GetDataWaitingForTheModulesOwnConfigureEventIsAnsweredOnceAtDispose) {
    const struct {
        const char* name;
        bool heard_before_the_disposal;
        const char* overrides;
        std::map<std::string, std::string> answered;
    } cases[] = {
        {"waiting when the disposal begins", true, R"({"global.privacy": "optedout"})",
         {{"global.privacy", "optedout"}}},
        // Nothing is in force, so the configure event still downloads.
        {"heard once the disposal began", false, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DisposeHub();
        Store()->Remove("config.appID");
        Store()->SetString("config.overridden.map", c.overrides);
        system_info_->SetManifestAppId("man1");
        system_info_->HoldManifestReads();
        remote_files_->HoldDownloads();
        MakeHub();
        Boot();
        // The boot task waits reading the manifest, before it sends the
        // configure event: the requests are heard first.
        ASSERT_TRUE(WaitFor([&] { return system_info_->ManifestReadWaiting(); }));
        struct Answers {
            std::mutex mutex;
            std::vector<std::shared_ptr<const EventData>> data;  // guarded by mutex
        };
        std::vector<std::shared_ptr<Answers>> answers;
        for (int i = 0; i < 2; ++i) {
            auto data = std::make_shared<EventData>();
            data->PutBoolean("config.getData", true);
            const auto request = Request("PrivacyStatusRequest", data);
            const auto answer = std::make_shared<Answers>();
            hub_->RegisterOneTimeListener(request->GetResponsePairID(),
                                          [answer](const std::shared_ptr<Event>& response) {
                                              std::lock_guard<std::mutex> lock(answer->mutex);
                                              answer->data.push_back(response->GetData());
                                          });
            answers.push_back(answer);
            Send(request);
        }
        const auto answered_times = [&answers](size_t request) {
            std::lock_guard<std::mutex> lock(answers[request]->mutex);
            return answers[request]->data.size();
        };
        std::atomic<bool> disposed{false};
        std::thread disposal;
        const auto dispose = [&] {
            disposal = std::thread([&] { disposed = hub_->Dispose(std::chrono::seconds(10)); });
        };
        if (c.heard_before_the_disposal) {
            system_info_->ReleaseManifestReads();
            // The configure event's download hangs, the requests wait behind it.
            ASSERT_TRUE(WaitFor([&] { return remote_files_->DownloadWaiting(); }));
            dispose();
        } else {
            dispose();
            ASSERT_TRUE(WaitFor([&] { return hub_->IsDisposing(); }));
            system_info_->ReleaseManifestReads();
        }
        // Answered while the download still hangs.
        EXPECT_TRUE(WaitFor([&] { return answered_times(0) >= 1 && answered_times(1) >= 1; }));
        remote_files_->ReleaseDownloads();
        disposal.join();
        EXPECT_TRUE(disposed.load());
        for (size_t request = 0; request < answers.size(); ++request) {
            ASSERT_EQ(answered_times(request), 1u) << "request " << request;
            EXPECT_EQ(TextsOf(answers[request]->data[0]), c.answered);
        }
        EXPECT_EQ(remote_files_->Requested().back(), Url("man1"));
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

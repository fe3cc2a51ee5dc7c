#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/os/PlatformSettings.h"
#include "platform/services/filesystem/NativeFileSystemService.h"
#include "platform/services/network/NativeNetworkService.h"
#include "platform/services/network/NativeRemoteFileManagerService.h"
#include "support/FakeSystemInfoService.h"
#include "support/ServedFolder.h"
#include "support/TestHttpsServer.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

// The service goes, then the server stops, then the folder is removed
// (ServedFolder).
class NativeRemoteFileManagerServiceThreadsTest : public ::testing::Test, public Testing::ServedFolder {
protected:
    void SetUp() override {
        Server().Start();
        PlatformSettings::SetExtraCaFile(Server().CaFile());
        system_info_->SetCacheDir(Dir().Path());
        service_ = CreateNativeRemoteFileManagerService(CreateNativeNetworkService(system_info_),
                                                        CreateNativeFileSystemService(), system_info_);
        ASSERT_NE(nullptr, service_);
    }

    std::shared_ptr<Testing::FakeSystemInfoService> system_info_ = std::make_shared<Testing::FakeSystemInfoService>();
    std::shared_ptr<RemoteFileManagerServiceInterface> service_;
};

TEST_F(NativeRemoteFileManagerServiceThreadsTest, EachCallbackRunsOnceOnTheWorker) {
    constexpr int kThreads = 6;
    constexpr int kPerThread = 8;
    for (int i = 0; i < 4; ++i) {
        Server().SetReply(
            "/file" + std::to_string(i),
            {200, {{"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}}, "body" + std::to_string(i)});
    }
    std::mutex mutex;
    std::map<int, int> calls;               // guarded by mutex
    std::set<std::thread::id> threads;      // guarded by mutex
    std::set<std::thread::id> callers;      // guarded by mutex
    std::atomic<int> failures{0};
    Testing::Signal done;
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([&, t] {
            {
                std::lock_guard<std::mutex> lock(mutex);
                callers.insert(std::this_thread::get_id());
            }
            for (int k = 0; k < kPerThread; ++k) {
                const int id = t * kPerThread + k;
                const int file = id % 4;
                service_->GetFileAsync("async", Server().Url("/file" + std::to_string(file)),
                                       [&, id, file](Expected<std::shared_ptr<RemoteFileInterface>> result) {
                                           if (!result.HasValue() || result.Value()->ReadJsonStringFromFile() !=
                                                                         "body" + std::to_string(file)) {
                                               ++failures;
                                           }
                                           {
                                               std::lock_guard<std::mutex> lock(mutex);
                                               ++calls[id];
                                               threads.insert(std::this_thread::get_id());
                                           }
                                           done.Notify();
                                       });
            }
        });
    }
    for (auto& worker : workers) {
        worker.join();
    }
    ASSERT_TRUE(done.WaitFor(kThreads * kPerThread, std::chrono::milliseconds(60000)));
    EXPECT_TRUE(service_->Dispose(std::chrono::milliseconds(5000)));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(0, failures.load());
    ASSERT_EQ(static_cast<size_t>(kThreads * kPerThread), calls.size());
    for (const auto& entry : calls) {
        EXPECT_EQ(1, entry.second) << "request " << entry.first;
    }
    // One worker ran them all, none of the callers.
    ASSERT_EQ(1u, threads.size());
    EXPECT_EQ(0u, callers.count(*threads.begin()));
    EXPECT_EQ(done.Count(), kThreads * kPerThread);
}

TEST_F(NativeRemoteFileManagerServiceThreadsTest, AfterDisposeRequestsAreDropped) {
    Server().SetReply("/late", {200, {}, "late"});
    ASSERT_TRUE(service_->Dispose(std::chrono::milliseconds(5000)));
    std::atomic<int> callbacks{0};
    service_->GetFileAsync("async", Server().Url("/late"),
                           [&](Expected<std::shared_ptr<RemoteFileInterface>>) { ++callbacks; });
    // A request queued after Dispose is refused at once; the blocking call on
    // this thread still works and shows the dropped one never went out.
    auto result = service_->GetFileSync("async", Server().Url("/late"));
    ASSERT_TRUE(result.HasValue());
    EXPECT_EQ(1u, Server().RequestCount());
    EXPECT_EQ(0, callbacks.load());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

/*
 * Exercises the remote file service across threads, against a local HTTPS test server and a cache
 * in a temporary folder. Each test gets a fresh service from SetUp, scripts the server's reply for
 * a path, requests the matching URL and then compares callbacks, request counts, cached names or
 * log lines. The asynchronous test has callers on several threads, so its counters sit behind a
 * mutex or are atomic, and they are read once the expected signals have arrived and Dispose has
 * returned. The cancellation test first fills the cache, then interrupts a second download of the
 * same URL.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "mobilecore/util/Cancellation.h"
#include "platform/os/PlatformSettings.h"
#include "platform/services/filesystem/NativeFileSystemService.h"
#include "platform/services/network/NativeNetworkService.h"
#include "platform/services/network/NativeRemoteFileManagerService.h"
#include "support/FakeSystemInfoService.h"
#include "support/ScopedLogCapture.h"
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

    // Members of this class are destroyed before its ServedFolder base, in reverse order of
    // declaration; that gives the order named above.
    std::shared_ptr<Testing::FakeSystemInfoService> system_info_ = std::make_shared<Testing::FakeSystemInfoService>();
    std::shared_ptr<RemoteFileManagerServiceInterface> service_;
};

TEST_F(NativeRemoteFileManagerServiceThreadsTest, EachCallbackRunsOnceOnTheWorker) {
    constexpr int kThreads = 6;
    constexpr int kPerThread = 8;
    // The 48 requests share these four paths, 12 each, and each body names its path, so a result
    // handed to the wrong callback shows up as a failure.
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
                // Unique over all threads: t = 2 and k = 3 give 19, which asks for /file3.
                const int id = t * kPerThread + k;
                const int file = id % 4;
                // The callback can run after this loop iteration is over, so id and file are
                // captured by value. The rest is captured by reference and lives until the test
                // body ends, after the wait and Dispose.
                service_->GetFileAsync("async", Server().Url("/file" + std::to_string(file)),
                                       [&, id, file](Expected<std::shared_ptr<RemoteFileInterface>> result) {
                                           // HasValue is tested first, so Value is not touched on
                                           // an error result.
                                           if (!result.HasValue() || result.Value()->ReadJsonStringFromFile() !=
                                                                         "body" + std::to_string(file)) {
                                               ++failures;
                                           }
                                           {
                                               std::lock_guard<std::mutex> lock(mutex);
                                               ++calls[id];
                                               threads.insert(std::this_thread::get_id());
                                           }
                                           // Signalled last, after the map and set are updated:
                                           // once 48 signals are counted, all 48 callbacks have
                                           // recorded themselves.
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
    // 48 distinct ids with a count of 1 each rule out both a lost callback and a repeated one.
    ASSERT_EQ(static_cast<size_t>(kThreads * kPerThread), calls.size());
    for (const auto& entry : calls) {
        EXPECT_EQ(1, entry.second) << "request " << entry.first;
    }
    // One worker ran them all, none of the callers.
    ASSERT_EQ(1u, threads.size());
    EXPECT_EQ(0u, callers.count(*threads.begin()));
    // Read again after Dispose, so a surplus callback that arrived after the wait was satisfied
    // would still be noticed.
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
    // The one request is the blocking call's; a dropped request that had gone out would make it
    // two.
    EXPECT_EQ(1u, Server().RequestCount());
    EXPECT_EQ(0, callbacks.load());
}

// The names in a cache folder, sorted.
std::vector<std::string> CachedNamesIn(const std::string& folder) {
    std::vector<std::string> names;
    // With an error code the iterator does not throw: a folder that is missing or can't be read
    // gives an empty list.
    std::error_code error;
    namespace fs = std::filesystem;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified, so two listings can be compared only once sorted.
    std::sort(names.begin(), names.end());
    return names;
}

// A download that its cancellation ends, from another thread while the server
// keeps it waiting, returns at once as one without an answer, logs no
// warning, and leaves the copy cached before as it was.
TEST_F(NativeRemoteFileManagerServiceThreadsTest, ACancelledDownloadEndsAtOnceAndLeavesTheCachedCopy) {
    Testing::ScopedLogCapture log(LoggingMode::DEBUG_LOG);
    using Testing::TestHttpsServer;
    const struct {
        const char* name;
        TestHttpsServer::Reply reply;
        bool cancel_first;
    } cases[] = {
        {"a server that never answers", TestHttpsServer::NeverAnswered(), false},
        {"a server that sends a byte a second", TestHttpsServer::OneByteASecond(1000), false},
        {"cancelled before it starts", TestHttpsServer::NeverAnswered(), true},
    };
    // Gives each case its own URL, and so its own cached copy. The copies of earlier cases stay in
    // the folder and are part of the listing taken before the next download.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = "/bundle" + std::to_string(index++);
        const std::string url = Server().Url(path);
        // The first download succeeds and puts "old" in the cache; the reply is then swapped for
        // the one that stalls.
        Server().SetReply(path, {200, {{"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}}, "old"});
        ASSERT_TRUE(service_->GetFileSync("rules", url).HasValue());
        const std::string folder = Dir().File("qlxdownloadcache/rules");
        const auto before = CachedNamesIn(folder);

        Server().SetReply(path, c.reply);
        // Taken before the download starts, so that one request more can only be the download's
        // own.
        const size_t requests = Server().RequestCount();
        auto cancellation = std::make_shared<Cancellation>();
        if (c.cancel_first) {
            cancellation->Cancel();
        }
        // std::launch::async forces a separate thread; a deferred task would not start until get.
        // If an assertion below leaves the test early, the future's destructor waits for the task,
        // so the locals it refers to outlive it.
        auto download = std::async(std::launch::async, [&] {
            const auto result = service_->GetFileSyncCancellable("rules", url, cancellation);
            return result.HasError() ? result.Error().GetMessage() : std::string("a file");
        });
        if (!c.cancel_first) {
            // Waiting until the server has seen the request makes the cancellation hit a transfer
            // under way, not one still to start.
            ASSERT_TRUE(Server().WaitForRequests(requests + 1));
            cancellation->Cancel();
        }
        // The transfer's own time-out is 30 s; a cancelled one ends well before.
        ASSERT_EQ(std::future_status::ready, download.wait_for(std::chrono::seconds(10)));
        // A download that had succeeded would give "a file" here instead.
        EXPECT_EQ("Invalid connection interface", download.get());
        // Names carry the validators, so an equal listing means no copy was added, renamed or
        // removed. The content is checked separately below, as a file can be overwritten under the
        // same name.
        EXPECT_EQ(before, CachedNamesIn(folder));
        auto cached = service_->GetFileFromCache("rules", url, true);
        ASSERT_TRUE(cached.HasValue());
        EXPECT_EQ("old", cached.Value()->ReadJsonStringFromFile());
    }
    // Checked after the loop, over the lines of all cases together.
    for (const auto& line : log.Lines()) {
        EXPECT_NE("warning", line.level) << line.message;
    }
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

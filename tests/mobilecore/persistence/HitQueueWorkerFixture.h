// The shared set-up of the tests that run a hit queue's worker: a queue of
// TestHit over the real SQLite service in a temporary folder, whose processor
// is the test's function, and what that processor saw, in order. The
// processors run on the worker thread until TearDown disposes the queue, so
// they capture only the fixture, never a test's local variables.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mobilecore/persistence/HitQueue.h"
#include "mobilecore/persistence/HitQueueBase.h"
#include "mobilecore/persistence/HitTestSupport.h"
#include "support/ScopedLogCapture.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

using WorkerTestHitQueue = HitQueue<TestHit, TestHitSchema, FunctionHitProcessor>;

// What the processor saw, in order, from the worker thread.
class SeenHits {
public:
    void Add(const std::shared_ptr<TestHit>& hit) {
        std::lock_guard<std::mutex> lock(mutex_);
        bodies_.push_back(hit ? hit->body : "<null>");
        times_.push_back(std::chrono::steady_clock::now());
        signal_.Notify();
    }
    std::vector<std::string> Bodies() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return bodies_;
    }
    std::chrono::steady_clock::time_point Time(size_t i) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return times_.at(i);
    }
    bool WaitFor(int count, std::chrono::milliseconds deadline = kDefaultDeadline) {
        return signal_.WaitFor(count, deadline);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> bodies_;                           // guarded by mutex_
    std::vector<std::chrono::steady_clock::time_point> times_;  // guarded by mutex_
    Signal signal_;
};

class HitQueueWorkerFixture : public ::testing::Test {
protected:
    void TearDown() override {
        if (queue_) {
            EXPECT_TRUE(queue_->Dispose(std::chrono::milliseconds(5000)));
        }
    }

    std::shared_ptr<WorkerTestHitQueue> MakeQueue(FunctionHitProcessor::Function process) {
        queue_ = std::make_shared<WorkerTestHitQueue>(services_, std::make_shared<TestHitSchema>(),
                                                      std::make_shared<FunctionHitProcessor>(std::move(process)));
        return queue_;
    }

    // True once no worker task holds the queue any more, that is the worker has ended.
    bool WorkerEnded(std::chrono::milliseconds deadline = kDefaultDeadline) {
        return Testing::WaitFor([this] { return queue_.use_count() == 1; }, deadline);
    }

    void QueueBodies(int count, const std::string& prefix = "hit ") {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(queue_->Queue(MakeHit(prefix + std::to_string(i))));
        }
    }

    static std::vector<std::string> Bodies(int count, const std::string& prefix = "hit ") {
        std::vector<std::string> bodies;
        for (int i = 0; i < count; ++i) {
            bodies.push_back(prefix + std::to_string(i));
        }
        return bodies;
    }

    Testing::ScopedLogCapture log_;
    TempDir dir_;
    std::shared_ptr<TestSystemInfoService> system_info_ = std::make_shared<TestSystemInfoService>(dir_.Path());
    std::shared_ptr<FakePlatformServices> services_ =
        HitTestPlatformServices(system_info_, CreateNativeDatabaseService(system_info_));
    std::shared_ptr<WorkerTestHitQueue> queue_;
    SeenHits seen_;
    Signal release_;
    // The queue's size as the processor saw it, one per hit; only the worker touches it.
    std::vector<int32_t> sizes_seen_;
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

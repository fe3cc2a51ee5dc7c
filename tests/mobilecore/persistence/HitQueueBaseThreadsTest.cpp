#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "mobilecore/persistence/HitQueueBase.h"
#include "mobilecore/persistence/HitQueueWorkerFixture.h"
#include "support/FakeDatabaseService.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using namespace Testing;
using std::chrono::milliseconds;

// The real database, except that the next read of rows first runs a hook the
// test set, on the reading thread and under the queue's database lock: what
// another thread could do just before the read.
class HookedDatabase : public FakeDatabase {
public:
    using Hook = std::function<void(DatabaseInterface& real)>;
    using FakeDatabase::FakeDatabase;

    void HookNextQuery(Hook hook) {
        std::lock_guard<std::mutex> lock(mutex_);
        hook_ = std::move(hook);
    }

    std::shared_ptr<QueryResultInterface> RunQuery(const std::shared_ptr<Query>& query) override {
        Hook hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            hook.swap(hook_);
        }
        if (hook) {
            hook(*target_);
        }
        return FakeDatabase::RunQuery(query);
    }

private:
    std::mutex mutex_;
    Hook hook_;  // guarded by mutex_
};

class HookedDatabaseService : public FakeDatabaseService {
public:
    using FakeDatabaseService::FakeDatabaseService;

    std::shared_ptr<DatabaseInterface> OpenDatabase(const std::string& name) override {
        database = std::make_shared<HookedDatabase>(FakeDatabaseService::OpenDatabase(name));
        return database;
    }

    std::shared_ptr<HookedDatabase> database;
};

class HitQueueBaseThreadsTest : public HitQueueWorkerFixture {};

TEST_F(HitQueueBaseThreadsTest, DrainsHitsOldestFirstThenStops) {
    MakeQueue([this](const std::shared_ptr<TestHit>& hit) {
        seen_.Add(hit);
        return HitProcessorBase::HIT_DONE;
    });
    QueueBodies(100);
    queue_->BringOnline();
    ASSERT_TRUE(seen_.WaitFor(100));
    ASSERT_TRUE(WorkerEnded());
    EXPECT_EQ(Bodies(100), seen_.Bodies());
    EXPECT_EQ(0, queue_->GetSize());
}

// A read-only file: the hits go out, their rows cannot be deleted. Only the delete is
// tried again after each pause; the hits are not sent again and again, and once the
// file is writable the rows go and the next hit is sent.
TEST_F(HitQueueBaseThreadsTest, AHitWhoseRowCannotBeDeletedIsNotSentAgain) {
    ServiceConnection connection;
    MakeQueue([this](const std::shared_ptr<TestHit>& hit) {
        seen_.Add(hit);
        return HitProcessorBase::HIT_DONE;
    });
    connection.Capture();
    queue_->SetRetryPause(milliseconds(5));
    QueueBodies(2);
    connection.Run("PRAGMA query_only = 1");
    queue_->BringOnline();
    ASSERT_TRUE(seen_.WaitFor(2));
    const auto refusedDeletes = [this] {
        int count = 0;
        for (const auto& line : log_.Lines()) {
            count += line.tag == "HitDatabase" &&
                     line.message.find("attempt to write a readonly database") != std::string::npos;
        }
        return count;
    };
    ASSERT_TRUE(Testing::WaitFor([&] { return refusedDeletes() >= 4; }));
    EXPECT_EQ(Bodies(2), seen_.Bodies());
    EXPECT_EQ(2, queue_->GetSize());
    EXPECT_FALSE(log_.Service().Contains("Database in unrecoverable state, resetting."));

    connection.Run("PRAGMA query_only = 0");
    ASSERT_TRUE(Testing::WaitFor([this] { return queue_->GetSize() == 0; }));
    ASSERT_TRUE(queue_->Queue(MakeHit("hit 2")));
    queue_->BringOnline();
    ASSERT_TRUE(seen_.WaitFor(3));
    ASSERT_TRUE(WorkerEnded());
    EXPECT_EQ(Bodies(3), seen_.Bodies());
}

// The rows of sent hits are deleted together, never before their hit was sent and never
// more than MAX_UNDELETED_SENT_HITS of them late; a worker that stops deletes them first.
TEST_F(HitQueueBaseThreadsTest, SentRowsAreDeletedTogetherAndBeforeTheWorkerEnds) {
    constexpr int kHits = 100;
    constexpr int kSuspendAt = 70;
    MakeQueue([this](const std::shared_ptr<TestHit>& hit) {
        sizes_seen_.push_back(queue_->GetSize());
        seen_.Add(hit);
        if (seen_.Bodies().size() == kSuspendAt) {
            queue_->Suspend();
        }
        return HitProcessorBase::HIT_DONE;
    });
    QueueBodies(kHits);
    queue_->BringOnline();
    ASSERT_TRUE(seen_.WaitFor(kSuspendAt));
    ASSERT_TRUE(WorkerEnded());
    EXPECT_EQ(Bodies(kSuspendAt), seen_.Bodies());
    EXPECT_EQ(kHits - kSuspendAt, queue_->GetSize());
    ASSERT_EQ(static_cast<size_t>(kSuspendAt), sizes_seen_.size());
    const int late = static_cast<int>(HitQueueBase::MAX_UNDELETED_SENT_HITS) - 1;
    for (int sent = 0; sent < kSuspendAt; ++sent) {
        SCOPED_TRACE(sent);
        EXPECT_GE(sizes_seen_[sent], kHits - sent);
        EXPECT_LE(sizes_seen_[sent], kHits - sent + late);
    }
    // Fewer commits than hits: some rows waited for their delete.
    bool waited = false;
    for (int sent = 0; sent < kSuspendAt; ++sent) {
        waited = waited || sizes_seen_[sent] > kHits - sent;
    }
    EXPECT_TRUE(waited);
}

// The worker reads several hits at once; one that was updated or deleted after it was
// read is read again, so the processor always gets a hit as it is stored now.
TEST_F(HitQueueBaseThreadsTest, HitsChangedAfterTheWorkerReadThemAreSentAsStored) {
    MakeQueue([this](const std::shared_ptr<TestHit>& hit) {
        seen_.Add(hit);
        if (hit->body == "hit 0") {
            auto updated = MakeHit("hit 1 updated");
            updated->identifier = "2";
            EXPECT_TRUE(queue_->UpdateHit(updated));
            EXPECT_TRUE(queue_->DeleteHitWithIdentifier("3"));
        } else if (hit->body == "hit 1 updated") {
            EXPECT_TRUE(queue_->UpdateAllHits({{"BODY", Variant::FromString("all updated")}}));
        }
        return HitProcessorBase::HIT_DONE;
    });
    QueueBodies(5);
    queue_->BringOnline();
    ASSERT_TRUE(seen_.WaitFor(4));
    ASSERT_TRUE(WorkerEnded());
    EXPECT_EQ((std::vector<std::string>{"hit 0", "hit 1 updated", "all updated", "all updated"}), seen_.Bodies());
    EXPECT_EQ(0, queue_->GetSize());
}

TEST_F(HitQueueBaseThreadsTest, SendsNothingWithoutNetwork) {
    MakeQueue([this](const std::shared_ptr<TestHit>& hit) {
        seen_.Add(hit);
        return HitProcessorBase::HIT_DONE;
    });
    QueueBodies(2);
    for (auto status : {NetworkConnectionStatus::DISCONNECTED, NetworkConnectionStatus::UNKNOWN}) {
        system_info_->SetNetworkConnectionStatus(status);
        queue_->BringOnline();
        ASSERT_TRUE(WorkerEnded());
        EXPECT_TRUE(seen_.Bodies().empty());
    }
    system_info_->SetNetworkConnectionStatus(NetworkConnectionStatus::CONNECTED);
    queue_->BringOnline();
    ASSERT_TRUE(seen_.WaitFor(2));
}

TEST_F(HitQueueBaseThreadsTest, RetriesAKeptHitAfterThePause) {
    MakeQueue([this](const std::shared_ptr<TestHit>& hit) {
        seen_.Add(hit);
        return seen_.Bodies().size() == 1 ? HitProcessorBase::RETRY_HIT : HitProcessorBase::HIT_DONE;
    });
    EXPECT_EQ(milliseconds(30000), HitQueueBase::DEFAULT_RETRY_PAUSE);
    queue_->SetRetryPause(milliseconds(300));
    QueueBodies(2);
    queue_->BringOnline();
    ASSERT_TRUE(seen_.WaitFor(3));
    EXPECT_EQ((std::vector<std::string>{"hit 0", "hit 0", "hit 1"}), seen_.Bodies());
    EXPECT_GE(seen_.Time(1) - seen_.Time(0), milliseconds(300));
}

TEST_F(HitQueueBaseThreadsTest, ALostNetworkEndsThePauseAndKeepsTheHit) {
    MakeQueue([this](const std::shared_ptr<TestHit>& hit) {
        seen_.Add(hit);
        system_info_->SetNetworkConnectionStatus(NetworkConnectionStatus::DISCONNECTED);
        return HitProcessorBase::RETRY_HIT;
    });
    QueueBodies(1);
    queue_->BringOnline();
    ASSERT_TRUE(seen_.WaitFor(1));
    ASSERT_TRUE(WorkerEnded(milliseconds(5000)));  // far less than the 30 s pause
    EXPECT_EQ(1, queue_->GetSize());
}

// How soon a Suspend ends the worker's pause before a retry is measured in real
// time: tests/timing/HitQueueTimingTest.cpp, outside the sanitized runs.

// Suspend, then a new row, both while the worker is between its check and its
// read of the next row: the row is read but not sent before the next BringOnline.
TEST_F(HitQueueBaseThreadsTest, AHitStoredAfterSuspendIsNotSentByAWorkerThatWasAboutToReadIt) {
    auto database_service = std::make_shared<HookedDatabaseService>(CreateNativeDatabaseService(system_info_));
    services_ = HitTestPlatformServices(system_info_, database_service);
    MakeQueue([this](const std::shared_ptr<TestHit>& hit) {
        seen_.Add(hit);
        return HitProcessorBase::HIT_DONE;
    });
    ASSERT_TRUE(database_service->database);
    Signal hooked;
    database_service->database->HookNextQuery([this, &hooked](DatabaseInterface& real) {
        queue_->Suspend();
        EXPECT_TRUE(real.Insert("HITS", TestHitSchema().GenerateDataMap(MakeHit("late"))));
        hooked.Notify();
    });
    queue_->BringOnline();
    ASSERT_TRUE(hooked.WaitFor());
    ASSERT_TRUE(WorkerEnded());
    EXPECT_TRUE(seen_.Bodies().empty());
    EXPECT_EQ(1, queue_->GetSize());

    queue_->BringOnline();
    ASSERT_TRUE(seen_.WaitFor(1));
    ASSERT_TRUE(WorkerEnded());
    EXPECT_EQ((std::vector<std::string>{"late"}), seen_.Bodies());
    EXPECT_EQ(0, queue_->GetSize());
}

TEST_F(HitQueueBaseThreadsTest, DisposeEndsAPauseAtOnce) {
    MakeQueue([this](const std::shared_ptr<TestHit>& hit) {
        seen_.Add(hit);
        return HitProcessorBase::RETRY_HIT;
    });
    QueueBodies(1);
    queue_->BringOnline();
    ASSERT_TRUE(seen_.WaitFor(1));
    EXPECT_TRUE(queue_->Dispose(milliseconds(5000)));
    queue_->BringOnline();  // does nothing any more
    EXPECT_EQ(1, queue_->GetSize());
    EXPECT_EQ(1u, seen_.Bodies().size());
}

TEST_F(HitQueueBaseThreadsTest, AThrowingProcessorLosesOnlyItsOwnHit) {
    MakeQueue([this](const std::shared_ptr<TestHit>& hit) -> int32_t {
        seen_.Add(hit);
        if (hit->body == "hit 1") {
            throw std::runtime_error("bad hit");
        }
        return HitProcessorBase::HIT_DONE;
    });
    QueueBodies(3);
    queue_->BringOnline();
    ASSERT_TRUE(seen_.WaitFor(3));
    ASSERT_TRUE(WorkerEnded());
    EXPECT_EQ(Bodies(3), seen_.Bodies());
    EXPECT_EQ(0, queue_->GetSize());
    EXPECT_TRUE(log_.Has(
        {"error", "HitQueue", "Hit processor failed with error std.runtime_error; deleting the hit"}));
}

TEST_F(HitQueueBaseThreadsTest, HitsQueuedWhileSendingAreAllSentOnceInOrder) {
    MakeQueue([this](const std::shared_ptr<TestHit>& hit) {
        seen_.Add(hit);
        return HitProcessorBase::HIT_DONE;
    });
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(queue_->Queue(MakeHit("hit " + std::to_string(i))));
        if (i % 50 == 0) {
            queue_->BringOnline();
        }
    }
    queue_->BringOnline();
    ASSERT_TRUE(seen_.WaitFor(500));
    ASSERT_TRUE(WorkerEnded());
    EXPECT_EQ(Bodies(500), seen_.Bodies());
}

// A kick per stored hit while the worker sends queues one more worker run, not one per
// kick; that run sends what was stored meanwhile.
TEST_F(HitQueueBaseThreadsTest, KicksWhileTheWorkerSendsQueueOneMoreRunNotOnePerKick) {
    MakeQueue([this](const std::shared_ptr<TestHit>& hit) {
        seen_.Add(hit);
        if (hit->body == "hit 0") {
            release_.WaitFor(1);
        }
        return HitProcessorBase::HIT_DONE;
    });
    QueueBodies(1);
    queue_->BringOnline();
    ASSERT_TRUE(seen_.WaitFor(1));
    for (int i = 1; i <= 100; ++i) {
        ASSERT_TRUE(queue_->Queue(MakeHit("hit " + std::to_string(i))));
        queue_->BringOnline();
    }
    // Each worker run, running or queued, holds the queue.
    EXPECT_LE(queue_.use_count(), 3);
    release_.Notify();
    ASSERT_TRUE(seen_.WaitFor(101));
    ASSERT_TRUE(WorkerEnded());
    EXPECT_EQ(Bodies(101), seen_.Bodies());
    EXPECT_EQ(0, queue_->GetSize());
}

TEST_F(HitQueueBaseThreadsTest, AHitReadBeforeAResetNeverDeletesTheNewHitWithItsIdentifier) {
    MakeQueue([this](const std::shared_ptr<TestHit>& hit) {
        seen_.Add(hit);
        if (hit->body == "old") {
            queue_->Reset();                // the new file numbers its rows from 1 again
            queue_->Queue(MakeHit("new"));  // so this hit gets the old hit's identifier
        }
        return HitProcessorBase::HIT_DONE;
    });
    ASSERT_TRUE(queue_->Queue(MakeHit("old")));
    queue_->BringOnline();
    ASSERT_TRUE(seen_.WaitFor(2));
    ASSERT_TRUE(WorkerEnded());
    EXPECT_EQ((std::vector<std::string>{"old", "new"}), seen_.Bodies());
    EXPECT_EQ(0, queue_->GetSize());
}

TEST_F(HitQueueBaseThreadsTest, ResetsWhileTheWorkerReadsDoNotBreakTheQueue) {
    MakeQueue([this](const std::shared_ptr<TestHit>& hit) {
        seen_.Add(hit);
        return HitProcessorBase::HIT_DONE;
    });
    std::atomic<bool> stop{false};
    std::thread resetter([&] {
        while (!stop) {
            queue_->Reset();
        }
    });
    for (int round = 0; round < 20; ++round) {
        QueueBodies(20);
        queue_->BringOnline();
    }
    stop = true;
    resetter.join();
    // Resets discard stored hits; what is left must still be sent, and new hits too.
    EXPECT_EQ(DatabaseStatus::OK, queue_->GetDatabaseStatus());
    QueueBodies(5, "after ");
    queue_->BringOnline();
    ASSERT_TRUE(Testing::WaitFor([this] { return queue_->GetSize() == 0; }));
    const auto bodies = seen_.Bodies();
    ASSERT_GE(bodies.size(), 5u);
    EXPECT_EQ(Bodies(5, "after "), std::vector<std::string>(bodies.end() - 5, bodies.end()));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

#include <gtest/gtest.h>

#include <stdexcept>

#include "mobilecore/persistence/HitQueue.h"
#include "mobilecore/persistence/HitQueueBase.h"
#include "mobilecore/persistence/HitTestSupport.h"
#include "mobilecore/platformShim/QueryBuilder.h"
#include "support/ScopedLogCapture.h"
#include "support/TempDir.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

using namespace Testing;
using TestHitQueue = HitQueue<TestHit, TestHitSchema, FunctionHitProcessor>;

// Hit queue tests that need no worker thread.
class HitQueueBaseTest : public ::testing::Test {
protected:
    std::shared_ptr<TestHitQueue> MakeQueue(FunctionHitProcessor::Function process = nullptr) {
        return std::make_shared<TestHitQueue>(services_, std::make_shared<TestHitSchema>(),
                                              std::make_shared<FunctionHitProcessor>(std::move(process)));
    }

    Testing::ScopedLogCapture log_;
    TempDir dir_;
    std::shared_ptr<TestSystemInfoService> system_info_ = std::make_shared<TestSystemInfoService>(dir_.Path());
    std::shared_ptr<FailingDatabaseService> service_ =
        std::make_shared<FailingDatabaseService>(CreateNativeDatabaseService(system_info_));
    std::shared_ptr<FakePlatformServices> services_ =
        HitTestPlatformServices(system_info_, service_);
};

TEST_F(HitQueueBaseTest, StoresAndReadsTypedHits) {
    auto queue = MakeQueue();
    EXPECT_TRUE(queue->Queue(MakeHit("first", 100)));
    EXPECT_TRUE(queue->Queue(MakeHit("second", 200)));
    EXPECT_EQ(2, queue->GetSize());

    std::shared_ptr<TestHit> oldest = queue->SelectOldestHit();
    ASSERT_TRUE(oldest);
    EXPECT_EQ("1", oldest->identifier);
    EXPECT_EQ("first", oldest->body);
    EXPECT_EQ(100, oldest->timestamp);

    std::shared_ptr<TestHit> second =
        queue->QueryHit(QueryBuilder("HITS", {"ID", "BODY", "TIMESTAMP"}).Selection("BODY = ?", {"second"}).Build());
    ASSERT_TRUE(second);
    EXPECT_EQ("2", second->identifier);
    EXPECT_FALSE(queue->QueryHit(
        QueryBuilder("HITS", {"ID", "BODY", "TIMESTAMP"}).Selection("BODY = ?", {"none"}).Build()));
}

TEST_F(HitQueueBaseTest, KeepsTextWhole) {
    auto queue = MakeQueue();
    const std::string body(5000, 'b');
    ASSERT_TRUE(queue->Queue(MakeHit(body)));
    EXPECT_EQ(body, queue->SelectOldestHit()->body);
}

TEST_F(HitQueueBaseTest, UpdatesOneHitOrAll) {
    auto queue = MakeQueue();
    queue->Queue(MakeHit("a", 1));
    queue->Queue(MakeHit("b", 2));
    auto hit = queue->SelectOldestHit();
    hit->body = "changed";
    EXPECT_TRUE(queue->UpdateHit(hit));
    EXPECT_EQ("changed", queue->SelectOldestHit()->body);

    EXPECT_TRUE(queue->UpdateAllHits({{"TIMESTAMP", Variant::FromInteger(9)}}));
    EXPECT_EQ(2, queue->GetSize(QueryBuilder("HITS", {"ID"}).Selection("TIMESTAMP = ?", {"9"}).Build()));
}

TEST_F(HitQueueBaseTest, RefusesHitsItCannotStoreOrUpdate) {
    auto queue = MakeQueue();
    EXPECT_FALSE(queue->Queue(nullptr));
    EXPECT_TRUE(log_.Has({"debug", "HitQueue", "Ignoring null hit"}));
    EXPECT_FALSE(queue->UpdateHit(MakeHit("no identifier")));
    EXPECT_TRUE(log_.Has({"warning", "HitQueue", "Unable to update hit with empty identifier"}));
    EXPECT_FALSE(queue->UpdateHit(nullptr));
    EXPECT_EQ(0, queue->GetSize());
}

TEST_F(HitQueueBaseTest, ATableDroppedFromOutsideResetsToAWorkingTable) {
    auto queue = MakeQueue();
    ASSERT_TRUE(queue->Queue(MakeHit("lost with the table")));
    DropTableFromOutside(dir_.File("hits.sqlite"));
    EXPECT_FALSE(queue->Queue(MakeHit("fails and resets")));
    EXPECT_TRUE(log_.Has({"error", "HitQueue",
                          "Unable to read from database.  Query failed with error Table does not exist\n"}));
    EXPECT_TRUE(log_.Has({"error", "HitDatabase", "Database in unrecoverable state, resetting."}));
    EXPECT_EQ(DatabaseStatus::OK, queue->GetDatabaseStatus());
    EXPECT_EQ(0, queue->GetSize());
    EXPECT_TRUE(queue->Queue(MakeHit("after the reset")));
    EXPECT_EQ("after the reset", queue->SelectOldestHit()->body);
}

TEST_F(HitQueueBaseTest, AfterAFatalResetNothingIsStoredOrUpdated) {
    auto queue = MakeQueue();
    ASSERT_TRUE(queue->Queue(MakeHit("kept")));
    service_->refuse_delete = true;
    queue->Reset();
    ASSERT_EQ(DatabaseStatus::FATAL_ERROR, queue->GetDatabaseStatus());
    EXPECT_FALSE(queue->Queue(MakeHit("refused")));
    EXPECT_TRUE(log_.Has({"debug", "HitQueue", "Ignoring hit due to database error"}));
    auto hit = MakeHit("refused");
    hit->identifier = "1";
    EXPECT_FALSE(queue->UpdateHit(hit));
    EXPECT_FALSE(queue->UpdateAllHits({{"BODY", Variant::FromString("x")}}));
}

TEST_F(HitQueueBaseTest, AHitTheSchemaCannotWriteIsRefusedAndTheStoredHitsStay) {
    class PickySchema : public TestHitSchema {
    public:
        std::map<std::string, std::shared_ptr<Variant>> GenerateDataMap(const std::shared_ptr<TestHit>& hit) override {
            if (hit && hit->body == "unwritable") {
                throw std::invalid_argument("no column form");
            }
            return TestHitSchema::GenerateDataMap(hit);
        }
    };
    auto queue = std::make_shared<TestHitQueue>(services_, std::make_shared<PickySchema>(),
                                                std::make_shared<FunctionHitProcessor>());
    ASSERT_TRUE(queue->Queue(MakeHit("kept")));
    EXPECT_FALSE(queue->Queue(MakeHit("unwritable")));
    auto stored = queue->SelectOldestHit();
    stored->body = "unwritable";
    EXPECT_FALSE(queue->UpdateHit(stored));
    EXPECT_TRUE(log_.Has(
        {"error", "HitQueue", "Unable to write hit to database.  Schema failed with error no column form"}));
    EXPECT_FALSE(log_.Service().Contains("Database in unrecoverable state, resetting."));
    EXPECT_EQ("kept", queue->SelectOldestHit()->body);
}

TEST_F(HitQueueBaseTest, DisposeWithoutWorkerIsImmediateAndFinal) {
    int processed = 0;
    auto queue = MakeQueue([&](const std::shared_ptr<TestHit>&) {
        ++processed;
        return HitProcessorBase::HIT_DONE;
    });
    queue->Queue(MakeHit("stays"));
    EXPECT_TRUE(queue->Dispose(std::chrono::milliseconds(0)));
    queue->BringOnline();
    EXPECT_TRUE(queue->Dispose(std::chrono::milliseconds(0)));
    EXPECT_EQ(0, processed);
    EXPECT_EQ(1, queue->GetSize());
}

TEST_F(HitQueueBaseTest, SuspendAndBringOnlineSetTheFlag) {
    auto queue = MakeQueue();
    EXPECT_FALSE(queue->IsSuspended());
    queue->Suspend();
    EXPECT_TRUE(queue->IsSuspended());
    system_info_->SetNetworkConnectionStatus(NetworkConnectionStatus::DISCONNECTED);
    queue->BringOnline();
    EXPECT_FALSE(queue->IsSuspended());
    EXPECT_TRUE(queue->Dispose(std::chrono::milliseconds(5000)));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

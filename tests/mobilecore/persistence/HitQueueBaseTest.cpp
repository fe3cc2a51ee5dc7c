#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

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
    // Uses the schema's default file, so a test that needs a file of its own builds its queue
    // directly. Without an argument the processor gets an empty function, which is enough as long
    // as no hit is sent.
    std::shared_ptr<TestHitQueue> MakeQueue(FunctionHitProcessor::Function process = nullptr) {
        return std::make_shared<TestHitQueue>(services_, std::make_shared<TestHitSchema>(),
                                              std::make_shared<FunctionHitProcessor>(std::move(process)));
    }

    Testing::ScopedLogCapture log_;
    TempDir dir_;
    // The members from here on are built from the ones above them, so their order matters: the
    // directory comes first and, as destruction runs in reverse, goes after the services that use
    // it.
    std::shared_ptr<TestSystemInfoService> system_info_ = std::make_shared<TestSystemInfoService>(dir_.Path());
    // Wraps the native service, so databases work normally until a test sets a switch such as
    // refuse_delete.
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

    // Identifiers are the row numbers as text, counted from 1, so the first stored hit is "1" and
    // the second "2".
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
    // Longer than SQLite's default page of 4096 bytes, so a value that has to be split over pages
    // must still come back complete.
    const std::string body(5000, 'b');
    ASSERT_TRUE(queue->Queue(MakeHit(body)));
    EXPECT_EQ(body, queue->SelectOldestHit()->body);
}

TEST_F(HitQueueBaseTest, UpdatesOneHitOrAll) {
    auto queue = MakeQueue();
    queue->Queue(MakeHit("a", 1));
    queue->Queue(MakeHit("b", 2));
    // The hit read back carries its identifier, which is how UpdateHit finds the row. Changing the
    // body doesn't change its place, so it is still the oldest hit afterwards.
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
    // MakeHit leaves the identifier empty, and without one there is no row to update, so the call
    // is refused with a warning.
    EXPECT_FALSE(queue->UpdateHit(MakeHit("no identifier")));
    EXPECT_TRUE(log_.Has({"warning", "HitQueue", "Unable to update hit with empty identifier"}));
    EXPECT_FALSE(queue->UpdateHit(nullptr));
    EXPECT_EQ(0, queue->GetSize());
}

// A file found damaged is replaced by a new, empty one, and the hit whose insert found
// the damage is stored in it rather than lost.
TEST_F(HitQueueBaseTest, ADamagedFileIsResetAndTheHitThatFoundItIsStored) {
    struct Damage {
        const char* name;
        bool before_open;  // made before the queue opens the file, or while it holds it
        std::function<void(const std::string&)> make;
        // Text expected in the error the queue logs before the reset; the trailing newline in the
        // first case belongs to the message.
        const char* error;
    };
    const Damage damages[] = {
        {"table dropped from outside", false, [](const std::string& path) { DropTableFromOutside(path); },
         "Unable to read from database.  Query failed with error Table does not exist\n"},
        {"not a database file", true, [](const std::string& path) { WriteGarbageFile(path); },
         "Unable to read from database.  Query failed with error file is not a database"},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Each case gets its own file, so the second doesn't open the database the first one left
        // behind.
        const std::string name = std::string(damage.before_open ? "garbage" : "dropped") + ".sqlite";
        if (damage.before_open) {
            damage.make(dir_.File(name));
        }
        auto queue = std::make_shared<TestHitQueue>(services_, std::make_shared<TestHitSchema>(name),
                                                    std::make_shared<FunctionHitProcessor>());
        // The table exists only once the queue has opened the file, so this damage has to come
        // after that. The hit stored first shows that old rows don't survive the reset.
        if (!damage.before_open) {
            ASSERT_TRUE(queue->Queue(MakeHit("lost with the table")));
            damage.make(dir_.File(name));
        }
        // Returns true although the first insert failed: the queue resets the database and stores
        // the same hit again.
        EXPECT_TRUE(queue->Queue(MakeHit("found the damage")));
        EXPECT_TRUE(log_.Has({"error", "HitQueue", damage.error}));
        EXPECT_TRUE(log_.Has({"error", "HitDatabase", "Database in unrecoverable state, resetting."}));
        EXPECT_EQ(DatabaseStatus::OK, queue->GetDatabaseStatus());
        // One row, not two: the hit stored before the table was dropped is gone, and only the hit
        // that met the damage is in the new file.
        EXPECT_EQ(1, queue->GetSize());
        EXPECT_EQ("found the damage", queue->SelectOldestHit()->body);
        EXPECT_TRUE(queue->Queue(MakeHit("after the reset")));
        EXPECT_EQ(2, queue->GetSize());
    }
}

// A full disk or a read-only file keeps the file and every stored row: new hits are
// refused with one warning, not one per hit, held, and stored in order once the fault
// clears.
TEST_F(HitQueueBaseTest, AStorageFaultKeepsTheStoredHitsAndRefusesNewOnesWithOneWarning) {
    struct Fault {
        const char* database;
        const char* make;
        const char* clear;
        // SQLite's own error text, which the queue's warning repeats in brackets.
        const char* reason;
    };
    // SQLite never sets the page limit below the current size, so asking for 1 freezes the file at
    // the pages it already has. Undoing it raises the limit to 1073741823, which is 2^30 - 1.
    const Fault faults[] = {
        // The file may not grow past the pages it has: SQLite answers as for a full disk.
        {"full.sqlite", "PRAGMA max_page_count = 1", "PRAGMA max_page_count = 1073741823", "database or disk is full"},
        {"readonly.sqlite", "PRAGMA query_only = 1", "PRAGMA query_only = 0", "attempt to write a readonly database"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.database);
        ServiceConnection connection;
        auto queue = std::make_shared<TestHitQueue>(services_, std::make_shared<TestHitSchema>(fault.database),
                                                    std::make_shared<FunctionHitProcessor>());
        connection.Capture();
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(queue->Queue(MakeHit("stored " + std::to_string(i))));
        }
        connection.Run(fault.make);
        int stored = 3;
        // Ends at the first refused hit, whose number is the final value of stored. The read-only
        // file refuses at once, so stored stays 3 and "filling 3" is the hit that found the fault.
        // The limit of 10000 ends the loop if the fault never takes effect.
        while (stored < 10000 && queue->Queue(MakeHit("filling " + std::to_string(stored)))) {
            ++stored;  // a full last page still takes a few rows
        }
        ASSERT_LT(stored, 10000);
        for (int i = 0; i < 5; ++i) {
            EXPECT_FALSE(queue->Queue(MakeHit("refused " + std::to_string(i))));
        }
        // Only lines naming this round's file are counted, because the log also holds the earlier
        // round. Six hits were refused by now, yet one warning is expected.
        int warnings = 0;
        for (const auto& line : log_.Lines()) {
            warnings += line.level == "warning" && line.message.find(fault.database) != std::string::npos;
        }
        EXPECT_EQ(1, warnings);
        EXPECT_TRUE(log_.Has({"warning", "HitDatabase",
                              std::string("Database ") + fault.database + " cannot be written (" + fault.reason +
                                  "); its stored hits are kept and sent, again at each start while it cannot be "
                                  "written; new hits are refused until then"}));
        EXPECT_FALSE(log_.Service().Contains("Database in unrecoverable state, resetting."));
        EXPECT_EQ(DatabaseStatus::OK, queue->GetDatabaseStatus());
        // GetSize counts rows in the file; the refused hits that are being held are not included.
        EXPECT_EQ(stored, queue->GetSize());
        EXPECT_EQ("stored 0", queue->SelectOldestHit()->body);

        // Clearing the fault stores nothing by itself. The next Queue call writes the held hits
        // first and then its own, which keeps the order.
        connection.Run(fault.clear);
        EXPECT_TRUE(queue->Queue(MakeHit("after the fault")));
        // The hit that found the fault, the five refused after it, then the new one.
        ASSERT_EQ(stored + 7, queue->GetSize());
        std::vector<std::string> newest;
        // No row was deleted, so the new rows take the next identifiers in turn. With stored at 3
        // these are 4 to 10: "filling 3", "refused 0" to "refused 4", then "after the fault".
        for (int id = stored + 1; id <= stored + 7; ++id) {
            newest.push_back(queue->QueryHit(QueryBuilder("HITS", {"ID", "BODY", "TIMESTAMP"})
                                                 .Selection("ID = ?", {std::to_string(id)})
                                                 .Build())
                                 ->body);
        }
        EXPECT_EQ((std::vector<std::string>{"filling " + std::to_string(stored), "refused 0", "refused 1",
                                            "refused 2", "refused 3", "refused 4", "after the fault"}),
                  newest);
    }
}

// Hits queued together go into one transaction and keep their order. When the
// storage fails in the middle of it nothing of the transaction is kept, and each
// hit goes its own way: stored while it fits, held once the storage refuses it,
// and stored in order when the fault clears. No hit is lost.
TEST_F(HitQueueBaseTest, QueueAllKeepsTheOrderAndAFaultInTheMiddleLosesNoHit) {
    struct Case {
        const char* database;
        const char* fault;  // nullptr: none
    };
    const Case cases[] = {
        {"together.sqlite", nullptr},
        // A few pages more than the file has: the batch fills them part way through.
        {"fills.sqlite", "PRAGMA max_page_count = 8"},
    };
    // With bodies of more than 200 bytes, 300 hits need over 60,000 bytes, while 8 pages of
    // SQLite's default 4096 bytes hold 32,768. The batch therefore cannot fit under the fault's
    // limit.
    constexpr int kBatch = 300;
    for (const Case& test_case : cases) {
        SCOPED_TRACE(test_case.database);
        ServiceConnection connection;
        auto queue = std::make_shared<TestHitQueue>(services_, std::make_shared<TestHitSchema>(test_case.database),
                                                    std::make_shared<FunctionHitProcessor>());
        connection.Capture();
        // Every body in the order it was queued, including hits the storage refuses at first, for
        // comparison with the rows read at the end.
        std::vector<std::string> expected;
        for (int i = 0; i < 3; ++i) {
            expected.push_back("before " + std::to_string(i));
            ASSERT_TRUE(queue->Queue(MakeHit(expected.back())));
        }
        if (test_case.fault != nullptr) {
            connection.Run(test_case.fault);
        }
        std::vector<std::shared_ptr<DatabaseHitBase>> hits;
        for (int i = 0; i < kBatch; ++i) {
            expected.push_back(std::string(200, 'b') + std::to_string(i));
            hits.push_back(MakeHit(expected.back()));
        }
        // The result counts only hits that reached the file, not those held, so together with the
        // 3 earlier rows it must match the size.
        const size_t stored = queue->QueueAll(hits);
        EXPECT_EQ(static_cast<int32_t>(3 + stored), queue->GetSize());
        if (test_case.fault == nullptr) {
            EXPECT_EQ(static_cast<size_t>(kBatch), stored);
        } else {
            EXPECT_LT(stored, static_cast<size_t>(kBatch));
            EXPECT_TRUE(log_.Service().Contains(std::string("Database ") + test_case.database + " cannot be written"));
            EXPECT_FALSE(log_.Service().Contains("Database in unrecoverable state, resetting."));
            // The limit has to be lifted before "after" is queued, so that this call can write the
            // held hits ahead of it.
            connection.Run("PRAGMA max_page_count = 1073741823");
        }
        expected.push_back("after");
        EXPECT_TRUE(queue->Queue(MakeHit(expected.back())));
        std::vector<std::string> rows;
        // SelectOldestHit returns null once the queue is empty, which ends the loop. Each row must
        // be deleted before the next read, or the same one would come back forever; the assertion
        // stops the test if a delete fails. Both cases should yield 3 + 300 + 1 = 304 rows.
        while (auto oldest = queue->SelectOldestHit()) {
            rows.push_back(oldest->body);
            ASSERT_TRUE(queue->DeleteHitWithIdentifier(oldest->identifier));
        }
        EXPECT_EQ(expected, rows);
    }
}

TEST_F(HitQueueBaseTest, AfterAFatalResetNothingIsStoredOrUpdated) {
    auto queue = MakeQueue();
    ASSERT_TRUE(queue->Queue(MakeHit("kept")));
    // Must be set before Reset: a reset that cannot delete the old file leaves the queue in
    // FATAL_ERROR instead of giving it a new one.
    service_->refuse_delete = true;
    queue->Reset();
    ASSERT_EQ(DatabaseStatus::FATAL_ERROR, queue->GetDatabaseStatus());
    EXPECT_FALSE(queue->Queue(MakeHit("refused")));
    EXPECT_TRUE(log_.Has({"debug", "HitQueue", "Ignoring hit due to database error"}));
    auto hit = MakeHit("refused");
    // Names the row of "kept", so the update is refused because of the database state and not for
    // an empty identifier.
    hit->identifier = "1";
    EXPECT_FALSE(queue->UpdateHit(hit));
    EXPECT_FALSE(queue->UpdateAllHits({{"BODY", Variant::FromString("x")}}));
}

TEST_F(HitQueueBaseTest, AHitTheSchemaCannotWriteIsRefusedAndTheStoredHitsStay) {
    // Fails for one chosen body and otherwise behaves like the normal schema, so a single queue
    // can show both a good hit and one that cannot be written.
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
    // A hit read from the queue has an identifier, so UpdateHit gets past that check and reaches
    // the schema, which throws. The exception must come back as false, not escape to the caller.
    auto stored = queue->SelectOldestHit();
    stored->body = "unwritable";
    EXPECT_FALSE(queue->UpdateHit(stored));
    EXPECT_TRUE(log_.Has(
        {"error", "HitQueue", "Unable to write hit to database.  Schema failed with error no column form"}));
    EXPECT_FALSE(log_.Service().Contains("Database in unrecoverable state, resetting."));
    // The schema fails before anything is written, so the row keeps its old body although the hit
    // in memory was changed.
    EXPECT_EQ("kept", queue->SelectOldestHit()->body);
}

TEST_F(HitQueueBaseTest, DisposeWithoutWorkerIsImmediateAndFinal) {
    int processed = 0;
    auto queue = MakeQueue([&](const std::shared_ptr<TestHit>&) {
        ++processed;
        return HitProcessorBase::HIT_DONE;
    });
    queue->Queue(MakeHit("stays"));
    // A timeout of zero is enough because no worker was started, so there is nothing to wait for.
    EXPECT_TRUE(queue->Dispose(std::chrono::milliseconds(0)));
    // Disposal is final: this starts no worker, so the stored hit is neither sent nor removed, and
    // a second Dispose succeeds at once too.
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
    // Set before BringOnline so that a worker it starts finds no network. The flag must be cleared
    // all the same.
    system_info_->SetNetworkConnectionStatus(NetworkConnectionStatus::DISCONNECTED);
    queue->BringOnline();
    EXPECT_FALSE(queue->IsSuspended());
    // BringOnline may have started a worker, so this allows up to five seconds for it to end
    // before the fixture is torn down.
    EXPECT_TRUE(queue->Dispose(std::chrono::milliseconds(5000)));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

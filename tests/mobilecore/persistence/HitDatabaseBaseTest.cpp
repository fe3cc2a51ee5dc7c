/*
 * Tests HitDatabaseBase through a small subclass that only adds its table, working on a real
 * database file in a temporary directory. The database under test gets its service through a
 * wrapper that can be told to refuse deleting or opening, while rows are inserted through the
 * native service directly. SetUp opens the database and so creates the table, which has to happen
 * before rows are inserted. The later tests follow the status through resets: OK once the file has
 * been replaced, FATAL_ERROR when it could not be deleted or opened again.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mobilecore/persistence/HitDatabaseBase.h"
#include "mobilecore/persistence/HitTestSupport.h"
#include "mobilecore/platformShim/QueryBuilder.h"
#include "mobilecore/util/SdkError.h"
#include "support/ScopedLogCapture.h"
#include "support/TempDir.h"

namespace QuorvaneRarodezirMobile {
namespace {

using namespace Testing;
namespace fs = std::filesystem;

// The hit database alone: it makes its table the way the hit queue does.
class TableHitDatabase : public HitDatabaseBase {
public:
    // The base is initialised before the member, so it gets a copy of the schema pointer, and only
    // then is the pointer moved into schema_. Moving it for the base would leave schema_ null.
    TableHitDatabase(std::shared_ptr<DatabaseServiceInterface> service, std::shared_ptr<TestHitSchema> schema)
        : HitDatabaseBase(std::move(service), schema), schema_(std::move(schema)) {}

    using HitDatabaseBase::DeleteHitsWithIdentifiersFrom;

    // Counts the resets that went through; a reset that fails leaves it unchanged.
    int post_resets = 0;

protected:
    bool InitializeDatabase() override {
        // Runs again when a reset makes a new file, so the table is there after a reset too.
        return GetDatabaseLocked()->CreateTable(schema_->GetTableName(), schema_->GetColumnNames(),
                                               schema_->GetColumnDataTypes(), schema_->GetColumnConstraints());
    }
    void PostReset() override { ++post_resets; }

private:
    std::shared_ptr<TestHitSchema> schema_;
};

class HitDatabaseBaseTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(hits_->OpenOrCreateDatabase()); }

    // Goes through the native service, past the wrapper and the object under test. In a new table
    // row i gets identifier i + 1 and timestamp i, so three rows have identifiers 1 to 3 and
    // timestamps 0 to 2.
    void InsertRows(int count) {
        auto database = native_->OpenDatabase("hits.sqlite");
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(database->Insert("HITS", {{"BODY", Variant::FromString("hit " + std::to_string(i))},
                                                  {"TIMESTAMP", Variant::FromInteger(i)}}));
        }
    }

    Testing::ScopedLogCapture log_;
    TempDir dir_;
    std::shared_ptr<DatabaseServiceInterface> native_ =
        CreateNativeDatabaseService(std::make_shared<TestSystemInfoService>(dir_.Path()));
    std::shared_ptr<FailingDatabaseService> service_ = std::make_shared<FailingDatabaseService>(native_);
    // Each member from dir_ on is built from the one before it, so their order must stay.
    // Destruction runs in reverse, so the database goes before the directory that holds its file.
    std::shared_ptr<TableHitDatabase> hits_ =
        std::make_shared<TableHitDatabase>(service_, std::make_shared<TestHitSchema>());
};

TEST_F(HitDatabaseBaseTest, CountsAndDeletesHits) {
    EXPECT_EQ(0, hits_->GetSize());
    // An empty table is a valid count of 0 and must not be logged as a failure.
    EXPECT_FALSE(log_.Service().Contains("Unable to get tracking queue size"));
    InsertRows(3);
    EXPECT_EQ(3, hits_->GetSize());
    // Timestamp 2 belongs to one row, the one with identifier 3, so the count is 1 out of 3.
    EXPECT_EQ(1, hits_->GetSize(QueryBuilder("HITS", {"ID"}).Selection("TIMESTAMP = ?", {"2"}).Build()));
    EXPECT_TRUE(hits_->DeleteHitWithIdentifier("2"));
    EXPECT_EQ(2, hits_->GetSize());
    EXPECT_TRUE(hits_->DeleteAllHits());
    EXPECT_EQ(0, hits_->GetSize());
    EXPECT_EQ(DatabaseStatus::OK, hits_->GetDatabaseStatus());
}

// Sent hits are deleted together; exactly the rows named go, whatever the identifiers hold.
TEST_F(HitDatabaseBaseTest, DeletesSeveralHitsInOneGo) {
    struct Case {
        const char* name;
        std::vector<std::string> identifiers;
        int left;  // of 40 rows, identifiers 1 to 40
    };
    std::vector<std::string> all;
    for (int id = 1; id <= 40; ++id) {
        all.push_back(std::to_string(id));
    }
    // The expected rest is 40 minus the distinct rows that exist: 9, 2 and 30 leave 37, while 41
    // and 99 match nothing and leave 40.
    const std::vector<Case> cases = {
        {"none", {}, 40},
        {"one", {"7"}, 39},
        {"some, out of order", {"9", "2", "30"}, 37},
        // more than one statement's slots
        {"all forty", all, 0},
        // bound as values: matches no row
        {"not an identifier", {"1 OR 1=1", "", "7)"}, 40},
        {"rows that are gone", {"41", "99"}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new table numbers its rows from 1 again.
        ASSERT_TRUE(hits_->DeleteTable());
        // Opening again creates the table that was just deleted, so each case starts from
        // identifiers 1 to 40.
        ASSERT_TRUE(hits_->OpenOrCreateDatabase());
        InsertRows(40);
        // Starts as true so that the check below proves the call has written to it.
        bool unavailable = true;
        // True means the statements ran, not that rows went: it is also expected for an empty list
        // and for identifiers that match no row.
        EXPECT_TRUE(hits_->DeleteHitsWithIdentifiersFrom(c.identifiers, nullptr, &unavailable));
        EXPECT_FALSE(unavailable);
        EXPECT_EQ(c.left, hits_->GetSize());
    }
    EXPECT_EQ(DatabaseStatus::OK, hits_->GetDatabaseStatus());
}

TEST_F(HitDatabaseBaseTest, IdentifierIsBoundNotPasted) {
    InsertRows(3);
    // As part of the SQL text this would be true for each row and empty the table. Bound as a
    // value it equals no identifier, so the delete succeeds and removes nothing.
    EXPECT_TRUE(hits_->DeleteHitWithIdentifier("1 OR 1=1"));
    EXPECT_EQ(3, hits_->GetSize());
}

TEST_F(HitDatabaseBaseTest, EmptyIdentifierDeletesNothing) {
    InsertRows(1);
    // False is a refusal here and not a database error. An error would have reset the file, and
    // the row would be gone.
    EXPECT_FALSE(hits_->DeleteHitWithIdentifier(""));
    EXPECT_TRUE(log_.Has({"warning", "HitDatabase", "Unable to delete hit with empty identifier"}));
    EXPECT_EQ(1, hits_->GetSize());
}

TEST_F(HitDatabaseBaseTest, NullQueryCountsNothing) {
    // A missing query gives 0 just as an empty table does; only the logged error tells them apart.
    EXPECT_EQ(0, hits_->GetSize(nullptr));
    EXPECT_TRUE(log_.Has(
        {"error", "HitDatabase", "Failed to get size for database at hits.sqlite (query was null)"}));
}

TEST_F(HitDatabaseBaseTest, WithoutNameOrServiceNothingOpens) {
    auto unnamed = std::make_shared<TableHitDatabase>(service_, std::make_shared<TestHitSchema>(""));
    EXPECT_FALSE(unnamed->OpenOrCreateDatabase());
    EXPECT_TRUE(log_.Has({"error", "HitDatabase", "Database creation failed, invalid file path"}));
    // The database was never opened, so each operation has to cope with having none: counting
    // gives 0 and deleting gives false.
    EXPECT_EQ(0, unnamed->GetSize());
    EXPECT_TRUE(
        log_.Has({"error", "HitDatabase", "Failed to get size for database at  (database was null)"}));
    EXPECT_FALSE(unnamed->DeleteAllHits());
    EXPECT_FALSE(unnamed->DeleteHitWithIdentifier("1"));
    EXPECT_TRUE(log_.Has(
        {"error", "HitDatabase", "Failed to delete hit with id 1 for database at  (database was null)"}));

    auto serviceless = std::make_shared<TableHitDatabase>(nullptr, std::make_shared<TestHitSchema>());
    EXPECT_FALSE(serviceless->OpenOrCreateDatabase());
    EXPECT_TRUE(log_.Has({"error", "HitDatabase", "Database service is not available"}));
}

TEST_F(HitDatabaseBaseTest, AFailedDeleteResetsToANewEmptyFile) {
    InsertRows(2);
    // The open database finds its table missing, which makes the next delete fail with a real
    // error.
    DropTableFromOutside(dir_.File("hits.sqlite"));
    // Stays false although the reset that follows succeeds, since the hit was not deleted by the
    // statement asked for.
    EXPECT_FALSE(hits_->DeleteHitWithIdentifier("1"));
    EXPECT_TRUE(log_.Has(
        {"error", "HitDatabase",
         "Unable to delete hit due to unexpected error.  Query failed with error no such table: HITS"}));
    EXPECT_TRUE(log_.Has({"error", "HitDatabase", "Database in unrecoverable state, resetting."}));
    EXPECT_EQ(DatabaseStatus::OK, hits_->GetDatabaseStatus());
    EXPECT_EQ(1, hits_->post_resets);
    EXPECT_EQ(0, hits_->GetSize());
    InsertRows(1);  // the new file has the table again
    EXPECT_EQ(1, hits_->GetSize());
}

TEST_F(HitDatabaseBaseTest, AFileThatCannotBeDeletedIsFatal) {
    InsertRows(1);
    service_->refuse_delete = true;
    hits_->Reset();
    EXPECT_TRUE(
        log_.Has({"error", "HitDatabase", "Failed to delete all hits in database file (hits.sqlite)"}));
    EXPECT_EQ(DatabaseStatus::FATAL_ERROR, hits_->GetDatabaseStatus());
    // The reset stops once the file cannot be deleted, so the subclass is not told of a reset that
    // did not happen.
    EXPECT_EQ(0, hits_->post_resets);
    EXPECT_EQ(1, hits_->GetSize());  // the old database is still held

    service_->refuse_delete = false;
    hits_->Reset();  // only a later successful reset clears the state
    EXPECT_EQ(DatabaseStatus::OK, hits_->GetDatabaseStatus());
    EXPECT_EQ(0, hits_->GetSize());
}

TEST_F(HitDatabaseBaseTest, AnOpenErrorDuringAResetIsFatalAndStaysInside) {
    InsertRows(1);
    service_->fail_open = true;
    // The exception from opening is turned into the fatal status inside Reset; if it escaped, the
    // test would end here.
    hits_->Reset();
    EXPECT_EQ(DatabaseStatus::FATAL_ERROR, hits_->GetDatabaseStatus());
    EXPECT_TRUE(
        log_.Has({"error", "HitDatabase", "Database creation failed for hits.sqlite: disk gonehits.sqlite"}));
    // Deleting worked and only opening failed, so the old file is gone and no new one has taken
    // its place.
    EXPECT_FALSE(fs::exists(dir_.File("hits.sqlite")));
}

TEST_F(HitDatabaseBaseTest, OpenErrorsOutsideAResetReachTheCaller) {
    service_->fail_open = true;
    // A separate object with its own file, because SetUp has already opened the fixture's
    // database.
    auto other = std::make_shared<TableHitDatabase>(service_, std::make_shared<TestHitSchema>("other.sqlite"));
    EXPECT_THROW(other->OpenOrCreateDatabase(), SdkError);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

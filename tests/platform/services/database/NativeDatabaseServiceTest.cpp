/*
 * Tests the service that opens, shares and deletes database files inside the cache folder named by
 * a system info service. Names are cleaned to a single path component first, and the cleaned name
 * decides which file and which shared object a caller gets. The tests look at both sides of this:
 * the returned objects, and the files on disk with their permissions, log files and removal.
 * Failed opens are checked for the error raised and for the log, which must not fill up when
 * callers keep retrying. Deleting closes the shared object for good, so a later open of the same
 * name has to give a new, empty database.
 */
#include "platform/services/database/NativeDatabaseService.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "mobilecore/platformShim/QueryBuilder.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/Variant.h"
#include "support/FakeSystemInfoService.h"
#include "support/ScopedLogCapture.h"
#include "support/TempDir.h"

namespace QuorvaneRarodezirMobile {
namespace {

namespace fs = std::filesystem;

// Stands in for the platform: the one thing set is the folder in which the service puts its files.
std::shared_ptr<Testing::FakeSystemInfoService> CacheDir(const std::string& directory) {
    auto systemInfo = std::make_shared<Testing::FakeSystemInfoService>();
    systemInfo->SetCacheDir(directory);
    return systemInfo;
}

// This list and the two below are matched by position, one entry per column. ID fills itself in,
// so the tests insert BODY alone.
const std::vector<std::string> kColumns = {"ID", "BODY"};
const std::vector<DatabaseInterface::ColumnDataType> kTypes = {DatabaseInterface::ColumnDataType::INTEGER,
                                                               DatabaseInterface::ColumnDataType::TEXT};
const std::vector<std::vector<DatabaseInterface::ColumnConstraint>> kConstraints = {
    {DatabaseInterface::ColumnConstraint::PRIMARY_KEY, DatabaseInterface::ColumnConstraint::AUTOINCREMENT}, {}};

class NativeDatabaseServiceTest : public ::testing::Test {
protected:
    // Must stay above service_, whose initializer reads this path; members are initialized in the
    // order of their declaration.
    Testing::TempDir dir_;
    std::shared_ptr<DatabaseServiceInterface> service_ =
        CreateNativeDatabaseService(CacheDir(dir_.Path()));
};

TEST_F(NativeDatabaseServiceTest, RefusesAMissingSystemInfoService) {
    try {
        CreateNativeDatabaseService(nullptr);
        FAIL() << "no error raised";
    } catch (const SdkError& error) {
        // The message carries the name of the missing service, so it is part of what callers see.
        EXPECT_EQ("platform_services.missing_service", error.GetCode());
        EXPECT_EQ("SystemInfo Service", error.GetMessage());
    }
}

TEST_F(NativeDatabaseServiceTest, CleansNamesToOnePathComponent) {
    // The pairs fit three steps: ".." is dropped, slashes and backslashes become underscores, and
    // pairs of underscores shrink to one in a single pass. So "a/../../b" goes through "a///b" and
    // "a___b" to "a__b", where three underscores leave two. The name ".." leaves nothing.
    const struct {
        const char* name;
        const char* cleaned;
    } cases[] = {
        {"ITEMS.db", "ITEMS.db"}, {"x/y.db", "x_y.db"},     {"../a.db", "_a.db"},     {"a___b", "a__b"},
        {"a\\b.db", "a_b.db"},    {"a/../../b", "a__b"},     {"....//x", "_x"},        {"..", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.cleaned, NativeDatabaseService::RemoveRelativePathComponent(c.name));
    }
}

TEST_F(NativeDatabaseServiceTest, OpensOneSharedDatabasePerCleanedName) {
    auto first = service_->OpenDatabase("ITEMS.db");
    // The same object, not an equal one: callers that use one name share one database.
    EXPECT_EQ(first, service_->OpenDatabase("ITEMS.db"));

    auto nested = service_->OpenDatabase("a/ITEMS.db");
    // Different names that clean to the same text share a database too, so "a/ITEMS.db" and
    // "a_ITEMS.db" cannot be kept apart.
    EXPECT_EQ(nested, service_->OpenDatabase("a_ITEMS.db"));
    EXPECT_NE(first, nested);
    EXPECT_TRUE(fs::is_regular_file(dir_.File("a_ITEMS.db")));
    EXPECT_FALSE(fs::exists(dir_.File("a")));
}

TEST_F(NativeDatabaseServiceTest, CreatesFilesReadableByTheOwnerOnly) {
    auto database = service_->OpenDatabase("private.db");
    ASSERT_TRUE(database->CreateTable("HITS", kColumns, kTypes, kConstraints));
    // Something must be written before the check, since the -wal and -shm files come into being
    // with use; they are there while the database stays open.
    ASSERT_TRUE(database->Insert("HITS", {{"BODY", Variant::FromString("secret")}}));
    for (const char* name : {"private.db", "private.db-wal", "private.db-shm"}) {
        SCOPED_TRACE(name);
        struct stat info {};
        ASSERT_EQ(0, ::stat(dir_.File(name).c_str(), &info));
        // The mask leaves the permission bits and drops the file type, so 0600 means that group
        // and others get nothing.
        EXPECT_EQ(0600u, info.st_mode & 0777u);
    }
}

TEST_F(NativeDatabaseServiceTest, OpensInWalMode) {
    auto database = service_->OpenDatabase("wal.db");
    ASSERT_TRUE(database->CreateTable("HITS", kColumns, kTypes, kConstraints));
    // WAL mode is recorded in the database file itself, so a second connection can read it back
    // without setting it.
    sqlite3* reader = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(dir_.File("wal.db").c_str(), &reader));
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(reader, "PRAGMA journal_mode", -1, &statement, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(statement));
    EXPECT_STREQ("wal", reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(reader);
}

// Callers try to open again for every hit: the folder is named in one warning only.
TEST_F(NativeDatabaseServiceTest, AFolderInPlaceOfTheFileRaisesWithOneWarningAndCachesNothing) {
    Testing::ScopedLogCapture log(LoggingMode::WARNING_LOG);
    // A folder with the database's own name makes the open fail, whatever the rights of the user
    // running the test.
    fs::create_directory(dir_.File("taken.db"));
    for (int attempt = 0; attempt < 3; ++attempt) {
        try {
            service_->OpenDatabase("taken.db");
            ADD_FAILURE() << "no error raised";
        } catch (const SdkError& error) {
            EXPECT_EQ("database.open_error.folder", error.GetCode());
            // CodeIs also accepts the more general code, so a caller can handle open errors
            // without knowing the folder case.
            EXPECT_TRUE(error.CodeIs("database.open_error"));
            EXPECT_EQ(dir_.File("taken.db") + " is a folder", error.GetMessage());
        }
    }
    // Three attempts, one line: the repeats must add nothing at warning level.
    ASSERT_EQ(1u, log.Lines().size());
    EXPECT_TRUE(log.Has({"warning", "DatabaseService",
                         "Database file " + dir_.File("taken.db") +
                             " is a folder; nothing of this kind is stored until it is removed"}));
    // A failed open leaves no entry behind, so the service has nothing to delete under this name
    // and the folder stays.
    EXPECT_FALSE(service_->DeleteDatabase("taken.db"));
    EXPECT_TRUE(fs::is_directory(dir_.File("taken.db")));
}

// A cache folder that cannot be made (its parent is a file, which holds as root
// too): callers try again on every hit, and the file is named with the system's
// reason in one error line, the repeats at the debug level. Once the file opens,
// the next fault is named again at once.
TEST_F(NativeDatabaseServiceTest, AFileThatCannotBeOpenedIsNamedWithTheReasonInOneErrorLine) {
    // Captured at debug level so that the quieter repeats are visible and can be counted.
    Testing::ScopedLogCapture log(LoggingMode::DEBUG_LOG);
    const std::string cache = dir_.File("cache");
    const std::string line =
        "<hits.db> failed to open: unable to open database file (" + cache + "/hits.db: Not a directory)";
    // Puts a plain file where the cache folder should be, then opens through a new service. The
    // path must be free or hold a file when this is called, since a stream cannot write over a
    // folder.
    const auto failAndCount = [&](int attempts) {
        std::ofstream(cache) << "in the way";
        auto service = CreateNativeDatabaseService(CacheDir(cache));
        for (int attempt = 0; attempt < attempts; ++attempt) {
            try {
                service->OpenDatabase("hits.db");
                ADD_FAILURE() << "no error raised";
            } catch (const SdkError& error) {
                EXPECT_EQ("database.open_error", error.GetCode());
                EXPECT_EQ("unable to open database filehits.db", error.GetMessage());
            }
        }
    };
    failAndCount(20);
    // One line per attempt: the first at error level and the other 19 at debug level, all with the
    // same text.
    ASSERT_EQ(20u, log.Lines().size());
    EXPECT_EQ((Testing::FakeLoggingService::Line{"error", "DatabaseService", line}), log.Lines().at(0));
    for (size_t i = 1; i < log.Lines().size(); ++i) {
        EXPECT_EQ((Testing::FakeLoggingService::Line{"debug", "DatabaseService", line}), log.Lines().at(i));
    }

    // Mended, the file opens; broken again, it is named again.
    fs::remove(cache);
    fs::create_directory(cache);
    ASSERT_NE(nullptr, CreateNativeDatabaseService(CacheDir(cache))->OpenDatabase("hits.db"));
    // The folder now holds the database that was just opened, so it is removed with its content to
    // make room for the plain file again.
    fs::remove_all(cache);
    // Without this the error line from the first round would still be there and satisfy the last
    // check.
    log.Service().Clear();
    failAndCount(1);
    EXPECT_TRUE(log.Has({"error", "DatabaseService", line}));
}

TEST_F(NativeDatabaseServiceTest, DeletesOnlyDatabasesItOpened) {
    { std::ofstream(dir_.File("foreign.db")) << "not ours"; }
    // Being in the cache folder is not enough: the service has not opened this file, so it returns
    // false and leaves the file alone.
    EXPECT_FALSE(service_->DeleteDatabase("foreign.db"));
    EXPECT_TRUE(fs::exists(dir_.File("foreign.db")));
    EXPECT_FALSE(service_->DeleteDatabase(""));

    // The file holds plain text, yet opening it succeeds, and from then on the service may delete
    // it.
    auto database = service_->OpenDatabase("foreign.db");
    EXPECT_TRUE(service_->DeleteDatabase("foreign.db"));
    EXPECT_FALSE(fs::exists(dir_.File("foreign.db")));
    // The first delete also forgot the name, so a repeat reports false.
    EXPECT_FALSE(service_->DeleteDatabase("foreign.db"));
}

TEST_F(NativeDatabaseServiceTest, DeleteRemovesTheWalFilesAndTheNextOpenStartsEmpty) {
    auto database = service_->OpenDatabase("hits.db");
    ASSERT_TRUE(database->CreateTable("HITS", kColumns, kTypes, kConstraints));
    ASSERT_TRUE(database->Insert("HITS", {{"BODY", Variant::FromString("a")}}));
    // Makes sure there is a log file to remove; otherwise its absence after the delete would prove
    // nothing.
    ASSERT_TRUE(fs::exists(dir_.File("hits.db-wal")));

    // The log files have to go together with the main file, as a leftover log could be taken for
    // part of the next database of that name.
    EXPECT_TRUE(service_->DeleteDatabase("hits.db"));
    for (const char* name : {"hits.db", "hits.db-wal", "hits.db-shm", "hits.db-journal"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fs::exists(dir_.File(name)));
    }
    // The old object is closed for good: it can never write into the new file.
    try {
        database->Insert("HITS", {{"BODY", Variant::FromString("late")}});
        FAIL() << "no error raised";
    } catch (const SdkError& error) {
        EXPECT_EQ("database.query_exec_error", error.GetCode());
        EXPECT_EQ("Database is closed", error.GetMessage());
    }

    auto fresh = service_->OpenDatabase("hits.db");
    // The test still holds the old object, so the new one cannot have received the same address
    // and the comparison is meaningful.
    EXPECT_NE(database, fresh);
    ASSERT_TRUE(fresh->CreateTable("HITS", kColumns, kTypes, kConstraints));
    EXPECT_EQ(0, fresh->RunQuery(QueryBuilder("HITS", {"ID"}).Build())->GetCount());
}

TEST_F(NativeDatabaseServiceTest, AnEmptyCacheDirectoryGivesATemporaryDatabase) {
    auto service = CreateNativeDatabaseService(CacheDir(""));
    auto database = service->OpenDatabase("temp.db");
    ASSERT_TRUE(database->CreateTable("HITS", kColumns, kTypes, kConstraints));
    EXPECT_TRUE(database->Insert("HITS", {{"BODY", Variant::FromString("a")}}));
    // A bare relative name would have put the file in the working directory; nothing may appear
    // there.
    EXPECT_FALSE(fs::exists("temp.db"));
    // False although the database was opened, as there is no named file to remove.
    EXPECT_FALSE(service->DeleteDatabase("temp.db"));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

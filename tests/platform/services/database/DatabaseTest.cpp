/*
 * Exercises a SQLite-backed database class through its public calls, and checks the outcome both
 * through query results and through separate raw SQLite connections on the same file. The fixture
 * gives each test its own folder and an ITEMS table whose ID numbers the rows in insertion order,
 * which the expected values rely on. Failures are expected as SdkError with a fixed code, and
 * several tests go on using the database afterwards to show that an error leaves it usable. The
 * last test stands apart from the fixture: it starts the test binary a second time as a writer,
 * kills it, and compares the file with what the writer had reported.
 */
#include "platform/services/database/Database.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sqlite3.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>

#include "mobilecore/platformShim/QueryBuilder.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/Variant.h"
#include "support/TempDir.h"

namespace QuorvaneRarodezirMobile {
namespace {

using ColumnDataType = DatabaseInterface::ColumnDataType;
using ColumnConstraint = DatabaseInterface::ColumnConstraint;
using Values = std::map<std::string, std::shared_ptr<Variant>>;

// GoogleTest builds a new fixture object for each test, so no rows or kept counts pass from one
// test to the next.
class DatabaseTest : public ::testing::Test {
protected:
    // Types and constraints are matched to the column names by position, so a new column needs an
    // entry in all three lists, an empty one if it has no constraint.
    // CountRowsFollowsEveryChangeOfThisAndOtherConnections calls this a second time to make the
    // table again after dropping it.
    void SetUp() override {
        ASSERT_TRUE(database_->CreateTable(
            "ITEMS", {"ID", "BODY", "STAMP", "FLAG", "RATIO"},
            {ColumnDataType::INTEGER, ColumnDataType::TEXT, ColumnDataType::INTEGER, ColumnDataType::INTEGER,
             ColumnDataType::REAL},
            {{ColumnConstraint::PRIMARY_KEY, ColumnConstraint::AUTOINCREMENT}, {}, {}, {}, {}}));
    }

    // An empty string becomes an empty column list, which selects all five columns in table order;
    // any other text is passed as a single list entry. The order by ID makes row positions match
    // insertion order.
    std::shared_ptr<QueryResultInterface> SelectAll(const std::string& columns = "") {
        return database_->RunQuery(
            QueryBuilder("ITEMS", columns.empty() ? std::vector<std::string>{} : std::vector<std::string>{columns})
                .OrderBy("ID ASC")
                .Build());
    }

    // A failed ASSERT here returns from this helper alone: the calling test carries on, and its
    // later counts may then fail too.
    void InsertBodies(std::initializer_list<const char*> bodies) {
        for (const char* body : bodies) {
            ASSERT_TRUE(database_->Insert("ITEMS", {{"BODY", Variant::FromString(body)}}));
        }
    }

    // An empty message means the text is not checked, for cases where just the code matters. An
    // exception of another type is not caught here and fails the test through GoogleTest.
    static void ExpectQueryError(const std::function<void()>& statement, const std::string& message,
                                 const std::string& code = "database.query_exec_error") {
        try {
            statement();
            ADD_FAILURE() << "no error raised";
        } catch (const SdkError& error) {
            EXPECT_EQ(code, error.GetCode());
            if (!message.empty()) {
                EXPECT_EQ(message, error.GetMessage());
            }
        }
    }

    // Declared before the database, so the folder exists when the file is opened and is destroyed
    // after the database object.
    Testing::TempDir dir_;
    std::shared_ptr<Database> database_ = std::make_shared<Database>("items.db", dir_.Path());
};

TEST_F(DatabaseTest, StoresEachValueKindAndReadsItBackAsText) {
    // ID is left out, so SQLite assigns it: 1 for this row, 2 for the next. The STAMP value does
    // not fit in 32 bits and shows that the long path is not narrowed.
    ASSERT_TRUE(database_->Insert("ITEMS", {{"BODY", Variant::FromString("text")},
                                            {"STAMP", Variant::FromLong(5000000000)},
                                            {"FLAG", Variant::FromBoolean(true)},
                                            {"RATIO", Variant::FromDouble(0.1)}}));
    // BODY and RATIO are not named, so they are stored as NULL; the IsNull checks on columns 1 and
    // 4 below depend on that.
    ASSERT_TRUE(database_->Insert("ITEMS", {{"STAMP", Variant::FromInteger(-7)}, {"FLAG", Variant::FromBoolean(false)}}));
    auto result = SelectAll();
    ASSERT_EQ(2, result->GetCount());
    ASSERT_TRUE(result->MoveToFirst());
    EXPECT_EQ("1", result->GetString(0));
    EXPECT_EQ("text", result->GetString(1));
    EXPECT_EQ(5000000000, result->GetLong(2));
    EXPECT_EQ(1, result->GetInt(3));  // "1" stored as text becomes the integer 1 by column affinity
    // A REAL column holds a number, which SQLite itself would print as 0.1. The six decimals pin
    // the text format that the result hands out.
    EXPECT_EQ("0.100000", result->GetString(4));
    EXPECT_DOUBLE_EQ(0.1, result->GetDouble(4));
    ASSERT_TRUE(result->MoveToNext());
    EXPECT_TRUE(result->IsNull(1));  // a NULL column reads as empty text
    EXPECT_EQ(-7, result->GetInt(2));
    EXPECT_EQ(0, result->GetInt(3));
    EXPECT_TRUE(result->IsNull(4));
    // Converting empty text to a number throws, so a caller has to test IsNull before reading a
    // column that may be NULL.
    EXPECT_THROW(result->GetInt(4), std::invalid_argument);
}

TEST_F(DatabaseTest, StoresLongTextWhole) {
    // Marks at the first, middle and last positions make a cut, a shift or a stop at the zero byte
    // visible in the comparison.
    std::string body(5000, 'x');
    body[0] = 'a';
    body[4999] = 'z';
    body[2500] = '\0';  // even a zero byte does not cut the text
    ASSERT_TRUE(database_->Insert("ITEMS", {{"BODY", Variant::FromString(body)}}));
    auto result = SelectAll("BODY");
    ASSERT_TRUE(result->MoveToFirst());
    EXPECT_EQ(body, result->GetString(0));
}

// Insert reports a missing table with its own text, trailing newline included, whereas Delete and
// RunQuery pass on SQLite's "no such table" wording.
TEST_F(DatabaseTest, InsertIntoAMissingTableRaises) {
    ExpectQueryError([&] { database_->Insert("NOPE", {{"BODY", Variant::FromString("a")}}); },
                     "Table does not exist\n");
}

// Rows inserted together are all kept, in their order, or none: a row that fails
// rolls back the rows before it, and the kept count follows.
TEST_F(DatabaseTest, InsertRowsKeepsAllTheRowsOrNone) {
    InsertBodies({"before"});
    ASSERT_EQ(1, database_->CountRows("ITEMS"));
    // The first two rows are valid and the null Variant in the third fails, so the error comes
    // after rows have already been accepted.
    const std::vector<Values> failing = {{{"BODY", Variant::FromString("a")}},
                                         {{"BODY", Variant::FromString("b")}},
                                         {{"BODY", Variant::FromNull()}}};
    ExpectQueryError([&] { database_->InsertRows("ITEMS", failing); }, "");
    // Checked twice on purpose: CountRows may answer from a kept number, while the select counts
    // what the table really holds.
    EXPECT_EQ(1, database_->CountRows("ITEMS"));
    EXPECT_EQ(1, SelectAll()->GetCount());

    // Rows of one call may name different columns; the first leaves STAMP as NULL.
    ASSERT_TRUE(database_->InsertRows(
        "ITEMS", {{{"BODY", Variant::FromString("c")}},
                  {{"BODY", Variant::FromString("d")}, {"STAMP", Variant::FromLong(7)}}}));
    EXPECT_EQ(3, database_->CountRows("ITEMS"));
    auto rows = SelectAll("BODY");
    std::vector<std::string> bodies;
    ASSERT_TRUE(rows->MoveToFirst());
    // Bounded by GetCount because MoveToNext keeps returning true on the last row and so cannot
    // end a loop.
    for (int32_t row = 0; row < rows->GetCount(); ++row, rows->MoveToNext()) {
        bodies.push_back(rows->GetString(0));
    }
    EXPECT_EQ((std::vector<std::string>{"before", "c", "d"}), bodies);

    // A missing table is named as for a single insert, and nothing is left open.
    ExpectQueryError([&] { database_->InsertRows("NOPE", {{{"BODY", Variant::FromString("a")}}}); },
                     "Table does not exist\n");
    // Fails if the refused call had left a transaction half open. The count is the three rows from
    // before plus this one.
    InsertBodies({"after"});
    EXPECT_EQ(4, database_->CountRows("ITEMS"));
}

// Pasted between quotes, the name would give a condition of the form name = 'x' OR '1'='1', which
// holds for any row of the schema table.
TEST_F(DatabaseTest, TableCheckBindsTheName) {
    // A name that would make a pasted check true must not pass it.
    ExpectQueryError([&] { database_->Insert("x' OR '1'='1", {{"BODY", Variant::FromString("a")}}); },
                     "Table does not exist\n");
}

TEST_F(DatabaseTest, FailingStatementsRaiseSqliteErrorText) {
    // A row without a single value is refused rather than stored as a row of defaults.
    ExpectQueryError([&] { database_->Insert("ITEMS", {}); }, "");
    ExpectQueryError([&] { database_->Update("ITEMS", {{"NOPE", Variant::FromInteger(1)}}, "", {}); },
                     "no such column: NOPE");
    ExpectQueryError([&] { database_->Delete("NOPE", "", {}); }, "no such table: NOPE");
    ExpectQueryError([&] { database_->RunQuery(QueryBuilder("NOPE", {}).Build()); }, "no such table: NOPE");
    // A null Variant is an error, unlike a column left out of the map, which is stored as NULL. A
    // vector Variant, tried next, is refused in the same way.
    ExpectQueryError([&] { database_->Insert("ITEMS", {{"BODY", Variant::FromNull()}}); }, "");
    ExpectQueryError(
        [&] { database_->Insert("ITEMS", {{"BODY", Variant::FromVariantVector({Variant::FromInteger(1)})}}); }, "");
    // The database stays usable after each failure.
    InsertBodies({"still fine"});
    // One row in total also proves that none of the failed inserts above stored anything.
    EXPECT_EQ(1, SelectAll()->GetCount());
}

TEST_F(DatabaseTest, WhereArgumentsAreBoundNeverPasted) {
    InsertBodies({"a", "b", "c"});
    // Bound as one value, "1 OR 1=1" is text that is no number, so it equals no ID and all three
    // rows stay. The call still returns true: matching nothing is not a failure.
    EXPECT_TRUE(database_->Delete("ITEMS", "ID = ?", {"1 OR 1=1"}));
    EXPECT_EQ(3, SelectAll()->GetCount());
    EXPECT_TRUE(database_->Update("ITEMS", {{"BODY", Variant::FromString("x")}}, "BODY = ?", {"a' OR '1'='1"}));
    // Neither text may be found: "x" would mean that the update hit a row, the other that its
    // argument ended up as data.
    EXPECT_EQ(0, database_->RunQuery(QueryBuilder("ITEMS", {}).Selection("BODY = ?", {"x"}).Build())->GetCount());
    EXPECT_EQ(0, database_->RunQuery(QueryBuilder("ITEMS", {}).Selection("BODY = ?", {"a' OR '1'='1"}).Build())
                     ->GetCount());
}

TEST_F(DatabaseTest, WhereArgumentsFillThePlaceholdersInOrder) {
    InsertBodies({"a", "b", "c"});
    // A text identifier still matches the integer ID column.
    EXPECT_TRUE(database_->Update("ITEMS", {{"STAMP", Variant::FromInteger(7)}}, "ID = ?", {"2"}));
    // STAMP is 7 in the row with ID 2 alone, so getting "b" back shows that the set value and the
    // WHERE argument were not swapped.
    auto result = database_->RunQuery(QueryBuilder("ITEMS", {"BODY"}).Selection("STAMP = ?", {"7"}).Build());
    ASSERT_EQ(1, result->GetCount());
    ASSERT_TRUE(result->MoveToFirst());
    EXPECT_EQ("b", result->GetString(0));

    // Rows are (1,a), (2,b), (3,c) and the clause is ID = ? AND BODY = ?. With "3" alone, BODY =
    // NULL is never true and 3 rows remain; with "3" and "c", row 3 goes and 2 remain.
    const struct {
        std::vector<std::string> arguments;
        int remaining;
    } cases[] = {
        {{"3"}, 3},            // the second placeholder is NULL, which matches nothing
        {{"3", "c"}, 2},       // both placeholders filled
        {{"3", "c", "5"}, 2},  // an argument without placeholder is ignored
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.size());
        // Each round opens the same file again, so the table may already exist, and CreateTable
        // has to return true for that as well.
        auto copy = std::make_shared<Database>("case.db", dir_.Path());
        ASSERT_TRUE(copy->CreateTable("T", {"ID", "BODY"}, {ColumnDataType::INTEGER, ColumnDataType::TEXT},
                                      {{ColumnConstraint::PRIMARY_KEY}, {}}));
        // Clears the rows of the previous round. This key has no AUTOINCREMENT, so numbering in
        // the emptied table starts at 1 again and "c" gets ID 3 in each round; with AUTOINCREMENT
        // the later cases would match nothing.
        ASSERT_TRUE(copy->Delete("T", "", {}));
        for (const char* body : {"a", "b", "c"}) {
            ASSERT_TRUE(copy->Insert("T", {{"BODY", Variant::FromString(body)}}));
        }
        ASSERT_TRUE(copy->Delete("T", "ID = ? AND BODY = ?", c.arguments));
        EXPECT_EQ(c.remaining, copy->RunQuery(QueryBuilder("T", {"ID"}).Build())->GetCount());
    }
}

TEST_F(DatabaseTest, EmptyWhereClauseSelectsEveryRow) {
    InsertBodies({"a", "b"});
    // An empty clause means no filter at all, so a caller that passes one by mistake changes or
    // deletes the whole table.
    EXPECT_TRUE(database_->Update("ITEMS", {{"STAMP", Variant::FromInteger(9)}}, "", {}));
    auto result = database_->RunQuery(QueryBuilder("ITEMS", {"STAMP"}).Selection("STAMP = ?", {"9"}).Build());
    EXPECT_EQ(2, result->GetCount());
    EXPECT_TRUE(database_->Delete("ITEMS", "", {}));
    EXPECT_EQ(0, SelectAll()->GetCount());
}

TEST_F(DatabaseTest, RunQueryAppliesEveryClause) {
    InsertBodies({"a", "b", "b", "c"});
    // The groups are a:1, b:2 and c:1, and the HAVING clause leaves just b.
    auto grouped = database_->RunQuery(
        QueryBuilder("ITEMS", {"BODY", "COUNT(*)"}).GroupBy("BODY").Having("COUNT(*) > 1").Build());
    ASSERT_EQ(1, grouped->GetCount());
    ASSERT_TRUE(grouped->MoveToFirst());
    EXPECT_EQ("b", grouped->GetString(0));
    EXPECT_EQ(2, grouped->GetInt(1));

    // Sorting comes before the limit, so the one row left is the highest ID, 4, and not the first
    // row stored.
    auto newest = database_->RunQuery(QueryBuilder("ITEMS", {"ID", "BODY"}).OrderBy("ID DESC").Limit("1").Build());
    ASSERT_EQ(1, newest->GetCount());
    ASSERT_TRUE(newest->MoveToFirst());
    EXPECT_EQ("4", newest->GetString(0));
    EXPECT_EQ("c", newest->GetString(1));
}

TEST_F(DatabaseTest, CountRowsFollowsEveryChangeOfThisAndOtherConnections) {
    // Another connection on the same file, as a second process would have.
    sqlite3* other = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open((dir_.Path() + "/items.db").c_str(), &other));
    // Makes this connection wait up to five seconds for a lock instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(other, 5000);
    const auto by_other = [other](const char* sql) {
        ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, sql, nullptr, nullptr, nullptr)) << sqlite3_errmsg(other);
    };
    // The steps build on each other: rows is the total after the change, counting all earlier
    // ones, so adding or moving a step shifts the numbers that follow.
    struct Step {
        const char* what;
        std::function<void()> change;
        int64_t rows;
    };
    const std::vector<Step> steps = {
        {"empty table", [] {}, 0},
        {"three inserts", [&] { InsertBodies({"a", "b", "c"}); }, 3},
        {"a delete that matches one row", [&] { ASSERT_TRUE(database_->Delete("ITEMS", "BODY = ?", {"b"})); }, 2},
        {"a delete that matches none", [&] { ASSERT_TRUE(database_->Delete("ITEMS", "BODY = ?", {"zz"})); }, 2},
        {"an update", [&] { ASSERT_TRUE(database_->Update("ITEMS", {{"STAMP", Variant::FromInteger(1)}}, "", {})); }, 2},
        // Commits of another connection are seen, whatever this one kept.
        {"an insert by another connection", [&] { by_other("INSERT INTO ITEMS (BODY) VALUES ('d')"); }, 3},
        {"then one by this connection", [&] { InsertBodies({"e"}); }, 4},
        {"a delete by another connection", [&] { by_other("DELETE FROM ITEMS WHERE BODY = 'a'"); }, 3},
        {"a delete of every row", [&] { ASSERT_TRUE(database_->Delete("ITEMS", "", {})); }, 0},
        {"one more insert", [&] { InsertBodies({"f"}); }, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Asked after each step, so a number kept from the step before is there to go stale; the
        // select below gives the real total to compare with.
        EXPECT_EQ(step.rows, database_->CountRows("ITEMS"));
        EXPECT_EQ(step.rows, database_->RunQuery(QueryBuilder("ITEMS", {"ID"}).Build())->GetCount());
    }
    sqlite3_close(other);

    // A dropped table is missing until it is made again, then counted afresh.
    ASSERT_TRUE(database_->DeleteTable("ITEMS"));
    // A count kept from before the drop, 1 here, must not be returned for a table that is gone.
    ExpectQueryError([&] { database_->CountRows("ITEMS"); }, "no such table: ITEMS");
    SetUp();
    EXPECT_EQ(0, database_->CountRows("ITEMS"));
}

TEST_F(DatabaseTest, DeleteTableDropsItOnce) {
    EXPECT_TRUE(database_->DeleteTable("ITEMS"));
    // Dropping a table that is already gone also returns true, so callers need not check for it
    // first; the insert below shows that it really is gone.
    EXPECT_TRUE(database_->DeleteTable("ITEMS"));
    ExpectQueryError([&] { database_->Insert("ITEMS", {{"BODY", Variant::FromString("a")}}); },
                     "Table does not exist\n");
}

TEST_F(DatabaseTest, BlobColumnsReadAsEmptyText) {
    sqlite3* other = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(dir_.File("items.db").c_str(), &other));
    // Written through raw SQLite as a blob literal. A TEXT column does not convert blobs, so the
    // value keeps its blob type in the file.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(other, "INSERT INTO ITEMS (BODY) VALUES (x'0102')", nullptr, nullptr, nullptr));
    sqlite3_close(other);
    auto result = SelectAll("BODY");
    ASSERT_TRUE(result->MoveToFirst());
    // IsNull looks the same for a blob as for NULL, so it cannot tell the two apart.
    EXPECT_TRUE(result->IsNull(0));
    EXPECT_THROW(result->GetInt(0), std::invalid_argument);
}

TEST_F(DatabaseTest, AReaderOnAnotherConnectionDoesNotBlockWrites) {
    InsertBodies({"a", "b"});
    sqlite3* reader = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(dir_.File("items.db").c_str(), &reader));
    sqlite3_stmt* statement = nullptr;
    // A statement that has been stepped and neither reset nor finalized keeps its read lock. With
    // a rollback journal the commits below would have to wait for it; with a write-ahead log they
    // go through.
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(reader, "SELECT ID FROM ITEMS", -1, &statement, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(statement));  // the reader now holds a read transaction
    EXPECT_TRUE(database_->Delete("ITEMS", "ID = ?", {"1"}));
    InsertBodies({"c"});
    // Finalized first, because sqlite3_close refuses to close a connection that still has open
    // statements.
    sqlite3_finalize(statement);
    sqlite3_close(reader);
    EXPECT_EQ(2, SelectAll()->GetCount());
}

TEST_F(DatabaseTest, ADamagedFileOpensAndFailsOnItsFirstStatement) {
    // One page of plain letters without SQLite's header. The stream in the braces is a temporary,
    // so the content is flushed and closed before the database opens the file.
    const std::string path = dir_.File("damaged.db");
    { std::ofstream(path) << std::string(4096, 'g'); }
    // Construction must not throw here; the damage is reported by the first query, under a longer
    // code than ordinary statement errors.
    auto damaged = std::make_shared<Database>("damaged.db", dir_.Path());
    // The code tells a damaged file from a statement that is wrong for a sound one.
    ExpectQueryError([&] { damaged->RunQuery(QueryBuilder("T", {}).Build()); }, "file is not a database",
                     "database.query_exec_error.not_a_database");
}

// A writer killed in the middle of its inserts: the file must reopen intact with
// every row whose insert had returned. The test runs itself again as the writer
// (this same test, with QRM_CRASH_WRITER_DIR set) so the writer is a fresh process.
constexpr const char* kWriterDirVariable = "QRM_CRASH_WRITER_DIR";
// The descriptor number on which the writer finds the pipe. The parent places the write end there
// when it spawns the process, so both sides must use the same constant.
constexpr int kWriterReportFd = 3;

// Both processes compute the text from the row number, so the parent can check the content of a
// row knowing only its number. At over 500 bytes a row, 2000 rows come to about a megabyte.
std::string Body(int row) { return "row " + std::to_string(row) + std::string(500, '.'); }

// Does not return: the loop ends when the process is killed or when a report can no longer be
// written.
[[noreturn]] void RunCrashWriter(const std::string& directory) {
    Database database("crash.db", directory);
    database.CreateTable("HITS", {"ID", "BODY"}, {ColumnDataType::INTEGER, ColumnDataType::TEXT},
                         {{ColumnConstraint::PRIMARY_KEY, ColumnConstraint::AUTOINCREMENT}, {}});
    for (int row = 1;; ++row) {
        // The insert must return before the number is sent. In that order a reported number stands
        // for a finished insert; the other way round the parent could expect a row that was never
        // stored.
        database.Insert("HITS", {{"BODY", Variant::FromString(Body(row))}});
        const std::string report = std::to_string(row) + "\n";
        if (::write(kWriterReportFd, report.data(), report.size()) < 0) {
            // Leaves without running destructors or exit handlers. The parent sees a normal exit
            // instead of a signal and fails its WIFSIGNALED check.
            std::_Exit(1);
        }
    }
}

TEST(DatabaseCrashTest, KilledWriterLeavesEveryCommittedRow) {
    // Taken in the spawned process only, where the variable is set; the rest of the body is the
    // parent's part.
    if (const char* directory = std::getenv(kWriterDirVariable)) {
        RunCrashWriter(directory);
    }
    Testing::TempDir dir;
    int report[2];
    ASSERT_EQ(0, ::pipe(report));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, report[0]);  // first: it may be the report descriptor's number
    posix_spawn_file_actions_adddup2(&actions, report[1], kWriterReportFd);
    // Keeps the writer's own GoogleTest output out of this run's output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string environment = std::string(kWriterDirVariable) + "=" + dir.Path();
    // Has to match this test's suite and name exactly: if they are renamed and this is not, the
    // new process finds no test to run and ends on its own.
    const std::string filter = "--gtest_filter=DatabaseCrashTest.KilledWriterLeavesEveryCommittedRow";
    char* argv[] = {const_cast<char*>("writer"), const_cast<char*>(filter.c_str()), nullptr};
    // Holds borrowed pointers into the current environment and into the string above, so both must
    // stay alive until the spawn. The list must end in a null pointer.
    std::vector<char*> envp;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        envp.push_back(*variable);
    }
    envp.push_back(const_cast<char*>(environment.c_str()));
    envp.push_back(nullptr);
    pid_t writer = 0;
    // On Linux this path names the running executable, so the writer is the same build as the
    // test.
    ASSERT_EQ(0, posix_spawn(&writer, "/proc/self/exe", &actions, nullptr, argv, envp.data()));
    posix_spawn_file_actions_destroy(&actions);
    ::close(report[1]);

    // Read reports until enough rows are in, kill the writer mid-stream, then drain
    // what it had reported before it died.
    std::string reported;
    int committed = 0;
    bool killed = false;
    char buffer[4096];
    for (;;) {
        // Returns 0 once no write end is open: the parent has closed its copy, and the writer's go
        // when it dies. That is what ends the loop after the kill.
        const ssize_t count = ::read(report[0], buffer, sizeof(buffer));
        if (count <= 0) {
            break;
        }
        reported.append(buffer, count);
        // A read can stop in the middle of a number, so only text up to the last newline counts.
        // With "1998\n1999\n20" the last newline is at 9 and the one before at 4; the text from 5
        // on is "1999\n20", and stoi stops at the newline with 1999.
        const size_t end = reported.rfind('\n');
        if (end != std::string::npos) {
            const size_t start = reported.rfind('\n', end - 1);
            committed = std::stoi(reported.substr(start == std::string::npos ? 0 : start + 1));
        }
        // Compared with >= since one read may bring many reports and jump past 2000. Reading goes
        // on after the kill, because numbers still in the pipe also stand for finished inserts.
        if (!killed && committed >= 2000) {
            ::kill(writer, SIGKILL);
            killed = true;
        }
    }
    ::close(report[0]);
    int status = 0;
    ASSERT_EQ(writer, ::waitpid(writer, &status, 0));
    // Death by signal is what the test is about; a writer that left through an exit would not have
    // been interrupted.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended on its own";
    ASSERT_GE(committed, 2000);

    sqlite3* db = nullptr;
    // Opened with plain SQLite, so the check does not lean on the class under test.
    ASSERT_EQ(SQLITE_OK, sqlite3_open(dir.File("crash.db").c_str(), &db));
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr));
    ASSERT_EQ(SQLITE_ROW, sqlite3_step(statement));
    EXPECT_STREQ("ok", reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db, "SELECT ID, BODY FROM HITS ORDER BY ID", -1, &statement, nullptr));
    int row = 0;
    // Rows beyond the last report are allowed, as the kill may fall between an insert and its
    // report. With 2000 reported and 2001 stored the loop stops at 2000; with 1999 stored it ends
    // early and the comparison after it fails.
    while (sqlite3_step(statement) == SQLITE_ROW && row < committed) {
        ++row;
        ASSERT_EQ(row, sqlite3_column_int(statement, 0));
        ASSERT_EQ(Body(row), reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
    }
    EXPECT_EQ(committed, row);
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

// One open SQLite database file, running the few statements the hit databases need.
// NativeDatabaseService makes and caches it; the service's cache and every hit
// database that opened the name share it. Any thread may call it: each statement is
// prepared, bound, stepped to the end and finalized under the statement lock, so
// statements of different threads never interleave. Every value and where-argument is
// bound as a parameter; table and column names are code constants of the callers.
// The file runs in WAL mode with synchronous=NORMAL: a crash of the application loses
// nothing committed, and a reader on a second connection never makes a write fail.
// Prepared statements are kept per statement text and reused, so a hit queue's
// repeated select, insert and delete are parsed once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mobilecore/platformShim/DatabaseInterface.h"
#include "mobilecore/util/Object.h"

struct sqlite3;
struct sqlite3_stmt;

namespace QuorvaneRarodezirMobile {

class QueryResult;

class Database : public Object, public virtual DatabaseInterface {
public:
    // Opens `directory` + "/" + `name`, creating the file with mode 0600 when missing;
    // an empty directory gives a private temporary database that is not kept. Raises
    // "database.open_error" (SQLite's error text followed by the name) when it cannot,
    // after the error line "<name> failed to open: <SQLite's text> (<path>: <the
    // system's reason>)"; callers try again on every hit, so for one path the line
    // goes out once a minute while the fault lasts and at the debug level between.
    Database(const std::string& name, const std::string& directory);
    ~Database() override;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Every operation below returns true once its statement ran to the end; a failure
    // raises "database.query_exec_error" with SQLite's error text, so false is never
    // returned; a last code part names damage to the file (".corrupt",
    // ".not_a_database") and faults of the storage (".full", ".io", ".read_only",
    // ".cannot_open", ".busy", ".locked", ".out_of_memory"). The database stays usable
    // after a failed statement.
    bool CreateTable(const std::string& table, const std::vector<std::string>& columnNames,
                     const std::vector<ColumnDataType>& columnTypes,
                     const std::vector<std::vector<ColumnConstraint>>& columnConstraints) override;
    // Raises "database.query_exec_error" "Table does not exist\n" when the table is missing.
    bool Insert(const std::string& table, const std::map<std::string, std::shared_ptr<Variant>>& values) override;
    // One "BEGIN IMMEDIATE" ... "COMMIT" around the inserts. On a failure the
    // transaction is rolled back before the error is raised, so no row of the call is
    // kept; raises "Table does not exist\n" as Insert does.
    bool InsertRows(const std::string& table,
                    const std::vector<std::map<std::string, std::shared_ptr<Variant>>>& rows) override;
    std::shared_ptr<QueryResultInterface> RunQuery(const std::shared_ptr<Query>& query) override;
    // An empty where clause selects every row. Each "?" of it takes the next where
    // argument as a bound text value; extra arguments are ignored, a "?" without one is NULL.
    bool Update(const std::string& table, const std::map<std::string, std::shared_ptr<Variant>>& values,
                const std::string& where, const std::vector<std::string>& whereArgs) override;
    bool Delete(const std::string& table, const std::string& where,
                const std::vector<std::string>& whereArgs) override;
    bool DeleteTable(const std::string& table) override;
    // Counts the table once, then keeps the count as this object inserts and deletes
    // rows; "PRAGMA data_version" tells when another connection changed the file, and
    // only then is the table counted again. Raises "database.query_exec_error" when
    // the table is missing.
    int64_t CountRows(const std::string& table) override;
    // Does nothing: the connection closes when the last holder lets go of this object.
    void Close() override;

    // Closes the connection and removes the file with its "-journal", "-wal" and "-shm"
    // companions, under the statement lock, so no statement of another thread runs on a
    // half-deleted file and the closed connection can never touch a new file of the same
    // name. Returns true when the database file existed and was removed. Statements on
    // this object raise "database.query_exec_error" afterwards.
    bool CloseAndDeleteFiles();

    const std::string& GetName() const { return name_; }

private:
    // Binds the statement's parameters; false when SQLite refused a value.
    using Binder = std::function<bool(sqlite3_stmt*)>;

    bool TableExistQuery(const std::string& table);
    // Runs one statement under the statement lock; rows go to `result` when given.
    bool RunQuerySqlite(const std::string& sql, QueryResult* result, const Binder& binder);
    bool RunQuerySqliteLocked(const std::string& sql, QueryResult* result, const Binder& binder);
    // Binds `values` in key order as parameters first.., then `whereArgs` as text to the
    // remaining placeholders. Raises for a value kind that has no column form.
    static bool SqlBindStatement(sqlite3_stmt* statement, const std::map<std::string, std::shared_ptr<Variant>>& values,
                                 const std::vector<std::string>& whereArgs);
    // The INSERT statement of one row of `values`' columns.
    static std::string InsertStatementText(const std::string& table,
                                           const std::map<std::string, std::shared_ptr<Variant>>& values);
    // Raises "Table does not exist\n" when `table` is missing, after an insert failed.
    void ThrowIfTableMissing(const std::string& table);
    void ApplyConnectionSettingsLocked();
    using StatementCache = std::map<std::string, sqlite3_stmt*>;
    // A prepared statement for `sql` in a cache node of its own: taken out of
    // the cache, or newly prepared; raises like a failed statement. Moving the
    // node out and back in costs no allocation, whatever the text's length.
    StatementCache::node_type TakeStatementLocked(const std::string& sql);
    // Puts a statement that ran to its end back into the cache; finalizes it
    // otherwise, or when the cache is full or already holds one for its text.
    void ReturnStatementLocked(StatementCache::node_type node, bool succeeded);
    void CloseLocked();
    // The first column of the first row of `sql` as an integer (0 without rows).
    int64_t ReadIntegerLocked(const std::string& sql);
    // Moves the kept count of `table`, when there is one, by the rows the last
    // statement changed (`sign` -1 for a delete).
    void AdjustRowCountLocked(const std::string& table, int sign);
    // Moves the kept count of `table`, when there is one, by `rows`.
    void AddToRowCountLocked(const std::string& table, int64_t rows);

    // A table's row count and the data version it was true for.
    struct RowCount {
        int64_t rows = 0;
        int64_t data_version = 0;
    };

    const std::string name_;
    const std::string path_;  // empty for a temporary database
    std::mutex statement_mutex_;
    sqlite3* db_ = nullptr;  // guarded by statement_mutex_; null once closed and deleted
    StatementCache statements_;  // guarded by statement_mutex_
    std::map<std::string, RowCount> row_counts_;  // guarded by statement_mutex_
};

}  // namespace QuorvaneRarodezirMobile

#include "platform/services/database/Database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "mobilecore/platformShim/Query.h"
#include "mobilecore/platformShim/QueryStringBuilder.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/LogRateLimiter.h"
#include "mobilecore/util/NoDestructor.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/Variant.h"
#include "platform/services/database/QueryResult.h"

namespace QuorvaneRarodezirMobile {

namespace {

constexpr const char* kLogTag = "DatabaseService";
// Statement failures have always been logged under this tag; log readers match on it.
constexpr const char* kStatementLogTag = "MockDatabaseService";
// How long a statement waits for a lock held by another connection before failing.
constexpr int kBusyTimeoutMilliseconds = 5000;
constexpr const char* kFileSuffixes[] = {"-journal", "-wal", "-shm"};
// Callers build a handful of statement texts from code constants; the bound only
// guards against one that varies without end.
constexpr size_t kMaxCachedStatements = 32;

// SQLite's own text for the last failure on `db`.
std::string ErrorText(sqlite3* db) { return db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(SQLITE_NOMEM); }

// The code of a failed statement: "database.query_exec_error", with a last part
// that names the faults callers tell apart. Damage to the file (corrupt, not a
// database) makes a hit database start a new file; a fault of the storage (full,
// I/O, read-only, cannot open, busy, locked, out of memory) passes, and the file
// and its rows are kept.
std::string QueryErrorCode(int sqliteResult) {
    switch (sqliteResult & 0xff) {
        case SQLITE_CORRUPT:
            return "database.query_exec_error.corrupt";
        case SQLITE_NOTADB:
            return "database.query_exec_error.not_a_database";
        case SQLITE_FULL:
            return "database.query_exec_error.full";
        case SQLITE_IOERR:
            return "database.query_exec_error.io";
        case SQLITE_READONLY:
            return "database.query_exec_error.read_only";
        case SQLITE_CANTOPEN:
            return "database.query_exec_error.cannot_open";
        case SQLITE_BUSY:
            return "database.query_exec_error.busy";
        case SQLITE_LOCKED:
            return "database.query_exec_error.locked";
        case SQLITE_NOMEM:
            return "database.query_exec_error.out_of_memory";
        default:
            return "database.query_exec_error";
    }
}

// The one place where a failed statement becomes an SdkError; `sqliteResult` is
// SQLite's result code when SQLite refused the statement.
[[noreturn]] void ThrowQueryError(const std::string& message, int sqliteResult = SQLITE_ERROR) {
    throw SdkError(QueryErrorCode(sqliteResult), message, QRM_CURRENT_DEBUG_INFO());
}

std::string Join(const std::vector<std::string>& parts, const char* separator) {
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            joined += separator;
        }
        joined += parts[i];
    }
    return joined;
}

// A file that cannot be opened is tried again on every hit: its line goes out
// once a minute per path while the fault lasts.
LogRateLimiter& OpenFailureLog() {
    static NoDestructor<LogRateLimiter> limiter;
    return *limiter;
}

// Where-arguments fill only the placeholders of the where clause itself.
size_t CountPlaceholders(const std::string& where) { return std::count(where.begin(), where.end(), '?'); }

// The text form of one column of the current row; NULL and blobs read as empty text.
std::string ColumnText(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return std::to_string(sqlite3_column_int64(statement, column));
        case SQLITE_FLOAT: {
            // Six digits after the point, whatever the process locale.
            char buffer[512];
            const auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer),
                                                    sqlite3_column_double(statement, column),
                                                    std::chars_format::fixed, 6);
            return error == std::errc() ? std::string(buffer, end) : std::string();
        }
        case SQLITE_TEXT: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            return text != nullptr ? std::string(text, sqlite3_column_bytes(statement, column)) : std::string();
        }
        default:
            return std::string();
    }
}

}  // namespace

Database::Database(const std::string& name, const std::string& directory)
    : name_(name), path_(directory.empty() ? std::string() : directory + "/" + name) {
    // Why the file could not be made, when it could not.
    int create_errno = 0;
    if (!path_.empty()) {
        // SQLite creates files world-readable; hits may carry personal data, so the file
        // is made owner-only first. SQLite gives its journal, WAL and shared-memory files
        // the database file's mode.
        const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
        } else {
            create_errno = errno;
        }
    }
    sqlite3* db = nullptr;
    const int result = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK) {
        const std::string error = ErrorText(db);
        const int system_errno = create_errno != 0 ? create_errno : db != nullptr ? sqlite3_system_errno(db) : 0;
        sqlite3_close(db);
        const std::string where = path_.empty() ? std::string("temporary database") : path_;
        OpenFailureLog().Error(path_, kLogTag, "<%s> failed to open: %s (%s)", name_, error,
                               system_errno != 0 ? where + ": " + std::generic_category().message(system_errno)
                                                 : where);
        throw SdkError("database.open_error", error + name_, QRM_CURRENT_DEBUG_INFO());
    }
    OpenFailureLog().Ended(path_);
    db_ = db;
    ApplyConnectionSettingsLocked();
    Log::Trace(kLogTag, "<%s> opened successfully", name_);
}

Database::~Database() { CloseLocked(); }

void Database::CloseLocked() {
    for (auto& entry : statements_) {
        sqlite3_finalize(entry.second);
    }
    statements_.clear();
    row_counts_.clear();
    if (db_ != nullptr) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void Database::ApplyConnectionSettingsLocked() {
    sqlite3_busy_timeout(db_, kBusyTimeoutMilliseconds);
    if (path_.empty()) {
        return;  // a temporary database has no file to journal
    }
    // A file that is damaged fails here already; it stays open so that the first failing
    // statement makes its owner reset it.
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
        if (sqlite3_exec(db_, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) {
            Log::Warning(kLogTag, "<%s> could not apply %s: %s", name_, pragma, ErrorText(db_));
        }
    }
}

bool Database::CreateTable(const std::string& table, const std::vector<std::string>& columnNames,
                           const std::vector<ColumnDataType>& columnTypes,
                           const std::vector<std::vector<ColumnConstraint>>& columnConstraints) {
    std::lock_guard<std::mutex> lock(statement_mutex_);
    row_counts_.erase(table);
    return RunQuerySqliteLocked(
        QueryStringBuilder::PrepareCreateTableQueryString(table, columnNames, columnTypes, columnConstraints),
        nullptr, nullptr);
}

std::string Database::InsertStatementText(const std::string& table,
                                          const std::map<std::string, std::shared_ptr<Variant>>& values) {
    // Built in one string: this runs for every stored hit.
    std::string sql = "INSERT INTO " + table + " (";
    std::string placeholders;
    for (const auto& entry : values) {
        if (!placeholders.empty()) {
            sql += ", ";
            placeholders += ", ";
        }
        sql += entry.first;
        placeholders += '?';
    }
    sql += ") VALUES (";
    sql += placeholders;
    sql += ");";
    return sql;
}

void Database::ThrowIfTableMissing(const std::string& table) {
    // The table is checked only when an insert failed: a missing table is the one
    // failure callers tell apart, and checking every insert costs a statement per hit.
    if (!TableExistQuery(table)) {
        ThrowQueryError("Table does not exist\n");
    }
}

bool Database::Insert(const std::string& table, const std::map<std::string, std::shared_ptr<Variant>>& values) {
    const std::string sql = InsertStatementText(table, values);
    try {
        std::lock_guard<std::mutex> lock(statement_mutex_);
        RunQuerySqliteLocked(sql, nullptr,
                             [&values](sqlite3_stmt* statement) { return SqlBindStatement(statement, values, {}); });
        AdjustRowCountLocked(table, 1);
        return true;
    } catch (const SdkError&) {
        ThrowIfTableMissing(table);
        throw;
    }
}

bool Database::InsertRows(const std::string& table,
                          const std::vector<std::map<std::string, std::shared_ptr<Variant>>>& rows) {
    if (rows.empty()) {
        return true;
    }
    try {
        std::lock_guard<std::mutex> lock(statement_mutex_);
        // One commit for all the rows: a commit waits for the disk, an insert does not.
        RunQuerySqliteLocked("BEGIN IMMEDIATE", nullptr, nullptr);
        try {
            std::string sql;
            const std::map<std::string, std::shared_ptr<Variant>>* columns_of_sql = nullptr;
            for (const auto& values : rows) {
                // The rows of one caller share their columns: the text is made once.
                if (columns_of_sql == nullptr || columns_of_sql->size() != values.size() ||
                    !std::equal(values.begin(), values.end(), columns_of_sql->begin(),
                                [](const auto& a, const auto& b) { return a.first == b.first; })) {
                    sql = InsertStatementText(table, values);
                    columns_of_sql = &values;
                }
                RunQuerySqliteLocked(sql, nullptr, [&values](sqlite3_stmt* statement) {
                    return SqlBindStatement(statement, values, {});
                });
            }
            RunQuerySqliteLocked("COMMIT", nullptr, nullptr);
        } catch (...) {
            // SQLite may have rolled the transaction back itself (a full disk, say);
            // otherwise it is rolled back here, so that none of the rows is kept.
            if (db_ != nullptr && sqlite3_get_autocommit(db_) == 0 &&
                sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK) {
                Log::Error(kLogTag, "<%s> could not roll back a failed insert: %s", name_, ErrorText(db_));
            }
            // Counted afresh by the next CountRows.
            row_counts_.erase(table);
            throw;
        }
        AddToRowCountLocked(table, static_cast<int64_t>(rows.size()));
        return true;
    } catch (const SdkError&) {
        ThrowIfTableMissing(table);
        throw;
    }
}

std::shared_ptr<QueryResultInterface> Database::RunQuery(const std::shared_ptr<Query>& query) {
    if (!query) {
        ThrowQueryError("Query was null");
    }
    const std::vector<std::string> columns = query->GetColumns();
    std::string sql = "SELECT " + (columns.empty() ? std::string("*") : Join(columns, ", ")) + " FROM " +
                      query->GetTable() + " ";
    const std::string selection = query->GetSelection();
    std::vector<std::string> arguments;
    if (!selection.empty()) {
        sql += " WHERE " + selection;
        arguments = query->GetSelectionArgs();
        arguments.resize(std::min(arguments.size(), CountPlaceholders(selection)));
    }
    if (!query->GetGroupBy().empty()) {
        sql += " GROUP BY " + query->GetGroupBy() + " ";
    }
    if (!query->GetHaving().empty()) {
        sql += " HAVING " + query->GetHaving() + " ";
    }
    if (!query->GetOrderBy().empty()) {
        sql += " ORDER BY " + query->GetOrderBy() + " ";
    }
    if (!query->GetLimit().empty()) {
        sql += " LIMIT " + query->GetLimit() + " ";
    }
    auto result = std::make_shared<QueryResult>();
    RunQuerySqlite(sql, result.get(),
                   [&arguments](sqlite3_stmt* statement) { return SqlBindStatement(statement, {}, arguments); });
    return result;
}

bool Database::Update(const std::string& table, const std::map<std::string, std::shared_ptr<Variant>>& values,
                      const std::string& where, const std::vector<std::string>& whereArgs) {
    std::vector<std::string> assignments;
    for (const auto& entry : values) {
        assignments.push_back(entry.first + "=?");
    }
    std::string sql = "Update " + table + " SET " + Join(assignments, ", ");
    std::vector<std::string> arguments;
    if (!where.empty()) {
        sql += " WHERE " + where;
        arguments.assign(whereArgs.begin(), whereArgs.begin() + std::min(whereArgs.size(), CountPlaceholders(where)));
    }
    return RunQuerySqlite(sql, nullptr, [&values, &arguments](sqlite3_stmt* statement) {
        return SqlBindStatement(statement, values, arguments);
    });
}

bool Database::Delete(const std::string& table, const std::string& where, const std::vector<std::string>& whereArgs) {
    std::string sql = "DELETE FROM " + table;
    std::vector<std::string> arguments;
    if (!where.empty()) {
        sql += " WHERE " + where;
        arguments.assign(whereArgs.begin(), whereArgs.begin() + std::min(whereArgs.size(), CountPlaceholders(where)));
    }
    Log::Trace(kLogTag, "sql delete statement %s.\n", sql);
    std::lock_guard<std::mutex> lock(statement_mutex_);
    RunQuerySqliteLocked(sql, nullptr,
                         [&arguments](sqlite3_stmt* statement) { return SqlBindStatement(statement, {}, arguments); });
    AdjustRowCountLocked(table, -1);
    return true;
}

bool Database::DeleteTable(const std::string& table) {
    std::lock_guard<std::mutex> lock(statement_mutex_);
    row_counts_.erase(table);
    return RunQuerySqliteLocked("DROP TABLE IF EXISTS " + table, nullptr, nullptr);
}

int64_t Database::CountRows(const std::string& table) {
    std::lock_guard<std::mutex> lock(statement_mutex_);
    // Changes by this connection leave the data version as it is; a commit by any
    // other connection (a second process, a second handle on the file) moves it.
    const int64_t version = ReadIntegerLocked("PRAGMA data_version");
    const auto kept = row_counts_.find(table);
    if (kept != row_counts_.end() && kept->second.data_version == version) {
        return kept->second.rows;
    }
    RowCount count;
    count.rows = ReadIntegerLocked("SELECT COUNT(*) FROM " + table);
    count.data_version = version;
    row_counts_[table] = count;
    return count.rows;
}

int64_t Database::ReadIntegerLocked(const std::string& sql) {
    StatementCache::node_type node = TakeStatementLocked(sql);
    sqlite3_stmt* const statement = node.mapped();
    const int stepResult = sqlite3_step(statement);
    if (stepResult != SQLITE_ROW && stepResult != SQLITE_DONE) {
        const std::string error = ErrorText(db_);
        ReturnStatementLocked(std::move(node), false);
        ThrowQueryError(error);
    }
    const int64_t value = stepResult == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    ReturnStatementLocked(std::move(node), true);
    return value;
}

void Database::AdjustRowCountLocked(const std::string& table, int sign) {
    const auto kept = row_counts_.find(table);
    if (kept != row_counts_.end() && db_ != nullptr) {
        kept->second.rows = std::max<int64_t>(0, kept->second.rows + sign * static_cast<int64_t>(sqlite3_changes(db_)));
    }
}

void Database::AddToRowCountLocked(const std::string& table, int64_t rows) {
    const auto kept = row_counts_.find(table);
    if (kept != row_counts_.end()) {
        kept->second.rows += rows;
    }
}

void Database::Close() {}

bool Database::CloseAndDeleteFiles() {
    std::lock_guard<std::mutex> lock(statement_mutex_);
    // Closing first checkpoints the WAL into the file; a connection left open on a
    // deleted file would later remove the WAL of a new file of the same name.
    CloseLocked();
    if (path_.empty()) {
        return false;
    }
    std::error_code error;
    const bool existed = std::filesystem::exists(path_, error);
    const bool removed = existed && std::filesystem::remove(path_, error) && !error;
    for (const char* suffix : kFileSuffixes) {
        std::error_code ignored;
        std::filesystem::remove(path_ + suffix, ignored);
    }
    return removed;
}

bool Database::TableExistQuery(const std::string& table) {
    QueryResult result;
    RunQuerySqlite("SELECT name FROM sqlite_master WHERE type='table' AND name=?", &result,
                   [&table](sqlite3_stmt* statement) { return SqlBindStatement(statement, {}, {table}); });
    return result.GetCount() == 1;
}

bool Database::RunQuerySqlite(const std::string& sql, QueryResult* result, const Binder& binder) {
    std::lock_guard<std::mutex> lock(statement_mutex_);
    return RunQuerySqliteLocked(sql, result, binder);
}

bool Database::RunQuerySqliteLocked(const std::string& sql, QueryResult* result, const Binder& binder) {
    StatementCache::node_type node = TakeStatementLocked(sql);
    sqlite3_stmt* const statement = node.mapped();
    bool succeeded = false;
    try {
        if (binder && !binder(statement)) {
            ThrowQueryError(ErrorText(db_), sqlite3_errcode(db_));
        }
        std::vector<std::string> names;
        const int columnCount = sqlite3_column_count(statement);
        if (result != nullptr) {
            for (int column = 0; column < columnCount; ++column) {
                const char* name = sqlite3_column_name(statement, column);
                names.emplace_back(name != nullptr ? name : "");
            }
        }
        for (;;) {
            const int stepResult = sqlite3_step(statement);
            if (stepResult == SQLITE_DONE) {
                break;
            }
            if (stepResult != SQLITE_ROW) {
                const std::string error = ErrorText(db_);
                Log::Debug(kStatementLogTag, "ERROR inserting data: %s. Sql statement: %s\n", error,
                           std::string(sqlite3_sql(statement)));
                ThrowQueryError(error, stepResult);
            }
            if (result != nullptr) {
                std::vector<std::string> row;
                row.reserve(columnCount);
                for (int column = 0; column < columnCount; ++column) {
                    row.push_back(ColumnText(statement, column));
                }
                result->SetArgs(std::move(row), names);
            }
        }
        succeeded = true;
    } catch (...) {
        ReturnStatementLocked(std::move(node), false);
        throw;
    }
    ReturnStatementLocked(std::move(node), succeeded);
    return true;
}

Database::StatementCache::node_type Database::TakeStatementLocked(const std::string& sql) {
    if (db_ == nullptr) {
        ThrowQueryError("Database is closed");
    }
    const auto cached = statements_.find(sql);
    if (cached != statements_.end()) {
        return statements_.extract(cached);
    }
    sqlite3_stmt* statement = nullptr;
    const int prepared = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                            SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (prepared != SQLITE_OK) {
        const std::string error = ErrorText(db_);
        sqlite3_finalize(statement);
        Log::Debug(kStatementLogTag, "ERROR inserting data: %s. \n", error);
        ThrowQueryError(error, prepared);
    }
    if (statement == nullptr) {
        ThrowQueryError("Statement text is empty");
    }
    StatementCache made;
    made.emplace(sql, statement);
    return made.extract(made.begin());
}

void Database::ReturnStatementLocked(StatementCache::node_type node, bool succeeded) {
    sqlite3_stmt* const statement = node.mapped();
    if (!succeeded || db_ == nullptr || statements_.size() >= kMaxCachedStatements) {
        sqlite3_finalize(statement);
        return;
    }
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    // Should the cache hold one for this text already, the spare one is
    // finalized rather than lost.
    if (!statements_.insert(std::move(node)).inserted) {
        sqlite3_finalize(statement);
    }
}

bool Database::SqlBindStatement(sqlite3_stmt* statement,
                                const std::map<std::string, std::shared_ptr<Variant>>& values,
                                const std::vector<std::string>& whereArgs) {
    int index = 1;
    for (const auto& [column, value] : values) {
        int result = SQLITE_OK;
        switch (value ? value->GetKind() : VariantKind::VARIANT_NULL) {
            case VariantKind::STRING: {
                std::string text;
                if (value->GetString(text)) {
                    result = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                                 SQLITE_UTF8);
                }
                break;
            }
            case VariantKind::INTEGER: {
                int32_t number = 0;
                if (value->GetInteger(number)) {
                    result = sqlite3_bind_int(statement, index, number);
                }
                break;
            }
            case VariantKind::LONG: {
                int64_t number = 0;
                if (value->GetLong(number)) {
                    result = sqlite3_bind_int64(statement, index, number);
                }
                break;
            }
            case VariantKind::DOUBLE: {
                double number = 0;
                if (value->GetDouble(number)) {
                    result = sqlite3_bind_double(statement, index, number);
                }
                break;
            }
            case VariantKind::BOOLEAN: {
                bool flag = false;
                if (value->GetBoolean(flag)) {
                    result = sqlite3_bind_text(statement, index, flag ? "1" : "0", 1, SQLITE_TRANSIENT);
                }
                break;
            }
            default:
                ThrowQueryError("Value of column " + column + " has no column form");
        }
        if (result != SQLITE_OK) {
            return false;
        }
        ++index;
    }
    const int parameterCount = sqlite3_bind_parameter_count(statement);
    for (const std::string& argument : whereArgs) {
        if (index > parameterCount) {
            break;  // an argument without a placeholder is ignored
        }
        if (sqlite3_bind_text64(statement, index, argument.data(), argument.size(), SQLITE_TRANSIENT,
                                SQLITE_UTF8) != SQLITE_OK) {
            return false;
        }
        ++index;
    }
    return true;
}

}  // namespace QuorvaneRarodezirMobile

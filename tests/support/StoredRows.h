// Reads a kit's request file from a test with SQLite itself, beside the kit's
// own connection: how many rows a table holds, or how many hold a text in one
// column. Used by tests that must act once a request is stored, before it is
// sent, and by programs that count what the kit left stored. Callable from
// any thread; each call opens and closes its own read-only connection.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

namespace QuorvaneRarodezirMobile {
namespace Testing {

// Rows of `table` in the file at `path` whose `column` holds `part`; 0 while
// the file or the table cannot be read (not made yet, or busy past a second).
inline int CountStoredRowsHolding(const std::string& path, const std::string& table, const std::string& column,
                                  const std::string& part) {
    sqlite3* db = nullptr;
    int rows = 0;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        const std::string sql = "SELECT COUNT(*) FROM " + table + " WHERE instr(" + column + ", ?1) > 0";
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(statement, 1, part.c_str(), -1, SQLITE_TRANSIENT);
            if (sqlite3_step(statement) == SQLITE_ROW) {
                rows = sqlite3_column_int(statement, 0);
            }
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// Every row of `table` in the file at `path`; -1 while the file or the table
// cannot be read (not made yet, or busy past 5 s).
inline int64_t CountStoredRows(const std::string& path, const std::string& table) {
    sqlite3* db = nullptr;
    int64_t rows = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 5000);
        const std::string sql = "SELECT COUNT(*) FROM \"" + table + "\"";
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            rows = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

// One open SQLite database, handed out by `DatabaseServiceInterface`.
//
// Held by shared pointer by the hit database that opened it and by the service;
// the connection closes when the last holder lets go. It may be used from
// several threads: the implementation serialises its statements.
//
// Table and column names are pasted into SQL text, so they must be constants of
// the code, never text from outside. Values and where-arguments are always bound
// as values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/platformShim/Query.h"
#include "mobilecore/platformShim/QueryResultInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Variant;

class DatabaseInterface : public virtual ObjectInterface {
public:
    // SQL words: QueryStringBuilder::COLUMN_DATA_TYPE_MAP.
    enum class ColumnDataType : int32_t {
        INTEGER = 0,
        REAL = 1,
        TEXT = 2,
    };

    // SQL words: QueryStringBuilder::COLUMN_CONSTRAINT_MAP.
    enum class ColumnConstraint : int32_t {
        NOT_NULL = 0,
        UNIQUE = 1,
        PRIMARY_KEY = 2,
        AUTOINCREMENT = 3,
    };

    // Every operation below raises an SdkError whose code begins "database."
    // when its statement fails or the table does not exist.

    // Creates the table unless it exists (the statement of
    // QueryStringBuilder::PrepareCreateTableQueryString); one inner constraint
    // list per column. True when the table exists afterwards.
    virtual bool CreateTable(const std::string& table, const std::vector<std::string>& columnNames,
                             const std::vector<ColumnDataType>& columnDataTypes,
                             const std::vector<std::vector<ColumnConstraint>>& columnConstraints) = 0;

    // Inserts one row. Each value binds by its Variant kind (text, integer,
    // real; a boolean as 1 or 0), in the map's key order.
    virtual bool Insert(const std::string& table,
                        const std::map<std::string, std::shared_ptr<Variant>>& values) = 0;

    // Inserts the rows, in order, in one transaction: all of them are stored,
    // or, when it raises, none (the transaction is rolled back). Each row binds
    // as for Insert. True once the transaction committed.
    virtual bool InsertRows(const std::string& table,
                            const std::vector<std::map<std::string, std::shared_ptr<Variant>>>& rows) = 0;

    // Runs the SELECT that `query` describes; each "?" of its selection takes
    // the next selection argument as a bound text value.
    virtual std::shared_ptr<QueryResultInterface> RunQuery(const std::shared_ptr<Query>& query) = 0;

    // Sets `values` in the rows that `whereClause` selects, in every row when it
    // is empty. Each "?" of the clause takes the next of `whereArgs`, bound as
    // a text value.
    virtual bool Update(const std::string& table,
                        const std::map<std::string, std::shared_ptr<Variant>>& values,
                        const std::string& whereClause, const std::vector<std::string>& whereArgs) = 0;

    // Deletes the rows that `whereClause` selects, every row when it is empty;
    // arguments bound as for Update.
    virtual bool Delete(const std::string& table, const std::string& whereClause,
                        const std::vector<std::string>& whereArgs) = 0;

    // Drops the table when it exists.
    virtual bool DeleteTable(const std::string& table) = 0;

    // The number of rows in the table. Costs the same however many rows it
    // holds: the count is kept as rows are inserted and deleted, and counted
    // afresh only when another connection changed the file since.
    virtual int64_t CountRows(const std::string& table) = 0;

    virtual void Close() = 0;
};

}  // namespace QuorvaneRarodezirMobile

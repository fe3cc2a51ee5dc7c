// An immutable description of one SELECT: the table, the columns, and the
// WHERE, GROUP BY, HAVING, ORDER BY and LIMIT parts. The core never writes SQL
// for reading rows; it hands a Query to `DatabaseInterface::RunQuery`, which
// composes the statement and binds the selection arguments as values.
//
// Only QueryBuilder fills a Query; once built it never changes, so it may be
// shared and read from any thread. The table, column and clause texts are
// pasted into SQL and must be constants of the code; values belong in the
// selection arguments.
#pragma once

#include <string>
#include <vector>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class QueryBuilder;

class Query : public Object {
public:
    // The table read from.
    std::string GetTable() const;

    // The columns selected, in result-column order; empty means every column.
    std::vector<std::string> GetColumns() const;

    // The WHERE condition without the word WHERE; each "?" is a placeholder.
    std::string GetSelection() const;

    // The values of the selection's placeholders, in order.
    std::vector<std::string> GetSelectionArgs() const;

    // The remaining clauses without their SQL words; empty: clause absent.
    std::string GetGroupBy() const;
    std::string GetHaving() const;
    std::string GetOrderBy() const;
    std::string GetLimit() const;

private:
    friend class QueryBuilder;

    std::string table_;
    std::vector<std::string> columns_;
    std::string selection_;
    std::vector<std::string> selection_args_;
    std::string group_by_;
    std::string having_;
    std::string order_by_;
    std::string limit_;
};

}  // namespace QuorvaneRarodezirMobile

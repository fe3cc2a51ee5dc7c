// Makes the CREATE TABLE statement of a hit table from its schema: the only
// SQL text the core writes itself. The database service runs it from
// `DatabaseInterface::CreateTable`.
//
// Table and column names are pasted into the statement, so they must be
// constants of the code; a name that is not a plain SQL identifier (a letter or
// "_", then letters, digits or "_") gives the empty statement. The members are
// static, the maps are built once at load and only read afterwards, so any
// thread may call them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "mobilecore/platformShim/DatabaseInterface.h"

namespace QuorvaneRarodezirMobile {

class QueryStringBuilder {
public:
    QueryStringBuilder() = delete;

    static const std::map<DatabaseInterface::ColumnDataType, std::string>& COLUMN_DATA_TYPE_MAP;
    static const std::map<DatabaseInterface::ColumnConstraint, std::string>& COLUMN_CONSTRAINT_MAP;

    // "CREATE TABLE IF NOT EXISTS <table>(" then, per column, its name, a
    // blank, its type word, a blank and each of its constraint words followed
    // by a blank, with ", " between columns, then ")". The empty text when the
    // table name or the name list is empty, when the type or constraint lists
    // differ in length from the names, or when a name, type or constraint is
    // not one this builder can write.
    static std::string PrepareCreateTableQueryString(
        const std::string& table, const std::vector<std::string>& columnNames,
        const std::vector<DatabaseInterface::ColumnDataType>& columnDataTypes,
        const std::vector<std::vector<DatabaseInterface::ColumnConstraint>>& columnConstraints);

    // The SQL word of each type, in order; empty text for a value outside the
    // enumeration.
    static std::vector<std::string> GetColumnDataTypes(
        const std::vector<DatabaseInterface::ColumnDataType>& columnDataTypes);

    // One text per inner list: the SQL word of each constraint followed by a
    // blank; the empty text for an empty list, and for a list holding a value
    // outside the enumeration.
    static std::vector<std::string> GetColumnConstraints(
        const std::vector<std::vector<DatabaseInterface::ColumnConstraint>>& columnConstraints);
};

}  // namespace QuorvaneRarodezirMobile

/*
 * Assembles a CREATE TABLE statement from parallel lists, where index i of the names, types and
 * constraints describes one column. Two lookup maps turn the enumeration values into SQL words,
 * and names must pass an identifier check before they are pasted in. Any part that fails makes the
 * whole statement empty, so a partly built one is never returned.
 */
#include "mobilecore/platformShim/QueryStringBuilder.h"

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

namespace {

// Compares against ASCII ranges directly, so the locale has no influence and a blank, quote, dot
// or non-ASCII byte is refused. Reserved SQL words are not checked for.
bool IsSqlIdentifier(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        // A digit counts only after the first character: "A1" passes, "1A" does not.
        if (!letter && !(digit && i > 0)) {
            return false;
        }
    }
    return true;
}

// The words of one column's constraints, each followed by a blank; false for a
// value that has no word.
bool ConstraintWords(const std::vector<DatabaseInterface::ColumnConstraint>& constraints,
                     std::string& words) {
    words.clear();
    for (const auto constraint : constraints) {
        const auto it = QueryStringBuilder::COLUMN_CONSTRAINT_MAP.find(constraint);
        if (it == QueryStringBuilder::COLUMN_CONSTRAINT_MAP.end()) {
            // Drops the words gathered before the unknown value, so a failure never leaves a
            // partial list behind.
            words.clear();
            return false;
        }
        words += it->second;
        words += ' ';
    }
    return true;
}

}  // namespace

// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
const std::map<DatabaseInterface::ColumnDataType, std::string>& QueryStringBuilder::COLUMN_DATA_TYPE_MAP =
    *new std::map<DatabaseInterface::ColumnDataType, std::string>{
        {DatabaseInterface::ColumnDataType::INTEGER, "INTEGER"},
        {DatabaseInterface::ColumnDataType::REAL, "REAL"},
        {DatabaseInterface::ColumnDataType::TEXT, "TEXT"},
    };

// A constraint without an entry here makes ConstraintWords fail, so a new enumeration value needs
// its word added.
const std::map<DatabaseInterface::ColumnConstraint, std::string>& QueryStringBuilder::COLUMN_CONSTRAINT_MAP =
    *new std::map<DatabaseInterface::ColumnConstraint, std::string>{
        {DatabaseInterface::ColumnConstraint::NOT_NULL, "NOT NULL"},
        {DatabaseInterface::ColumnConstraint::UNIQUE, "UNIQUE"},
        {DatabaseInterface::ColumnConstraint::PRIMARY_KEY, "PRIMARY KEY"},
        {DatabaseInterface::ColumnConstraint::AUTOINCREMENT, "AUTOINCREMENT"},
    };

std::string QueryStringBuilder::PrepareCreateTableQueryString(
    const std::string& table, const std::vector<std::string>& columnNames,
    const std::vector<DatabaseInterface::ColumnDataType>& columnDataTypes,
    const std::vector<std::vector<DatabaseInterface::ColumnConstraint>>& columnConstraints) {
    // The loop below indexes the types and constraints by the position of the name, so the equal
    // lengths checked here keep those reads in range.
    if (table.empty() || columnNames.empty() || columnDataTypes.size() != columnNames.size() ||
        columnConstraints.size() != columnNames.size()) {
        return "";
    }
    // Names are pasted into the statement: anything but a plain identifier is
    // refused rather than quoted, so no name can change what the statement does.
    if (!IsSqlIdentifier(table)) {
        return "";
    }
    std::string query = StringUtils::FormatString("CREATE TABLE IF NOT EXISTS %s(", table);
    const auto types = GetColumnDataTypes(columnDataTypes);
    for (size_t i = 0; i < columnNames.size(); ++i) {
        std::string constraints;
        // An empty type word marks a value that the type map does not hold.
        if (!IsSqlIdentifier(columnNames[i]) || types[i].empty() ||
            !ConstraintWords(columnConstraints[i], constraints)) {
            return "";
        }
        // For table HITS with ID (INTEGER; PRIMARY_KEY, AUTOINCREMENT) and URL (TEXT; no
        // constraints) the result is "CREATE TABLE IF NOT EXISTS HITS(ID INTEGER PRIMARY KEY
        // AUTOINCREMENT , URL TEXT )". The blanks before the comma and the closing bracket come
        // from the blank that ends each part.
        query += columnNames[i] + " " + types[i] + " " + constraints;
        if (i + 1 < columnNames.size()) {
            query += ", ";
        }
    }
    query += ")";
    return query;
}

std::vector<std::string> QueryStringBuilder::GetColumnDataTypes(
    const std::vector<DatabaseInterface::ColumnDataType>& columnDataTypes) {
    std::vector<std::string> words;
    words.reserve(columnDataTypes.size());
    for (const auto type : columnDataTypes) {
        const auto it = COLUMN_DATA_TYPE_MAP.find(type);
        // An unknown type still takes a slot, which keeps the words aligned with the column
        // indexes.
        words.push_back(it == COLUMN_DATA_TYPE_MAP.end() ? std::string() : it->second);
    }
    return words;
}

std::vector<std::string> QueryStringBuilder::GetColumnConstraints(
    const std::vector<std::vector<DatabaseInterface::ColumnConstraint>>& columnConstraints) {
    std::vector<std::string> result;
    result.reserve(columnConstraints.size());
    for (const auto& constraints : columnConstraints) {
        std::string words;
        // The returned flag can be ignored because a failed call leaves the words empty.
        ConstraintWords(constraints, words);
        result.push_back(words);
    }
    return result;
}

}  // namespace QuorvaneRarodezirMobile

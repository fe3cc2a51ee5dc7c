/*
 * Pins down the SQL text that QueryStringBuilder produces, character by character, blanks
 * included. The word maps come first, then whole CREATE TABLE statements assembled from parallel
 * lists of names, types and constraints, then the two helpers that turn such lists into words. Bad
 * input shows as an empty statement, not as an exception.
 */
#include <gtest/gtest.h>

#include "mobilecore/platformShim/QueryStringBuilder.h"

using namespace QuorvaneRarodezirMobile;

namespace {

using Type = DatabaseInterface::ColumnDataType;
using Constraint = DatabaseInterface::ColumnConstraint;
using Strings = std::vector<std::string>;

}  // namespace

TEST(QueryStringBuilderTest, WordMapsHoldTheSqlWords) {
    EXPECT_EQ(QueryStringBuilder::COLUMN_DATA_TYPE_MAP,
              (std::map<Type, std::string>{{Type::INTEGER, "INTEGER"}, {Type::REAL, "REAL"}, {Type::TEXT, "TEXT"}}));
    EXPECT_EQ(QueryStringBuilder::COLUMN_CONSTRAINT_MAP,
              (std::map<Constraint, std::string>{{Constraint::NOT_NULL, "NOT NULL"},
                                                 {Constraint::UNIQUE, "UNIQUE"},
                                                 {Constraint::PRIMARY_KEY, "PRIMARY KEY"},
                                                 {Constraint::AUTOINCREMENT, "AUTOINCREMENT"}}));
    // The first and last enumerators are held at their numbers, so a value inserted between them
    // would shift the last one and fail here.
    EXPECT_EQ(static_cast<int32_t>(Type::INTEGER), 0);
    EXPECT_EQ(static_cast<int32_t>(Type::TEXT), 2);
    EXPECT_EQ(static_cast<int32_t>(Constraint::NOT_NULL), 0);
    EXPECT_EQ(static_cast<int32_t>(Constraint::AUTOINCREMENT), 3);
}

// A column is its name, its type word and a blank, then its constraint words, each followed by a
// blank; so "URL TEXT " is followed by ", " and the last column by ")". An empty expected text
// means refused input: lists of unequal length, no columns, a name that is no identifier, or an
// enumerator without a word.
TEST(QueryStringBuilderTest, CreateTableStatementsKeepABlankAfterEveryColumn) {
    struct Case {
        std::string name;
        std::string table;
        Strings names;
        std::vector<Type> types;
        std::vector<std::vector<Constraint>> constraints;
        std::string expected;
    };
    // Names become part of the SQL text itself, so one such as "T; DROP TABLE X" has to give no
    // statement at all.
    const std::vector<Case> cases = {
        {"hit table", "HITS", {"ID", "URL", "TIMESTAMP"}, {Type::INTEGER, Type::TEXT, Type::INTEGER},
         {{Constraint::PRIMARY_KEY, Constraint::AUTOINCREMENT}, {}, {}},
         "CREATE TABLE IF NOT EXISTS HITS(ID INTEGER PRIMARY KEY AUTOINCREMENT , URL TEXT , TIMESTAMP INTEGER )"},
        {"one column", "T", {"C"}, {Type::TEXT}, {{}}, "CREATE TABLE IF NOT EXISTS T(C TEXT )"},
        {"constraints in their order", "T", {"C"}, {Type::REAL}, {{Constraint::NOT_NULL, Constraint::UNIQUE}},
         "CREATE TABLE IF NOT EXISTS T(C REAL NOT NULL UNIQUE )"},
        {"three names, two types", "T", {"A", "B", "C"}, {Type::TEXT, Type::TEXT}, {{}, {}, {}}, ""},
        {"constraint lists short", "T", {"A", "B"}, {Type::TEXT, Type::TEXT}, {{}}, ""},
        {"empty table name", "", {"C"}, {Type::TEXT}, {{}}, ""},
        {"no names", "T", {}, {}, {}, ""},
        {"type outside the enumeration", "T", {"C"}, {static_cast<Type>(7)}, {{}}, ""},
        {"constraint outside the enumeration", "T", {"C"}, {Type::TEXT}, {{static_cast<Constraint>(9)}}, ""},
        {"identifier with digits and underscores", "_T1", {"c_2"}, {Type::INTEGER}, {{}},
         "CREATE TABLE IF NOT EXISTS _T1(c_2 INTEGER )"},
        {"table name that is not an identifier", "T; DROP TABLE X", {"C"}, {Type::TEXT}, {{}}, ""},
        {"column name that is not an identifier", "T", {"C TEXT); --"}, {Type::TEXT}, {{}}, ""},
        {"name starting with a digit", "T", {"1C"}, {Type::TEXT}, {{}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QueryStringBuilder::PrepareCreateTableQueryString(c.table, c.names, c.types, c.constraints),
                  c.expected);
    }
}

// Type words come back bare, while a constraint text ends in a blank. An empty constraint list
// still yields an entry, "", so index i of the result stays with column i.
TEST(QueryStringBuilderTest, WordListsFollowTheirInputs) {
    EXPECT_EQ(QueryStringBuilder::GetColumnDataTypes({Type::TEXT, Type::INTEGER, Type::REAL}),
              (Strings{"TEXT", "INTEGER", "REAL"}));
    EXPECT_EQ(QueryStringBuilder::GetColumnConstraints(
                  {{}, {Constraint::PRIMARY_KEY, Constraint::AUTOINCREMENT}, {Constraint::NOT_NULL}}),
              (Strings{"", "PRIMARY KEY AUTOINCREMENT ", "NOT NULL "}));
}

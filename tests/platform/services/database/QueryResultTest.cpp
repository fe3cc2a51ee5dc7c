/*
 * Tests the in-memory result of a query: rows of text with a cursor, and conversion to numbers on
 * reading. Rows are added first, then the cursor is moved to a row, and then columns are read by
 * index. The tests pin the edges of that order: no rows, a column past the end, a closed result,
 * and text that converts partly or not at all. Misuse of the result raises SdkError, while bad
 * numbers raise the standard library's exceptions.
 */
#include "platform/services/database/QueryResult.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <stdexcept>

#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {
namespace {

// Each SetArgs call adds one row: its values first, then the column names.
std::shared_ptr<QueryResult> ThreeRows() {
    auto result = std::make_shared<QueryResult>();
    result->SetArgs({"1", "first"}, {"ID", "BODY"});
    result->SetArgs({"2", "second"}, {"ID", "BODY"});
    result->SetArgs({"3", "third"}, {"ID", "BODY"});
    return result;
}

void ExpectError(const std::function<void()>& read, const char* code, const char* message) {
    try {
        read();
        ADD_FAILURE() << "no error raised";
    } catch (const SdkError& error) {
        EXPECT_EQ(code, error.GetCode());
        EXPECT_EQ(message, error.GetMessage());
    }
}

TEST(QueryResultTest, CursorStaysOnTheLastRow) {
    auto result = ThreeRows();
    EXPECT_EQ(3, result->GetCount());
    ASSERT_TRUE(result->MoveToFirst());
    EXPECT_EQ("first", result->GetString(1));
    // Four moves over three rows: two change the row and two stay on the third, still returning
    // true. A loop that waits for false would not end.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(result->MoveToNext());
    }
    EXPECT_EQ("third", result->GetString(1));
    ASSERT_TRUE(result->MoveToFirst());
    ASSERT_TRUE(result->MoveToLast());
    EXPECT_EQ(3, result->GetInt(0));
}

TEST(QueryResultTest, AnEmptyResultHasNoRowToMoveTo) {
    QueryResult result;
    EXPECT_EQ(0, result.GetCount());
    EXPECT_FALSE(result.MoveToFirst());
    EXPECT_FALSE(result.MoveToLast());
    EXPECT_FALSE(result.MoveToNext());
    // Reading without a current row is reported as an index error, the same as a bad column.
    ExpectError([&] { result.GetString(0); }, "database.queryresult_index_error", "Index error");
}

TEST(QueryResultTest, ColumnPastTheRowRaisesIndexError) {
    auto result = ThreeRows();
    result->MoveToFirst();
    // The row has columns 0 and 1, so 2 is the first index past the end.
    ExpectError([&] { result->GetString(2); }, "database.queryresult_index_error", "Index error");
}

TEST(QueryResultTest, ClosedResultRefusesReadsAndMoves) {
    auto result = ThreeRows();
    result->Close();
    // The count is 0 after closing and does not raise, unlike the reads and moves below.
    EXPECT_EQ(0, result->GetCount());
    const char* closed = "database.queryresult_already_closed";
    const char* message = "QueryResult is already closed";
    ExpectError([&] { result->GetString(0); }, closed, message);
    ExpectError([&] { result->IsNull(0); }, closed, message);
    ExpectError([&] { result->MoveToFirst(); }, closed, message);
    ExpectError([&] { result->MoveToLast(); }, closed, message);
    ExpectError([&] { result->MoveToNext(); }, closed, message);
}

TEST(QueryResultTest, ConvertsTextLikeTheStandardConversions) {
    auto result = std::make_shared<QueryResult>();
    // No column names are given; reading by index works without them.
    result->SetArgs({" 42", "+7x", "2.5e1", "5000000000", "", "abc", "1e400", "-9223372036854775808"}, {});
    ASSERT_TRUE(result->MoveToFirst());
    EXPECT_EQ(42, result->GetInt(0));
    EXPECT_EQ(7, result->GetInt(1));
    // The integer conversion stops at the point and gives 2, while the floating one reads the
    // whole text as 25.
    EXPECT_EQ(2, result->GetInt(2));
    EXPECT_DOUBLE_EQ(25.0, result->GetDouble(2));
    EXPECT_FLOAT_EQ(25.0f, result->GetFloat(2));
    EXPECT_EQ(5000000000, result->GetLong(3));
    // The same text fits a 64-bit long but not a 32-bit int, and it raises instead of being cut.
    EXPECT_THROW(result->GetInt(3), std::out_of_range);
    EXPECT_THROW(result->GetInt(4), std::invalid_argument);
    EXPECT_THROW(result->GetDouble(5), std::invalid_argument);
    // Beyond the largest double, about 1.8e308, so it raises rather than giving infinity.
    EXPECT_THROW(result->GetDouble(6), std::out_of_range);
    EXPECT_EQ(std::numeric_limits<int64_t>::min(), result->GetLong(7));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

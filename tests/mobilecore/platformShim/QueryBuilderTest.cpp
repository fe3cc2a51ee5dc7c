/*
 * Checks that QueryBuilder passes its collected clauses to the query it builds, and that it
 * accepts no further call after that. The tests read the result back through the query's getters:
 * with no setter called, after a full chain of setters, and after calls that came too late. A late
 * call must raise an SdkError, which ExpectUnsupported inspects.
 */
#include <gtest/gtest.h>

#include "mobilecore/platformShim/QueryBuilder.h"
#include "mobilecore/util/SdkError.h"

using namespace QuorvaneRarodezirMobile;

namespace {

using Strings = std::vector<std::string>;

// Runs the call and checks the SdkError it raises. The checks of file and line want the error to
// carry the place it was raised at, so one without debug information fails too. An exception of
// another type is not caught here.
void ExpectUnsupported(const std::function<void()>& call) {
    try {
        call();
        ADD_FAILURE() << "no error raised";
    } catch (const SdkError& error) {
        EXPECT_EQ(error.GetCode(), "general.unsupported");
        EXPECT_EQ(error.GetMessage(), "attempted to call methods on QueryBuilder after Build() was called");
        EXPECT_FALSE(error.GetDebugInfo().file.empty());
        EXPECT_GT(error.GetDebugInfo().line_number, 0);
    }
}

}  // namespace

TEST(QueryBuilderTest, BuilderWithoutSettersLeavesEveryClauseEmpty) {
    const auto query = QueryBuilder("HITS", {}).Build();
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(query->GetTable(), "HITS");
    EXPECT_TRUE(query->GetColumns().empty());
    EXPECT_EQ(query->GetSelection(), "");
    EXPECT_TRUE(query->GetSelectionArgs().empty());
    EXPECT_EQ(query->GetGroupBy(), "");
    EXPECT_EQ(query->GetHaving(), "");
    EXPECT_EQ(query->GetOrderBy(), "");
    EXPECT_EQ(query->GetLimit(), "");
}

// OrderBy and Limit run twice: a repeated setter overwrites and does not append, so "ID ASC" and
// "1" remain.
TEST(QueryBuilderTest, ChainedSettersFillEveryFieldAndLaterValuesReplaceEarlierOnes) {
    const auto query = QueryBuilder("HITS", {"ID", "URL"})
                           .Selection("ID = ? AND URL = ?", {"7", "https://x"})
                           .GroupBy("URL")
                           .Having("COUNT(*) > 1")
                           .OrderBy("ID DESC")
                           .OrderBy("ID ASC")
                           .Limit("5")
                           .Limit("1")
                           .Build();
    EXPECT_EQ(query->GetTable(), "HITS");
    EXPECT_EQ(query->GetColumns(), (Strings{"ID", "URL"}));
    EXPECT_EQ(query->GetSelection(), "ID = ? AND URL = ?");
    EXPECT_EQ(query->GetSelectionArgs(), (Strings{"7", "https://x"}));
    EXPECT_EQ(query->GetGroupBy(), "URL");
    EXPECT_EQ(query->GetHaving(), "COUNT(*) > 1");
    EXPECT_EQ(query->GetOrderBy(), "ID ASC");
    EXPECT_EQ(query->GetLimit(), "1");
}

TEST(QueryBuilderTest, EveryCallAfterBuildIsRefusedAndChangesNothing) {
    QueryBuilder builder("HITS", {"ID"});
    builder.Selection("ID = ?", {"1"}).GroupBy("g").Having("h").OrderBy("ID ASC").Limit("1");
    const auto query = builder.Build();

    // The lambdas refer to the one builder, not to copies, so they meet the state Build() left. A
    // second Build() is refused as well.
    const std::vector<std::pair<std::string, std::function<void()>>> calls = {
        {"Selection", [&] { builder.Selection("ID = ?", {"2"}); }},
        {"GroupBy", [&] { builder.GroupBy("other"); }},
        {"Having", [&] { builder.Having("other"); }},
        {"OrderBy", [&] { builder.OrderBy("ID DESC"); }},
        {"Limit", [&] { builder.Limit("9"); }},
        {"Build", [&] { builder.Build(); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        ExpectUnsupported(call);
    }
    // A setter that stored its value before raising would show here if the query shared the
    // builder's state.
    EXPECT_EQ(query->GetSelection(), "ID = ?");
    EXPECT_EQ(query->GetSelectionArgs(), (Strings{"1"}));
    EXPECT_EQ(query->GetGroupBy(), "g");
    EXPECT_EQ(query->GetHaving(), "h");
    EXPECT_EQ(query->GetOrderBy(), "ID ASC");
    EXPECT_EQ(query->GetLimit(), "1");
}

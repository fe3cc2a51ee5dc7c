// The one-shot builder of a Query: set the parts, then Build. Every call after
// Build (a second Build too) raises "general.unsupported" and changes nothing,
// so the Query that Build returned can no longer change.
//
// A builder belongs to one thread at a time; it has no lock.
//
//     auto query = QueryBuilder("HITS", {"ID", "URL"}).OrderBy("ID ASC").Limit("1").Build();
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mobilecore/platformShim/Query.h"

namespace QuorvaneRarodezirMobile {

class QueryBuilder {
public:
    // An empty column list selects every column.
    QueryBuilder(const std::string& table, const std::vector<std::string>& columns);

    // Each setter replaces any earlier value and returns the builder, so calls
    // chain. The selection is the WHERE condition with "?" placeholders and
    // `selectionArgs` their values in order.
    QueryBuilder& Selection(const std::string& selection, const std::vector<std::string>& selectionArgs);
    QueryBuilder& GroupBy(const std::string& groupBy);
    QueryBuilder& Having(const std::string& having);
    QueryBuilder& OrderBy(const std::string& orderBy);
    QueryBuilder& Limit(const std::string& limit);

    std::shared_ptr<Query> Build();

private:
    // Raises "general.unsupported" once Build has been called.
    void ThrowIfAlreadyBuilt() const;

    std::shared_ptr<Query> query_;
    bool built_ = false;
};

}  // namespace QuorvaneRarodezirMobile

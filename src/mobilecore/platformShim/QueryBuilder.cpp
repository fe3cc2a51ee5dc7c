/*
 * Fills one Query in place through its private fields and hands it out once. The Query exists from
 * construction on; each setter checks the built flag, overwrites its part and returns the builder
 * for chaining. Build sets the flag that closes all of them.
 */
#include "mobilecore/platformShim/QueryBuilder.h"

#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {

QueryBuilder::QueryBuilder(const std::string& table, const std::vector<std::string>& columns)
    : query_(std::make_shared<Query>()) {
    query_->table_ = table;
    query_->columns_ = columns;
}

QueryBuilder& QueryBuilder::Selection(const std::string& selection,
                                      const std::vector<std::string>& selectionArgs) {
    ThrowIfAlreadyBuilt();
    // The condition and its values are replaced together, so a second call leaves no old values
    // behind. Their counts are not compared here.
    query_->selection_ = selection;
    query_->selection_args_ = selectionArgs;
    return *this;
}

QueryBuilder& QueryBuilder::GroupBy(const std::string& groupBy) {
    ThrowIfAlreadyBuilt();
    query_->group_by_ = groupBy;
    return *this;
}

QueryBuilder& QueryBuilder::Having(const std::string& having) {
    ThrowIfAlreadyBuilt();
    query_->having_ = having;
    return *this;
}

QueryBuilder& QueryBuilder::OrderBy(const std::string& orderBy) {
    ThrowIfAlreadyBuilt();
    query_->order_by_ = orderBy;
    return *this;
}

QueryBuilder& QueryBuilder::Limit(const std::string& limit) {
    ThrowIfAlreadyBuilt();
    query_->limit_ = limit;
    return *this;
}

std::shared_ptr<Query> QueryBuilder::Build() {
    ThrowIfAlreadyBuilt();
    // The caller gets the builder's own Query, not a copy, so this flag alone keeps later calls
    // from altering it.
    built_ = true;
    return query_;
}

void QueryBuilder::ThrowIfAlreadyBuilt() const {
    if (built_) {
        QRM_THROW("general.unsupported", "attempted to call methods on QueryBuilder after Build() was called");
    }
}

}  // namespace QuorvaneRarodezirMobile

/*
 * Reads back the parts of a finished Query. Each getter returns a copy, so a caller may change
 * what it received while other holders of the same shared Query still see the original parts.
 */
#include "mobilecore/platformShim/Query.h"

namespace QuorvaneRarodezirMobile {

std::string Query::GetTable() const {
    return table_;
}

std::vector<std::string> Query::GetColumns() const {
    return columns_;
}

std::string Query::GetSelection() const {
    return selection_;
}

std::vector<std::string> Query::GetSelectionArgs() const {
    return selection_args_;
}

std::string Query::GetGroupBy() const {
    return group_by_;
}

std::string Query::GetHaving() const {
    return having_;
}

std::string Query::GetOrderBy() const {
    return order_by_;
}

std::string Query::GetLimit() const {
    return limit_;
}

}  // namespace QuorvaneRarodezirMobile

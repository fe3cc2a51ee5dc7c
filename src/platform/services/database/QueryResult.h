// The rows one query returned, copied as text, with a cursor over them. Made and
// filled by Database::RunQuery before it returns; the caller owns it. It has no
// lock: only the thread that ran the query reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mobilecore/platformShim/DatabaseInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class QueryResult : public Object, public virtual QueryResultInterface {
public:
    QueryResult() = default;

    // The number of rows; 0 after Close.
    int32_t GetCount() const override;

    // Typed getters convert the column's text locale-independently. Text that does not
    // begin with a number (a NULL column's empty text too) raises std::invalid_argument,
    // a number that does not fit raises std::out_of_range. All getters raise
    // "database.queryresult_already_closed" after Close and "database.queryresult_index_error"
    // for a column past the row's end (or when there is no row).
    int32_t GetInt(uint32_t column) const override;
    double GetDouble(uint32_t column) const override;
    float GetFloat(uint32_t column) const override;
    int64_t GetLong(uint32_t column) const override;
    std::string GetString(uint32_t column) const override;
    // True for an empty text, which is also what NULL and blob columns read as.
    bool IsNull(uint32_t column) const override;

    // Each returns whether the cursor is on a row: false when there are no rows.
    // MoveToNext stays on the last row (and returns true) at the end, so loops are
    // bounded by GetCount. All raise "database.queryresult_already_closed" after Close.
    bool MoveToFirst() override;
    bool MoveToLast() override;
    bool MoveToNext() override;

    // Drops every row for good.
    void Close() override;

    // Appends one row; `names` are the column names, used only for the trace log.
    void SetArgs(std::vector<std::string> values, const std::vector<std::string>& names);

private:
    const std::string& Get(uint32_t column) const;
    void ThrowIfClosed() const;

    bool closed_ = false;
    uint64_t cursor_ = 0;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace QuorvaneRarodezirMobile

// A cursor over the rows that one query read, handed out by
// `DatabaseInterface::RunQuery`.
//
// The caller that ran the query owns the result and uses it on one thread at a
// time. Column indexes count from 0 in the order of the query's columns.
#pragma once

#include <cstdint>
#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class QueryResultInterface : public virtual ObjectInterface {
public:
    // The number of rows read.
    virtual int32_t GetCount() const = 0;

    // Typed reads of one column of the current row. Reading after Close raises
    // an SdkError whose code begins "database.".
    virtual int32_t GetInt(uint32_t column) const = 0;
    virtual double GetDouble(uint32_t column) const = 0;
    virtual float GetFloat(uint32_t column) const = 0;
    virtual int64_t GetLong(uint32_t column) const = 0;
    virtual std::string GetString(uint32_t column) const = 0;
    virtual bool IsNull(uint32_t column) const = 0;

    // Cursor moves; each returns whether the cursor is on a row (MoveToFirst
    // is false when the query read no rows).
    virtual bool MoveToFirst() = 0;
    virtual bool MoveToLast() = 0;
    virtual bool MoveToNext() = 0;

    virtual void Close() = 0;
};

}  // namespace QuorvaneRarodezirMobile

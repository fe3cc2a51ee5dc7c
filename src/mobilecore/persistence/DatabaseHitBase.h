// The common part of every stored hit: the row's identifier and when the hit was
// made. Each sender derives its hit class from it with one field per extra column.
// A hit is a plain record: made on one thread and handed on, never changed by two
// threads at once.
#pragma once

#include <cstdint>
#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class DatabaseHitBase : public Object {
public:
    // The row's "ID" column as decimal text; empty for a hit not stored yet.
    std::string identifier;
    // When the hit was made, in seconds since the Unix epoch.
    int64_t timestamp = 0;
};

}  // namespace QuorvaneRarodezirMobile

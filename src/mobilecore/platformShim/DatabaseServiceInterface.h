// Opens and deletes the kit's SQLite database files. Each file is named by a
// plain file name; the service places it in the application cache directory.
//
// The platform library implements it; the hit databases call it. Every
// operation may be called from any thread.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/platformShim/DatabaseInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class DatabaseServiceInterface : public virtual ObjectInterface {
public:
    // The database of that name, creating its file when missing. Raises
    // "database.open_error" when the file cannot be opened; callers treat an
    // empty result as a failure too.
    virtual std::shared_ptr<DatabaseInterface> OpenDatabase(const std::string& name) = 0;

    // Deletes the database file; true when the file was deleted.
    virtual bool DeleteDatabase(const std::string& name) = 0;
};

}  // namespace QuorvaneRarodezirMobile

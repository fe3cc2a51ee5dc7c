// The SQLite database service: opens each named database file once in the
// application cache directory and keeps it open for the life of the service, and
// deletes database files it opened. The platform services container owns it; hit
// databases on any thread call it. Opening and deleting are serialised by the cache
// lock; the statements themselves run on the Database objects it hands out.
#pragma once

#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>

#include "mobilecore/platformShim/DatabaseServiceInterface.h"
#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Database;

class NativeDatabaseService : public Object, public virtual DatabaseServiceInterface {
public:
    // The system-information service answers the cache directory on every open and is
    // required: an empty one raises "platform_services.missing_service" "SystemInfo Service".
    explicit NativeDatabaseService(std::shared_ptr<SystemInfoServiceInterface> systemInfoService);

    // The database of `name` with separators and ".." taken out, so the file always lies
    // directly in the cache directory; the same object for the same cleaned name until it
    // is deleted. Never empty: a file that cannot be opened raises "database.open_error"
    // and nothing is cached. A folder in place of the file raises
    // "database.open_error.folder" after one warning per name for the life of the service,
    // since callers try again on every hit.
    std::shared_ptr<DatabaseInterface> OpenDatabase(const std::string& name) override;

    // Closes the database of `name` and removes its file with the "-journal", "-wal" and
    // "-shm" files, and forgets it; the next OpenDatabase makes a new file. False for an
    // empty name, a name this service has not opened (no file is touched then), or when
    // the file did not exist or could not be removed.
    bool DeleteDatabase(const std::string& name) override;

    // The cleaned form of a database name: one path component, without "..".
    static std::string RemoveRelativePathComponent(const std::string& name);

private:
    const std::shared_ptr<SystemInfoServiceInterface> system_info_service_;
    std::mutex cache_mutex_;
    std::map<std::string, std::shared_ptr<Database>> cache_;  // guarded by cache_mutex_
    std::set<std::string> folders_warned_;                     // guarded by cache_mutex_
};

// Makes the service; see the constructor for what it raises.
std::shared_ptr<DatabaseServiceInterface> CreateNativeDatabaseService(
    const std::shared_ptr<SystemInfoServiceInterface>& systemInfoService);

}  // namespace QuorvaneRarodezirMobile

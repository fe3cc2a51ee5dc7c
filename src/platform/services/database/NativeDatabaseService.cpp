/*
 * Keeps one shared Database per cleaned name and hands the same one to callers that ask for it.
 * Opening and deleting clean the name in the same way before they look in the map, so a database
 * can be deleted under any spelling that opened it. The lookup, the work that follows and the
 * change to the map happen under one lock, so two threads cannot build the same database twice.
 */
#include "platform/services/database/NativeDatabaseService.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "platform/services/database/Database.h"

namespace QuorvaneRarodezirMobile {

namespace {
constexpr const char* kDatabaseServiceLogTag = "DatabaseService";
}  // namespace

NativeDatabaseService::NativeDatabaseService(std::shared_ptr<SystemInfoServiceInterface> systemInfoService)
    : system_info_service_(std::move(systemInfoService)) {
    if (!system_info_service_) {
        throw SdkError("platform_services.missing_service", "SystemInfo Service", QRM_CURRENT_DEBUG_INFO());
    }
}

std::string NativeDatabaseService::RemoveRelativePathComponent(const std::string& name) {
    // Separators become "_" before ".." is taken out: "../x" turns into ".._x" and then "_x".
    // Different names can meet in one file this way, as "a/b" and "a_b" do.
    std::string cleaned = StringUtils::Replace(name, "\\", "_");
    cleaned = StringUtils::Replace(cleaned, "/", "_");
    cleaned = StringUtils::Replace(cleaned, "..", "");
    return StringUtils::Replace(cleaned, "__", "_");
}

std::shared_ptr<DatabaseInterface> NativeDatabaseService::OpenDatabase(const std::string& name) {
    std::lock_guard<std::mutex> lock(cache_mutex_);
    const std::string cleaned = RemoveRelativePathComponent(name);
    const auto cached = cache_.find(cleaned);
    if (cached != cache_.end()) {
        return cached->second;
    }
    const std::string directory = system_info_service_->GetApplicationCacheDir();
    std::error_code error;
    // The error code overload makes a failed lookup count as no folder, so a file that does not
    // exist yet goes on to be opened.
    if (!directory.empty() && std::filesystem::is_directory(directory + "/" + cleaned, error)) {
        // SQLite cannot open it, and nothing here removes a folder that may hold someone's files.
        const std::string path = directory + "/" + cleaned;
        if (folders_warned_.insert(cleaned).second) {
            Log::Warning(kDatabaseServiceLogTag,
                         "Database file %s is a folder; nothing of this kind is stored until it is removed", path);
        }
        throw SdkError("database.open_error.folder", path + " is a folder", QRM_CURRENT_DEBUG_INFO());
    }
    auto database = std::make_shared<Database>(cleaned, directory);
    cache_.emplace(cleaned, database);
    return database;
}

bool NativeDatabaseService::DeleteDatabase(const std::string& name) {
    std::lock_guard<std::mutex> lock(cache_mutex_);
    if (name.empty()) {
        return false;
    }
    const auto cached = cache_.find(RemoveRelativePathComponent(name));
    if (cached == cache_.end()) {
        return false;
    }
    // This copy keeps the object alive after the erase, which may drop the map's last reference to
    // it.
    const std::shared_ptr<Database> database = cached->second;
    cache_.erase(cached);
    return database->CloseAndDeleteFiles();
}

std::shared_ptr<DatabaseServiceInterface> CreateNativeDatabaseService(
    const std::shared_ptr<SystemInfoServiceInterface>& systemInfoService) {
    return std::make_shared<NativeDatabaseService>(systemInfoService);
}

}  // namespace QuorvaneRarodezirMobile

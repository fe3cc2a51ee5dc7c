/*
 * Builds the native services, wires the ones that depend on others, and hands them out through
 * getters that return shared pointers to the same objects. CreateNativePlatformServices is the way
 * in: it constructs the container first and then publishes the configuration host. After
 * construction the service fields are only read. Shutdown has two stages: Dispose passes its time
 * budget to the remote file manager alone, and the destructor later drops the container's
 * references.
 */
#include "platform/services/PlatformServices.h"

#include "mobilecore/configuration/ConfigurationHost.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "platform/os/PlatformSettings.h"
#include "platform/services/crypto/NativeCryptoService.h"
#include "platform/services/database/NativeDatabaseService.h"
#include "platform/services/encoding/NativeEncodingService.h"
#include "platform/services/filesystem/NativeCompressedFileService.h"
#include "platform/services/filesystem/NativeFileSystemService.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "platform/services/localstorage/NativeLocalStorageService.h"
#include "platform/services/logging/NativeLoggingService.h"
#include "platform/services/network/NativeNetworkService.h"
#include "platform/services/network/NativeRemoteFileManagerService.h"
#include "platform/services/systeminfo/NativeSystemInfoService.h"
#include "platform/services/ui/NativeUiService.h"
#include "platform/services/url/NativeUrlService.h"

namespace QuorvaneRarodezirMobile {

// The services are built in the body, not the initialiser list: the build
// order (the system information first among those that need it) differs from
// the order of the fields. Should a factory raise, the fields already set are
// released as the exception leaves.
PlatformServices::PlatformServices() {
    crypto_service_ = CreateNativeCryptoService();
    // Must come before the database, network and remote file manager lines below, which take this
    // pointer as an argument; moved after them, they would be given a null pointer.
    system_info_service_ = CreateNativeSystemInfoService();
    database_service_ = CreateNativeDatabaseService(system_info_service_);
    encoding_service_ = CreateNativeEncodingService();
    file_system_service_ = CreateNativeFileSystemService();
    json_utility_service_ = CreateNativeJsonUtilityService();
    local_storage_service_ = CreateNativeLocalStorageService();
    logging_service_ = CreateNativeLoggingService();
    network_service_ = CreateNativeNetworkService(system_info_service_);
    // Built from three earlier results, so the network, file system and system information
    // services must already be set here. A new dependency of this factory has to be created above
    // this line too.
    remote_file_manager_service_ =
        CreateNativeRemoteFileManagerService(network_service_, file_system_service_, system_info_service_);
    ui_service_ = CreateNativeUiService();
    url_service_ = CreateNativeUrlService();
    compressed_file_service_ = CreateNativeCompressedFileService();
}

// Releases only the container's own references: a service that a caller still holds through a
// getter's shared pointer lives on. Dispose is not called from here, so whoever wants the bounded
// shutdown calls it beforehand.
PlatformServices::~PlatformServices() = default;

// The field is not reset afterwards, so the getter keeps returning the same manager and a repeated
// call is forwarded again with its own budget.
bool PlatformServices::Dispose(std::chrono::milliseconds budget) {
    if (!remote_file_manager_service_) {
        return true;
    }
    return remote_file_manager_service_->Dispose(budget);
}

// Like the getters below, returns a copy of the shared pointer, so the caller's copy keeps the
// service alive even after the container is gone.
std::shared_ptr<CryptoServiceInterface> PlatformServices::GetCryptoService() const { return crypto_service_; }

std::shared_ptr<DatabaseServiceInterface> PlatformServices::GetDatabaseService() const { return database_service_; }

std::shared_ptr<EncodingServiceInterface> PlatformServices::GetEncodingService() const { return encoding_service_; }

std::shared_ptr<FileSystemServiceInterface> PlatformServices::GetFileSystemService() const {
    return file_system_service_;
}

std::shared_ptr<JsonUtilityServiceInterface> PlatformServices::GetJsonUtilityService() const {
    return json_utility_service_;
}

std::shared_ptr<LocalStorageServiceInterface> PlatformServices::GetLocalStorageService() const {
    return local_storage_service_;
}

std::shared_ptr<LoggingServiceInterface> PlatformServices::GetLoggingService() const { return logging_service_; }

std::shared_ptr<NetworkServiceInterface> PlatformServices::GetNetworkService() const { return network_service_; }

// The pointer converts implicitly into an Expected that holds a value; no error is ever produced
// here.
Expected<std::shared_ptr<RemoteFileManagerServiceInterface>> PlatformServices::GetRemoteFileManagerService() const {
    return remote_file_manager_service_;
}

std::shared_ptr<SystemInfoServiceInterface> PlatformServices::GetSystemInfoService() const {
    return system_info_service_;
}

std::shared_ptr<UIServiceInterface> PlatformServices::GetUIService() const { return ui_service_; }

std::shared_ptr<URLServiceInterface> PlatformServices::GetURLService() const { return url_service_; }

std::shared_ptr<CompressedFileServiceInterface> PlatformServices::GetCompressedFileService() const {
    return compressed_file_service_;
}

// This getter and the two other settings getters keep no copy in the container, whereas the
// configuration host is handed over once, at creation.
std::chrono::milliseconds PlatformServices::GetHitQueueRetryPause() const {
    return PlatformSettings::GetHitQueueRetryPause();
}

std::string PlatformServices::GetIdentityServiceDefaultHost() const {
    return PlatformSettings::GetIdentityServiceDefaultHost();
}

uint64_t PlatformServices::GetMaxRulesFileBytes() const { return PlatformSettings::GetMaxRulesFileBytes(); }

std::shared_ptr<PlatformServicesInterface> CreateNativePlatformServices() {
    // Comes before the host is set: if a factory throws, the exception leaves from here and the
    // process-wide configuration host stays untouched.
    auto services = std::make_shared<PlatformServices>();
    // The configuration module downloads from the core's process-wide host;
    // handed over here so that the Core::Create that follows uses the
    // application's setting.
    ConfigurationHost::Set(PlatformSettings::GetConfigurationHost());
    return services;
}

}  // namespace QuorvaneRarodezirMobile

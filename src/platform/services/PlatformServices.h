// PlatformServices: the Linux container of every platform service. It builds
// each native service once, in dependency order, keeps it for its whole life
// and hands the same object to the core, its modules and the extensions.
//
// The core bridge makes exactly one, through CreateNativePlatformServices, on
// the thread that starts the kit, and passes it to Core::Create; the core and
// the bridge share its ownership, and every caller of a getter shares the
// ownership of the service it gets. The fields never change after the
// constructor, so any thread may call the getters without a lock. Dispose runs
// on the thread of Core::Dispose, possibly several times.
//
// Building does no network or certificate-store work: the network service
// loads the trust store and connects on its first request.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class PlatformServices : public virtual PlatformServicesInterface, public Object {
public:
    // Builds the thirteen services: crypto, system information, database (with
    // the system information), encoding, file system, JSON utility, local
    // storage, logging, network (with the system information), remote file
    // manager (with the network, file system and system information), user
    // interface, URL, compressed files. An exception from a factory leaves the
    // constructor once the services already built are released.
    PlatformServices();
    ~PlatformServices() override;

    // Disposes the remote file manager (which stops its worker) within
    // `budget` and returns its answer; the other services stay usable until
    // the container is released. True at once without a remote file manager.
    bool Dispose(std::chrono::milliseconds budget) override;

    std::shared_ptr<CryptoServiceInterface> GetCryptoService() const override;
    std::shared_ptr<DatabaseServiceInterface> GetDatabaseService() const override;
    std::shared_ptr<EncodingServiceInterface> GetEncodingService() const override;
    std::shared_ptr<FileSystemServiceInterface> GetFileSystemService() const override;
    std::shared_ptr<JsonUtilityServiceInterface> GetJsonUtilityService() const override;
    std::shared_ptr<LocalStorageServiceInterface> GetLocalStorageService() const override;
    std::shared_ptr<LoggingServiceInterface> GetLoggingService() const override;
    std::shared_ptr<NetworkServiceInterface> GetNetworkService() const override;
    // Always holds a value, the same service on every call.
    Expected<std::shared_ptr<RemoteFileManagerServiceInterface>> GetRemoteFileManagerService() const override;
    std::shared_ptr<SystemInfoServiceInterface> GetSystemInfoService() const override;
    std::shared_ptr<UIServiceInterface> GetUIService() const override;
    std::shared_ptr<URLServiceInterface> GetURLService() const override;
    std::shared_ptr<CompressedFileServiceInterface> GetCompressedFileService() const override;
    // The platform settings of these names, read on every call.
    std::chrono::milliseconds GetHitQueueRetryPause() const override;
    std::string GetIdentityServiceDefaultHost() const override;
    uint64_t GetMaxRulesFileBytes() const override;

private:
    // Set once in the constructor; released in the reverse of this order.
    std::shared_ptr<CryptoServiceInterface> crypto_service_;
    std::shared_ptr<DatabaseServiceInterface> database_service_;
    std::shared_ptr<EncodingServiceInterface> encoding_service_;
    std::shared_ptr<FileSystemServiceInterface> file_system_service_;
    std::shared_ptr<JsonUtilityServiceInterface> json_utility_service_;
    std::shared_ptr<LocalStorageServiceInterface> local_storage_service_;
    std::shared_ptr<LoggingServiceInterface> logging_service_;
    std::shared_ptr<NetworkServiceInterface> network_service_;
    std::shared_ptr<RemoteFileManagerServiceInterface> remote_file_manager_service_;
    std::shared_ptr<SystemInfoServiceInterface> system_info_service_;
    std::shared_ptr<UIServiceInterface> ui_service_;
    std::shared_ptr<URLServiceInterface> url_service_;
    std::shared_ptr<CompressedFileServiceInterface> compressed_file_service_;
};

// A new container holding every native service; raises what a factory raises.
// Before it returns, it hands the configuration-host setting to the core's
// process-wide configuration host.
std::shared_ptr<PlatformServicesInterface> CreateNativePlatformServices();

}  // namespace QuorvaneRarodezirMobile

// Platform services for the benchmarks: only the services a benchmark hands in
// (JSON, database, system info); every other one is absent, so nothing is
// logged and the measured threads go unnamed.
#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include "mobilecore/platformShim/PlatformServicesInterface.h"

namespace QuorvaneRarodezirMobile {
namespace Bench {

// Holds up to three shared services, fixed at construction, and answers each getter from them or
// with null. Nothing is created or looked up on a call, so the getters add next to no work to what
// is measured. Code run against it must cope with null from the getters.
class PlatformServices : public Object, public virtual PlatformServicesInterface {
public:
    // A member left out stays null: with Given{json}, GetDatabaseService and GetSystemInfoService
    // return null.
    struct Given {
        std::shared_ptr<JsonUtilityServiceInterface> json;
        std::shared_ptr<DatabaseServiceInterface> database;
        std::shared_ptr<SystemInfoServiceInterface> system_info;
    };

    explicit PlatformServices(Given given) : given_(std::move(given)) {}

    // Returns at once whatever the timeout; the given services stay held until this object is
    // destroyed.
    bool Dispose(std::chrono::milliseconds) override { return true; }
    std::shared_ptr<LoggingServiceInterface> GetLoggingService() const override { return nullptr; }
    std::shared_ptr<NetworkServiceInterface> GetNetworkService() const override { return nullptr; }
    std::shared_ptr<LocalStorageServiceInterface> GetLocalStorageService() const override { return nullptr; }
    std::shared_ptr<DatabaseServiceInterface> GetDatabaseService() const override { return given_.database; }
    std::shared_ptr<SystemInfoServiceInterface> GetSystemInfoService() const override { return given_.system_info; }
    std::shared_ptr<UIServiceInterface> GetUIService() const override { return nullptr; }
    std::shared_ptr<JsonUtilityServiceInterface> GetJsonUtilityService() const override { return given_.json; }
    std::shared_ptr<FileSystemServiceInterface> GetFileSystemService() const override { return nullptr; }
    Expected<std::shared_ptr<RemoteFileManagerServiceInterface>> GetRemoteFileManagerService() const override {
        // The empty pointer goes in as the Expected's value, not as an error, so callers must
        // check the pointer too.
        return std::shared_ptr<RemoteFileManagerServiceInterface>();
    }
    std::shared_ptr<CryptoServiceInterface> GetCryptoService() const override { return nullptr; }
    std::shared_ptr<EncodingServiceInterface> GetEncodingService() const override { return nullptr; }
    std::shared_ptr<URLServiceInterface> GetURLService() const override { return nullptr; }
    std::shared_ptr<CompressedFileServiceInterface> GetCompressedFileService() const override { return nullptr; }

private:
    // Const, so getters on several threads can copy these pointers without a lock.
    const Given given_;
};

}  // namespace Bench
}  // namespace QuorvaneRarodezirMobile

// A platform-services container for tests, holding one fake of every service
// (the JSON service excepted: it starts empty). A test replaces any service with
// its own double through the setters, before or while the container is in use;
// the getters hand out the current one from any thread.
//
//     auto services = std::make_shared<FakePlatformServices>();
//     services->SetNetworkService(std::make_shared<MyNetwork>());
//     auto logging = services->GetFakeLoggingService();  // what was logged
//
// Dispose, like the platform library's container, disposes only the remote file
// manager (with the same budget) and returns its result, true without one.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/SdkError.h"
#include "support/FakeCompressedFileService.h"
#include "support/FakeCryptoService.h"
#include "support/FakeDatabaseService.h"
#include "support/FakeEncodingService.h"
#include "support/FakeFileSystemService.h"
#include "support/FakeLocalStorageService.h"
#include "support/FakeLoggingService.h"
#include "support/FakeNetworkService.h"
#include "support/FakeRemoteFileManagerService.h"
#include "support/FakeSystemInfoService.h"
#include "support/FakeUIService.h"
#include "support/FakeURLService.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class FakePlatformServices : public Object, public virtual PlatformServicesInterface {
public:
    FakePlatformServices();

    bool Dispose(std::chrono::milliseconds budget) override;

    std::shared_ptr<LoggingServiceInterface> GetLoggingService() const override;
    std::shared_ptr<NetworkServiceInterface> GetNetworkService() const override;
    std::shared_ptr<LocalStorageServiceInterface> GetLocalStorageService() const override;
    std::shared_ptr<DatabaseServiceInterface> GetDatabaseService() const override;
    std::shared_ptr<SystemInfoServiceInterface> GetSystemInfoService() const override;
    std::shared_ptr<UIServiceInterface> GetUIService() const override;
    std::shared_ptr<JsonUtilityServiceInterface> GetJsonUtilityService() const override;
    std::shared_ptr<FileSystemServiceInterface> GetFileSystemService() const override;
    Expected<std::shared_ptr<RemoteFileManagerServiceInterface>> GetRemoteFileManagerService() const override;
    std::shared_ptr<CryptoServiceInterface> GetCryptoService() const override;
    std::shared_ptr<EncodingServiceInterface> GetEncodingService() const override;
    std::shared_ptr<URLServiceInterface> GetURLService() const override;
    std::shared_ptr<CompressedFileServiceInterface> GetCompressedFileService() const override;
    // The interface's defaults until the setters below change them.
    std::chrono::milliseconds GetHitQueueRetryPause() const override;
    std::string GetIdentityServiceDefaultHost() const override;
    uint64_t GetMaxRulesFileBytes() const override;

    // Each setter replaces one service; an empty pointer makes the getter
    // answer empty, as a platform without that service does.
    void SetLoggingService(std::shared_ptr<LoggingServiceInterface> service);
    void SetNetworkService(std::shared_ptr<NetworkServiceInterface> service);
    void SetLocalStorageService(std::shared_ptr<LocalStorageServiceInterface> service);
    void SetDatabaseService(std::shared_ptr<DatabaseServiceInterface> service);
    void SetSystemInfoService(std::shared_ptr<SystemInfoServiceInterface> service);
    void SetUIService(std::shared_ptr<UIServiceInterface> service);
    void SetJsonUtilityService(std::shared_ptr<JsonUtilityServiceInterface> service);
    void SetFileSystemService(std::shared_ptr<FileSystemServiceInterface> service);
    void SetRemoteFileManagerService(std::shared_ptr<RemoteFileManagerServiceInterface> service);
    // Makes GetRemoteFileManagerService answer with this error.
    void SetRemoteFileManagerServiceError(const SdkError& error);
    void SetCryptoService(std::shared_ptr<CryptoServiceInterface> service);
    void SetEncodingService(std::shared_ptr<EncodingServiceInterface> service);
    void SetURLService(std::shared_ptr<URLServiceInterface> service);
    void SetCompressedFileService(std::shared_ptr<CompressedFileServiceInterface> service);
    // Read by a hit queue when it is made, and by the identity module when it
    // reads a configuration.
    void SetHitQueueRetryPause(std::chrono::milliseconds pause);
    void SetIdentityServiceDefaultHost(const std::string& host);
    // Read by the configuration module at each rules load.
    void SetMaxRulesFileBytes(uint64_t bytes);

    // The fakes the container was made with, whatever the setters installed
    // since: the logging fake records every line, the system-info fake takes a
    // cache directory.
    std::shared_ptr<FakeLoggingService> GetFakeLoggingService() const { return fake_logging_; }
    std::shared_ptr<FakeSystemInfoService> GetFakeSystemInfoService() const { return fake_system_info_; }

    // How often Dispose was called.
    int DisposeCount() const { return dispose_count_; }

private:
    template <class T>
    std::shared_ptr<T> Read(const std::shared_ptr<T>& service) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return service;
    }

    template <class T>
    void Write(std::shared_ptr<T>& slot, std::shared_ptr<T> service) {
        std::lock_guard<std::mutex> lock(mutex_);
        slot = std::move(service);
    }

    const std::shared_ptr<FakeLoggingService> fake_logging_;
    const std::shared_ptr<FakeSystemInfoService> fake_system_info_;

    mutable std::mutex mutex_;
    // All guarded by mutex_.
    std::shared_ptr<LoggingServiceInterface> logging_;
    std::shared_ptr<NetworkServiceInterface> network_;
    std::shared_ptr<LocalStorageServiceInterface> local_storage_;
    std::shared_ptr<DatabaseServiceInterface> database_;
    std::shared_ptr<SystemInfoServiceInterface> system_info_;
    std::shared_ptr<UIServiceInterface> ui_;
    std::shared_ptr<JsonUtilityServiceInterface> json_;
    std::shared_ptr<FileSystemServiceInterface> file_system_;
    std::shared_ptr<RemoteFileManagerServiceInterface> remote_file_manager_;
    std::optional<SdkError> remote_file_manager_error_;
    std::shared_ptr<CryptoServiceInterface> crypto_;
    std::shared_ptr<EncodingServiceInterface> encoding_;
    std::shared_ptr<URLServiceInterface> url_;
    std::shared_ptr<CompressedFileServiceInterface> compressed_file_;
    std::chrono::milliseconds hit_queue_retry_pause_ = DEFAULT_HIT_QUEUE_RETRY_PAUSE;
    std::string identity_service_default_host_ = DEFAULT_IDENTITY_SERVICE_HOST;
    uint64_t max_rules_file_bytes_ = DEFAULT_MAX_RULES_FILE_BYTES;

    std::atomic<int> dispose_count_{0};
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

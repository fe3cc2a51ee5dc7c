/*
 * Hands out a set of fake platform services and lets a test swap each one through its setter. The
 * getters return shared pointers, so code that fetched a service before a swap keeps using the old
 * one, and the new one is seen from the next getter call on. The remote file manager differs from
 * the rest: its getter can give an error instead of a service, and its two setters keep at most
 * one of the two in place. The plain settings are copied in and out under mutex_.
 */
#include "support/FakePlatformServices.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

// fake_logging_ and logging_ start as the same object, as do fake_system_info_ and system_info_:
// one pointer has the fake's own type, the other the interface's. Members are initialized in the
// order of their declaration, not of this list, so the fake_ members must be declared before the
// ones copied from them, or the copies would read pointers not yet constructed. json_ gets no fake
// here.
FakePlatformServices::FakePlatformServices()
    : fake_logging_(std::make_shared<FakeLoggingService>()),
      fake_system_info_(std::make_shared<FakeSystemInfoService>()),
      logging_(fake_logging_),
      network_(std::make_shared<FakeNetworkService>()),
      local_storage_(std::make_shared<FakeLocalStorageService>()),
      database_(std::make_shared<FakeDatabaseService>()),
      system_info_(fake_system_info_),
      ui_(std::make_shared<FakeUIService>()),
      file_system_(std::make_shared<FakeFileSystemService>()),
      remote_file_manager_(std::make_shared<FakeRemoteFileManagerService>()),
      crypto_(std::make_shared<FakeCryptoService>()),
      encoding_(std::make_shared<FakeEncodingService>()),
      url_(std::make_shared<FakeURLService>()),
      compressed_file_(std::make_shared<FakeCompressedFileService>()) {}

// The remote file manager is the one service that is disposed, and the whole budget goes to it.
// The call is counted first, so it counts whatever the result.
bool FakePlatformServices::Dispose(std::chrono::milliseconds budget) {
    ++dispose_count_;
    const auto remote_file_manager = Read(remote_file_manager_);
    // Null after SetRemoteFileManagerServiceError, or when a test set a null service; there is
    // nothing to wait for then, so the answer is true.
    return remote_file_manager ? remote_file_manager->Dispose(budget) : true;
}

std::shared_ptr<LoggingServiceInterface> FakePlatformServices::GetLoggingService() const {
    return Read(logging_);
}

std::shared_ptr<NetworkServiceInterface> FakePlatformServices::GetNetworkService() const {
    return Read(network_);
}

std::shared_ptr<LocalStorageServiceInterface> FakePlatformServices::GetLocalStorageService() const {
    return Read(local_storage_);
}

std::shared_ptr<DatabaseServiceInterface> FakePlatformServices::GetDatabaseService() const {
    return Read(database_);
}

std::shared_ptr<SystemInfoServiceInterface> FakePlatformServices::GetSystemInfoService() const {
    return Read(system_info_);
}

std::shared_ptr<UIServiceInterface> FakePlatformServices::GetUIService() const {
    return Read(ui_);
}

std::shared_ptr<JsonUtilityServiceInterface> FakePlatformServices::GetJsonUtilityService() const {
    return Read(json_);
}

std::shared_ptr<FileSystemServiceInterface> FakePlatformServices::GetFileSystemService() const {
    return Read(file_system_);
}

Expected<std::shared_ptr<RemoteFileManagerServiceInterface>> FakePlatformServices::GetRemoteFileManagerService()
    const {
    // One lock covers both the check and the read. With two separate locks, an error set in
    // between would clear the service after the check had passed, and the caller would get a null
    // pointer as a success.
    std::lock_guard<std::mutex> lock(mutex_);
    if (remote_file_manager_error_) {
        // Gives a copy and leaves the stored error in place, so each later call fails the same way
        // until a service is set.
        return *remote_file_manager_error_;
    }
    // A null service set by a test comes back as a success holding null, which is a different case
    // from an error.
    return remote_file_manager_;
}

std::shared_ptr<CryptoServiceInterface> FakePlatformServices::GetCryptoService() const {
    return Read(crypto_);
}

std::shared_ptr<EncodingServiceInterface> FakePlatformServices::GetEncodingService() const {
    return Read(encoding_);
}

std::shared_ptr<URLServiceInterface> FakePlatformServices::GetURLService() const {
    return Read(url_);
}

std::shared_ptr<CompressedFileServiceInterface> FakePlatformServices::GetCompressedFileService() const {
    return Read(compressed_file_);
}

std::chrono::milliseconds FakePlatformServices::GetHitQueueRetryPause() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hit_queue_retry_pause_;
}

std::string FakePlatformServices::GetIdentityServiceDefaultHost() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy for the caller is made before the lock is released, so a concurrent
    // SetIdentityServiceDefaultHost cannot change the string halfway through.
    return identity_service_default_host_;
}

uint64_t FakePlatformServices::GetMaxRulesFileBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return max_rules_file_bytes_;
}

void FakePlatformServices::SetLoggingService(std::shared_ptr<LoggingServiceInterface> service) {
    // Replaces logging_ only; fake_logging_ still points at the recorder made in the constructor,
    // which gets no lines from code that fetches the new service.
    Write(logging_, std::move(service));
}

void FakePlatformServices::SetNetworkService(std::shared_ptr<NetworkServiceInterface> service) {
    Write(network_, std::move(service));
}

void FakePlatformServices::SetLocalStorageService(std::shared_ptr<LocalStorageServiceInterface> service) {
    Write(local_storage_, std::move(service));
}

void FakePlatformServices::SetDatabaseService(std::shared_ptr<DatabaseServiceInterface> service) {
    Write(database_, std::move(service));
}

void FakePlatformServices::SetSystemInfoService(std::shared_ptr<SystemInfoServiceInterface> service) {
    // As with logging, fake_system_info_ keeps pointing at the first fake, so changes made through
    // it no longer reach code that fetches the replacement.
    Write(system_info_, std::move(service));
}

void FakePlatformServices::SetUIService(std::shared_ptr<UIServiceInterface> service) {
    Write(ui_, std::move(service));
}

void FakePlatformServices::SetJsonUtilityService(std::shared_ptr<JsonUtilityServiceInterface> service) {
    Write(json_, std::move(service));
}

void FakePlatformServices::SetFileSystemService(std::shared_ptr<FileSystemServiceInterface> service) {
    Write(file_system_, std::move(service));
}

void FakePlatformServices::SetRemoteFileManagerService(std::shared_ptr<RemoteFileManagerServiceInterface> service) {
    std::lock_guard<std::mutex> lock(mutex_);
    remote_file_manager_ = std::move(service);
    // The getter looks at the error first, so an old error left here would hide the new service.
    remote_file_manager_error_.reset();
}

void FakePlatformServices::SetRemoteFileManagerServiceError(const SdkError& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The getter would report the error even with a service in place, but Dispose reads this
    // member directly and would still dispose the old service.
    remote_file_manager_.reset();
    remote_file_manager_error_ = error;
}

void FakePlatformServices::SetCryptoService(std::shared_ptr<CryptoServiceInterface> service) {
    Write(crypto_, std::move(service));
}

void FakePlatformServices::SetEncodingService(std::shared_ptr<EncodingServiceInterface> service) {
    Write(encoding_, std::move(service));
}

void FakePlatformServices::SetURLService(std::shared_ptr<URLServiceInterface> service) {
    Write(url_, std::move(service));
}

void FakePlatformServices::SetCompressedFileService(std::shared_ptr<CompressedFileServiceInterface> service) {
    Write(compressed_file_, std::move(service));
}

void FakePlatformServices::SetHitQueueRetryPause(std::chrono::milliseconds pause) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Seen by the next GetHitQueueRetryPause call; a caller that has already read the pause keeps
    // its old value.
    hit_queue_retry_pause_ = pause;
}

void FakePlatformServices::SetIdentityServiceDefaultHost(const std::string& host) {
    std::lock_guard<std::mutex> lock(mutex_);
    identity_service_default_host_ = host;
}

void FakePlatformServices::SetMaxRulesFileBytes(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    max_rules_file_bytes_ = bytes;
}

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

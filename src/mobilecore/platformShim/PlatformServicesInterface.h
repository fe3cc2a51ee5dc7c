// The one object through which the core and the extensions reach every
// platform service. The `Core` receives it at creation; internal modules reach
// it through `Module::GetPlatformServices`.
//
// The platform library's container owns the services for its whole life and
// hands out the same instance on every call; callers keep the shared pointers
// they get. Every getter may be called from any thread; Dispose is called by
// `Core::Dispose`, possibly several times.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "mobilecore/platformShim/CompressedFileServiceInterface.h"
#include "mobilecore/platformShim/CryptoServiceInterface.h"
#include "mobilecore/platformShim/DatabaseServiceInterface.h"
#include "mobilecore/platformShim/EncodingServiceInterface.h"
#include "mobilecore/platformShim/FileSystemServiceInterface.h"
#include "mobilecore/platformShim/LocalStorageServiceInterface.h"
#include "mobilecore/platformShim/LoggingServiceInterface.h"
#include "mobilecore/platformShim/NetworkServiceInterface.h"
#include "mobilecore/platformShim/RemoteFileManagerServiceInterface.h"
#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/platformShim/UIServiceInterface.h"
#include "mobilecore/platformShim/URLServiceInterface.h"
#include "mobilecore/util/Expected.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class JsonUtilityServiceInterface;

class PlatformServicesInterface : public virtual ObjectInterface {
public:
    // Stops every service that owns threads; true when all finished within the
    // budget. It may be called again after a false result and never blocks
    // longer than its budget (a budget of 0 answers at once).
    virtual bool Dispose(std::chrono::milliseconds budget) = 0;

    // Each getter returns the same instance on every call, or an empty pointer
    // where the platform has no such service; each caller says what it does
    // without it.
    virtual std::shared_ptr<LoggingServiceInterface> GetLoggingService() const = 0;
    virtual std::shared_ptr<NetworkServiceInterface> GetNetworkService() const = 0;
    virtual std::shared_ptr<LocalStorageServiceInterface> GetLocalStorageService() const = 0;
    virtual std::shared_ptr<DatabaseServiceInterface> GetDatabaseService() const = 0;
    virtual std::shared_ptr<SystemInfoServiceInterface> GetSystemInfoService() const = 0;
    virtual std::shared_ptr<UIServiceInterface> GetUIService() const = 0;
    virtual std::shared_ptr<JsonUtilityServiceInterface> GetJsonUtilityService() const = 0;
    virtual std::shared_ptr<FileSystemServiceInterface> GetFileSystemService() const = 0;

    // The only getter with an Expected result: an error, or an empty pointer,
    // where the platform has no remote file manager. The platform library's
    // container always answers with a value.
    virtual Expected<std::shared_ptr<RemoteFileManagerServiceInterface>> GetRemoteFileManagerService()
        const = 0;

    virtual std::shared_ptr<CryptoServiceInterface> GetCryptoService() const = 0;
    virtual std::shared_ptr<EncodingServiceInterface> GetEncodingService() const = 0;
    virtual std::shared_ptr<URLServiceInterface> GetURLService() const = 0;
    virtual std::shared_ptr<CompressedFileServiceInterface> GetCompressedFileService() const = 0;

    // The pause of every hit queue before it retries a request, read when a
    // queue is made. 30 s unless the platform says otherwise.
    virtual std::chrono::milliseconds GetHitQueueRetryPause() const { return DEFAULT_HIT_QUEUE_RETRY_PAUSE; }
    // The identity service's host when the configuration names none, read
    // when the identity module reads a configuration.
    virtual std::string GetIdentityServiceDefaultHost() const { return DEFAULT_IDENTITY_SERVICE_HOST; }
    // The largest "rules.json" the configuration module reads from a rules
    // bundle, read at each load; a larger one is refused before it is read.
    virtual uint64_t GetMaxRulesFileBytes() const { return DEFAULT_MAX_RULES_FILE_BYTES; }

    static constexpr std::chrono::milliseconds DEFAULT_HIT_QUEUE_RETRY_PAUSE{30000};
    static constexpr char DEFAULT_IDENTITY_SERVICE_HOST[] = "identity.quorvane.example";
    static constexpr uint64_t DEFAULT_MAX_RULES_FILE_BYTES = uint64_t{16} << 20;
};

}  // namespace QuorvaneRarodezirMobile

// Facts about the application, the device and the running process, supplied
// by the platform library. Besides the instance held by the platform services
// container there is one process-wide current instance (SetCurrentService),
// which the error type reads for stack traces; the core installs it at start
// and removes it at disposal. Every operation may be called from any thread at
// once; none of them throws into the core (failures show as empty text,
// an empty pointer or "unknown").
#pragma once

#include <cstdint>
#include <locale>
#include <memory>
#include <mutex>
#include <string>

#include "mobilecore/platformShim/DisplayInformationInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

// Hit queues send only while CONNECTED; UNKNOWN stops them like DISCONNECTED.
enum class NetworkConnectionStatus : int32_t {
    CONNECTED = 0,
    DISCONNECTED = 1,
    UNKNOWN = 2,
};

class SystemInfoServiceInterface : public virtual ObjectInterface {
public:
    // A standard-library locale named by the device's current locale identifier.
    virtual std::locale GetActiveLocale() const = 0;
    // The application's installation directory.
    virtual std::string GetApplicationBaseDir() const = 0;
    // A writable directory that survives restarts; database files and the
    // download cache live under it.
    virtual std::string GetApplicationCacheDir() const = 0;
    virtual std::string GetApplicationName() const = 0;
    // The build version.
    virtual std::string GetApplicationVersion() const = 0;
    // The short, user-visible version.
    virtual std::string GetApplicationVersionCode() const = 0;
    // The text of the resource file `name` packaged with the application;
    // empty when absent.
    virtual std::string GetAsset(const std::string& name) const = 0;
    virtual std::string GetDeviceBuildId() const = 0;
    // The device model.
    virtual std::string GetDeviceName() const = 0;
    virtual std::shared_ptr<DisplayInformationInterface> GetDisplayInformation() const = 0;
    // "Unknown" when it cannot be read.
    virtual std::string GetMobileCarrierName() const = 0;
    virtual NetworkConnectionStatus GetNetworkConnectionStatus() const = 0;
    virtual std::string GetOperatingSystemName() const = 0;
    // The platform's short lower-case name.
    virtual std::string GetCanonicalPlatformName() const = 0;
    // The calling thread's stack as text.
    virtual std::string GetCurrentStackTrace() const = 0;
    virtual std::string GetOperatingSystemVersion() const = 0;
    // The value of key `name` in the application's manifest; empty when absent.
    virtual std::string GetProperty(const std::string& name) const = 0;
    // Whether the kit runs in an application or an application extension.
    virtual std::string GetRunMode() const = 0;
    virtual std::string GetSdkVersion() const = 0;
    // The User-Agent value of every request.
    virtual std::string GetDefaultUserAgent() const = 0;
    // Names the calling thread.
    virtual void SetCurrentThreadName(const std::string& name) const = 0;

    // Replaces the process-wide current instance; an empty pointer removes it.
    static void SetCurrentService(const std::shared_ptr<SystemInfoServiceInterface>& service);
    // Removes the current instance only while it is `expected` (compared and
    // cleared under the lock); true when it removed it.
    static bool ClearCurrentServiceIf(const std::shared_ptr<SystemInfoServiceInterface>& expected);
    // The current instance, empty when none is installed. The caller's copy
    // keeps the service alive even if it is replaced meanwhile.
    static std::shared_ptr<SystemInfoServiceInterface> GetCurrentService();

    // Declared in this order so that at exit the pointer goes before the mutex.
    static std::mutex mutex;
    static std::shared_ptr<SystemInfoServiceInterface>& current_service;  // guarded by mutex
};

}  // namespace QuorvaneRarodezirMobile

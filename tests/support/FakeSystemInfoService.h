// A system-information service with fixed, harmless answers, for tests. A test
// double derives from it and overrides only what it needs; the stack trace and
// the cache directory can be set directly. Thread-safe for reading.
#pragma once

#include <locale>
#include <memory>
#include <mutex>
#include <string>

#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

// Only the stack trace and the cache directory can change, and one mutex guards both; the other
// getters return constants and need no lock. The mutex is private, so a derived double with state
// of its own must bring its own guard.
class FakeSystemInfoService : public Object, public virtual SystemInfoServiceInterface {
public:
    // The classic "C" locale does not depend on the host's settings, so formatting gives the same
    // text on every machine.
    std::locale GetActiveLocale() const override { return std::locale::classic(); }
    std::string GetApplicationBaseDir() const override { return std::string(); }
    // Empty until SetCacheDir is called. The copy is made under the lock, so a later set does not
    // change a string already handed out.
    std::string GetApplicationCacheDir() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return cache_dir_;
    }
    std::string GetApplicationName() const override { return "TestApp"; }
    std::string GetApplicationVersion() const override { return "1.0.0"; }
    std::string GetApplicationVersionCode() const override { return "1.0"; }
    std::string GetAsset(const std::string&) const override { return std::string(); }
    std::string GetDeviceBuildId() const override { return std::string(); }
    std::string GetDeviceName() const override { return "TestDevice"; }
    // Callers get an empty pointer and must check it before use.
    std::shared_ptr<DisplayInformationInterface> GetDisplayInformation() const override { return nullptr; }
    std::string GetMobileCarrierName() const override { return "Unknown"; }
    NetworkConnectionStatus GetNetworkConnectionStatus() const override { return NetworkConnectionStatus::CONNECTED; }
    std::string GetOperatingSystemName() const override { return "Linux"; }
    std::string GetCanonicalPlatformName() const override { return "linux"; }
    // Returns the text given to SetStackTrace, empty before that, and not a trace of the calling
    // thread.
    std::string GetCurrentStackTrace() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return stack_trace_;
    }
    std::string GetOperatingSystemVersion() const override { return std::string(); }
    std::string GetProperty(const std::string&) const override { return std::string(); }
    std::string GetRunMode() const override { return "Application"; }
    std::string GetSdkVersion() const override { return "1.0.0"; }
    std::string GetDefaultUserAgent() const override { return "TestAgent"; }
    void SetCurrentThreadName(const std::string&) const override {}

    void SetStackTrace(const std::string& stack_trace) {
        std::lock_guard<std::mutex> lock(mutex_);
        stack_trace_ = stack_trace;
    }
    // Takes effect at the next GetApplicationCacheDir. The path is stored as given: it is neither
    // checked nor created.
    void SetCacheDir(const std::string& cache_dir) {
        std::lock_guard<std::mutex> lock(mutex_);
        cache_dir_ = cache_dir;
    }

private:
    // Mutable so that the const getters can lock it.
    mutable std::mutex mutex_;
    std::string stack_trace_;  // guarded by mutex_
    std::string cache_dir_;    // guarded by mutex_
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

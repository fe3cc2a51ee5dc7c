/*
 * Holds one mutex-guarded Values object for the whole process and computes its defaults from the
 * executable's path, the environment and the build's macros. The object is made at the first
 * access to any setting, and its defaults are worked out at that moment. Single getters and
 * setters go through Read and Write, which select a field by member pointer, while GetAll and
 * SetAll copy the whole object under one lock. Values go in unchecked and come out as copies, so a
 * caller never holds a reference into the shared state.
 */
#include "platform/os/PlatformSettings.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "mobilecore/persistence/HitQueueBase.h"
#include "mobilecore/util/NoDestructor.h"

#ifndef QRM_DEFAULT_CONFIGURATION_HOST
// Used only when the build has not defined the macro itself, so a build can name another host
// without changing the source.
#define QRM_DEFAULT_CONFIGURATION_HOST "config.quorvane.example"
#endif
#ifndef QRM_DEFAULT_IDENTITY_HOST
#define QRM_DEFAULT_IDENTITY_HOST "identity.quorvane.example"
#endif

namespace QuorvaneRarodezirMobile {

namespace PlatformSettingsDetail {

// Linux exposes the running program as this symbolic link. When it cannot be read the result is an
// empty path, which Defaults handles, and the error_code overload keeps the failure from throwing.
std::filesystem::path ExecutablePath() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

// $<variable>, else $HOME/<home_relative>, else the temporary folder; then the
// program's own folder below it.
std::string UserFolder(const char* variable, const char* home_relative, const std::string& program) {
    std::filesystem::path base;
    const char* value = std::getenv(variable);
    const char* home = std::getenv("HOME");
    // Only an absolute path is accepted. With XDG_CACHE_HOME set to "cache" or to an empty string,
    // the HOME branch is tried next, under the same test.
    if (value != nullptr && value[0] == '/') {
        base = value;
    } else if (home != nullptr && home[0] == '/') {
        base = std::filesystem::path(home) / home_relative;
    } else {
        std::error_code error;
        base = std::filesystem::temp_directory_path(error);
        if (error) {
            base = "/tmp";
        }
    }
    // Only the path is composed here; the folder is not created.
    return (base / program).string();
}

struct Holder {
    std::mutex mutex;
    PlatformSettings::Values values;  // guarded by mutex
    // Defaults must not call any getter or setter of PlatformSettings. This constructor runs while
    // TheHolder is still initialising its static, and such a call would enter that initialisation
    // again.
    Holder() : values(PlatformSettings::Defaults()) {}
};

Holder& TheHolder() {
    // Function-local, so the holder is built on first use, by one thread even if several arrive
    // together. Settings can thus be read during the start-up of other statics.
    static NoDestructor<Holder> holder;
    return *holder;
}

template <class T>
T Read(T PlatformSettings::Values::*field) {
    Holder& holder = TheHolder();
    std::lock_guard<std::mutex> lock(holder.mutex);
    // The copy is made before the lock is released, so a concurrent Write cannot change the value
    // halfway through.
    return holder.values.*field;
}

template <class T>
void Write(T PlatformSettings::Values::*field, const T& value) {
    Holder& holder = TheHolder();
    std::lock_guard<std::mutex> lock(holder.mutex);
    holder.values.*field = value;
}

}  // namespace PlatformSettingsDetail

PlatformSettings::Values PlatformSettings::Defaults() {
    // For /opt/demo/bin/viewer the program name is "viewer" and the application directory
    // /opt/demo/bin. With HOME=/home/user and no XDG variables, the cache directory becomes
    // /home/user/.cache/viewer and the preferences directory /home/user/.config/viewer.
    const std::filesystem::path executable = PlatformSettingsDetail::ExecutablePath();
    std::string program = executable.filename().string();
    // Without an executable path a fixed name keeps the cache and preferences folders from being
    // the bare base folder. The application directory stays empty in that case.
    if (program.empty()) {
        program = "QuorvaneRarodezirMobile";
    }
    // Fields not assigned below, such as the size limits and the reachability override, keep the
    // initial values given in the struct.
    Values values;
    values.application_directory = executable.parent_path().string();
    values.cache_directory = PlatformSettingsDetail::UserFolder("XDG_CACHE_HOME", ".cache", program);
    values.preferences_directory = PlatformSettingsDetail::UserFolder("XDG_CONFIG_HOME", ".config", program);
    values.configuration_host = QRM_DEFAULT_CONFIGURATION_HOST;
    values.identity_service_default_host = QRM_DEFAULT_IDENTITY_HOST;
    values.hit_queue_retry_pause = HitQueueBase::DEFAULT_RETRY_PAUSE;
    return values;
}

// One lock covers the whole copy, so the settings belong together. Separate getter calls could see
// another thread's SetAll fall between them.
PlatformSettings::Values PlatformSettings::GetAll() {
    auto& holder = PlatformSettingsDetail::TheHolder();
    std::lock_guard<std::mutex> lock(holder.mutex);
    return holder.values;
}

void PlatformSettings::SetAll(const Values& values) {
    auto& holder = PlatformSettingsDetail::TheHolder();
    std::lock_guard<std::mutex> lock(holder.mutex);
    holder.values = values;
}

void PlatformSettings::RestoreDefaults() {
    // Recomputes the defaults, so a change to the environment since the first use takes effect.
    // The work is done before SetAll takes the lock.
    SetAll(Defaults());
}

std::string PlatformSettings::GetApplicationDirectory() {
    return PlatformSettingsDetail::Read(&Values::application_directory);
}
void PlatformSettings::SetApplicationDirectory(const std::string& path) {
    PlatformSettingsDetail::Write(&Values::application_directory, path);
}

std::string PlatformSettings::GetCacheDirectory() {
    return PlatformSettingsDetail::Read(&Values::cache_directory);
}
void PlatformSettings::SetCacheDirectory(const std::string& path) {
    PlatformSettingsDetail::Write(&Values::cache_directory, path);
}

std::string PlatformSettings::GetPreferencesDirectory() {
    return PlatformSettingsDetail::Read(&Values::preferences_directory);
}
void PlatformSettings::SetPreferencesDirectory(const std::string& path) {
    PlatformSettingsDetail::Write(&Values::preferences_directory, path);
}

std::string PlatformSettings::GetConfigurationHost() {
    return PlatformSettingsDetail::Read(&Values::configuration_host);
}
void PlatformSettings::SetConfigurationHost(const std::string& host) {
    PlatformSettingsDetail::Write(&Values::configuration_host, host);
}

std::string PlatformSettings::GetIdentityServiceDefaultHost() {
    return PlatformSettingsDetail::Read(&Values::identity_service_default_host);
}
void PlatformSettings::SetIdentityServiceDefaultHost(const std::string& host) {
    PlatformSettingsDetail::Write(&Values::identity_service_default_host, host);
}

std::string PlatformSettings::GetExtraCaFile() {
    return PlatformSettingsDetail::Read(&Values::extra_ca_file);
}
void PlatformSettings::SetExtraCaFile(const std::string& path) {
    PlatformSettingsDetail::Write(&Values::extra_ca_file, path);
}

std::optional<NetworkConnectionStatus> PlatformSettings::GetReachabilityOverride() {
    return PlatformSettingsDetail::Read(&Values::reachability_override);
}
void PlatformSettings::SetReachabilityOverride(std::optional<NetworkConnectionStatus> status) {
    // An empty optional is stored like any other value, and so clears the override.
    PlatformSettingsDetail::Write(&Values::reachability_override, status);
}

std::chrono::milliseconds PlatformSettings::GetHitQueueRetryPause() {
    return PlatformSettingsDetail::Read(&Values::hit_queue_retry_pause);
}
void PlatformSettings::SetHitQueueRetryPause(std::chrono::milliseconds pause) {
    PlatformSettingsDetail::Write(&Values::hit_queue_retry_pause, pause);
}

uint64_t PlatformSettings::GetMaxReplyBodyBytes() {
    return PlatformSettingsDetail::Read(&Values::max_reply_body_bytes);
}
void PlatformSettings::SetMaxReplyBodyBytes(uint64_t bytes) {
    PlatformSettingsDetail::Write(&Values::max_reply_body_bytes, bytes);
}

uint64_t PlatformSettings::GetMaxConfigurationFileBytes() {
    return PlatformSettingsDetail::Read(&Values::max_configuration_file_bytes);
}
void PlatformSettings::SetMaxConfigurationFileBytes(uint64_t bytes) {
    PlatformSettingsDetail::Write(&Values::max_configuration_file_bytes, bytes);
}

uint64_t PlatformSettings::GetMaxRemoteFileBytes() {
    return PlatformSettingsDetail::Read(&Values::max_remote_file_bytes);
}
void PlatformSettings::SetMaxRemoteFileBytes(uint64_t bytes) {
    PlatformSettingsDetail::Write(&Values::max_remote_file_bytes, bytes);
}

uint64_t PlatformSettings::GetMaxRulesFileBytes() {
    return PlatformSettingsDetail::Read(&Values::max_rules_file_bytes);
}
void PlatformSettings::SetMaxRulesFileBytes(uint64_t bytes) {
    PlatformSettingsDetail::Write(&Values::max_rules_file_bytes, bytes);
}

}  // namespace QuorvaneRarodezirMobile

// PlatformSettings: the process-wide settings through which the embedding
// application (and every test, benchmark and the demo) tells the platform
// library where its folders are, which hosts to talk to and what to trust. On
// the phone these came from the application bundle and the system; on Linux
// the application sets them.
//
// The application sets them before its first call into the kit; services read
// them when they need them (most once, when they are made). The reachability
// override is the exception: it is read on every reachability query and may be
// changed at any time. Every getter and setter takes one short lock, so any
// thread may call any of them at any time.
//
// | setting                       | default                                         |
// |-------------------------------|-------------------------------------------------|
// | application directory         | the folder of the running executable            |
// | cache directory               | $XDG_CACHE_HOME (else $HOME/.cache, else the    |
// |                               | temporary folder) / <program name>              |
// | preferences directory         | $XDG_CONFIG_HOME (else $HOME/.config, else the  |
// |                               | temporary folder) / <program name>              |
// | configuration host            | the build's QRM_DEFAULT_CONFIGURATION_HOST      |
// | identity service default host | the build's QRM_DEFAULT_IDENTITY_HOST           |
// | extra CA file                 | none (empty): the system store alone            |
// | reachability override         | none: the interfaces decide                     |
// | hit-queue retry pause         | 30 s (HitQueueBase::DEFAULT_RETRY_PAUSE)        |
// | largest reply body            | 1 MiB (hits, identity, identifiers, postbacks)  |
// | largest configuration file    | 8 MiB                                           |
// | largest remote file           | 256 MiB (rules bundles; the zip reader's cap)   |
// | largest rules file            | 16 MiB ("rules.json" of an unpacked bundle)     |
//
// A test that changes settings saves them first and puts them back after it:
//     const PlatformSettings::Values saved = PlatformSettings::GetAll();
//     PlatformSettings::SetCacheDirectory(temp_dir.Path());
//     ...
//     PlatformSettings::SetAll(saved);
// (tests/support/ScopedPlatformSettings.h does that for a test's scope.)
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "mobilecore/platformShim/SystemInfoServiceInterface.h"

namespace QuorvaneRarodezirMobile {

class PlatformSettings {
public:
    // Every setting at once.
    struct Values {
        // Holds "Info.json" (the information dictionary) and the resource
        // files such as "QLXMobileConfig.json".
        std::string application_directory;
        // Database files and the download cache live under it.
        std::string cache_directory;
        // One preferences file per data-store suite.
        std::string preferences_directory;
        // The host (or host:port) that serves the configuration files.
        std::string configuration_host;
        // The identity service's host when the configuration names none.
        std::string identity_service_default_host;
        // A PEM file of certificates trusted besides the system store; empty
        // for none. Read when the first connection is made after it changes.
        std::string extra_ca_file;
        // When set, the network connection status reported whatever the
        // interfaces say.
        std::optional<NetworkConnectionStatus> reachability_override;
        // The pause of every hit queue before it retries a request; tests
        // shorten it, the product keeps the default.
        std::chrono::milliseconds hit_queue_retry_pause{30000};
        // The largest body a reply may carry, in bytes; a longer one ends the
        // request as if no answer had come. The network service's requests
        // (hits, identity, identifiers, postbacks) are held in memory whole.
        uint64_t max_reply_body_bytes = uint64_t{1} << 20;
        // The same for the configuration files of the remote file manager.
        uint64_t max_configuration_file_bytes = uint64_t{8} << 20;
        // The same for every other remote file (rules bundles), which is
        // written to its cache file as it arrives.
        uint64_t max_remote_file_bytes = uint64_t{256} << 20;
        // The largest "rules.json" that a rules bundle may hold once
        // unpacked; a larger one is refused before it is read and the rules in
        // force stay. Loading takes several times the file's size in memory.
        uint64_t max_rules_file_bytes = uint64_t{16} << 20;
    };

    static Values GetAll();
    // Replaces every setting.
    static void SetAll(const Values& values);
    // Puts every setting back to its default.
    static void RestoreDefaults();
    // The defaults, computed from the build and the environment.
    static Values Defaults();

    static std::string GetApplicationDirectory();
    static void SetApplicationDirectory(const std::string& path);

    static std::string GetCacheDirectory();
    static void SetCacheDirectory(const std::string& path);

    static std::string GetPreferencesDirectory();
    static void SetPreferencesDirectory(const std::string& path);

    static std::string GetConfigurationHost();
    static void SetConfigurationHost(const std::string& host);

    static std::string GetIdentityServiceDefaultHost();
    static void SetIdentityServiceDefaultHost(const std::string& host);

    static std::string GetExtraCaFile();
    static void SetExtraCaFile(const std::string& path);

    static std::optional<NetworkConnectionStatus> GetReachabilityOverride();
    // std::nullopt removes the override.
    static void SetReachabilityOverride(std::optional<NetworkConnectionStatus> status);

    static std::chrono::milliseconds GetHitQueueRetryPause();
    static void SetHitQueueRetryPause(std::chrono::milliseconds pause);

    static uint64_t GetMaxReplyBodyBytes();
    static void SetMaxReplyBodyBytes(uint64_t bytes);

    static uint64_t GetMaxConfigurationFileBytes();
    static void SetMaxConfigurationFileBytes(uint64_t bytes);

    static uint64_t GetMaxRemoteFileBytes();
    static void SetMaxRemoteFileBytes(uint64_t bytes);

    static uint64_t GetMaxRulesFileBytes();
    static void SetMaxRulesFileBytes(uint64_t bytes);
};

}  // namespace QuorvaneRarodezirMobile

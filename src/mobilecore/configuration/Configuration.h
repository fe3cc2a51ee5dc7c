// Configuration: the first module of every hub. It owns the kit's one
// configuration (a flat map of dotted keys such as "global.privacy" or
// "rules.url"), gets it from the packaged file, the download cache, a download
// for the application identifier, a file the application names, and the
// application's key-by-key overrides (which it keeps in the data store
// "QuorvaneMobile_ConfigState"), and publishes it as its versioned shared
// state, followed by a "Configuration Response Event" broadcast with the same
// data. After each change it replaces its rules with those of the bundle that
// "rules.url" names (ConfigurationRules.cpp). It also answers the get-data
// request (the privacy status) and the all-identities request.
//
// Every event that may change the configuration owns one version of the
// state: pending from the moment the listener hears it, then settled exactly
// once by its task, with the new configuration or with the previous-state
// marker (also when the task raises an error).
//
// Ownership: held by shared pointer (make-shared), registered on the hub by
// the Core. Threads: listeners run on the hub's threads and only create the
// pending state and queue a task; all other work runs as tasks on the module's
// own one-thread executor, except that the get-data requests held when the
// hub's disposal begins are answered on the disposing thread (OnHubDisposing).
// The configuration mutex guards the two configuration members and is never
// held while downloading, reading files, changing states, registering rules or
// dispatching.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mobilecore/core/InternalModule.h"
#include "mobilecore/util/Cancellation.h"
#include "mobilecore/util/Expected.h"
#include "mobilecore/util/RepeatedLogLine.h"

namespace QuorvaneRarodezirMobile {

class ConfigurationData;
class ConfigurationDispatcherConfigurationRequestContent;
class ConfigurationDispatcherConfigurationResponseContent;
class ConfigurationDispatcherConfigurationResponseIdentity;
class ConfigurationDownloader;
class DataStoreInterface;
class Event;
class EventData;
class FileSystemServiceInterface;
class JsonArray;
class JsonObject;
class JsonUtilityServiceInterface;
class Rule;
class SystemInfoServiceInterface;

class Configuration : public InternalModule {
public:
    // The module's name, shared-state name and log tag.
    static const char* const LOG_PREFIX;
    // "https://" + host + "/" + identifier + ".json", host and identifier
    // filled in by GetConfigDownloader.
    static const char* const CONFIGURATION_URL_BASE;
    static const char* const CONFIG_BUNDLED_FILE_NAME;
    static const char* const CONFIG_MANIFEST_APPID_KEY;
    static const char* const DATASTORE_KEY;
    static const char* const PERSISTED_APPID;
    static const char* const PERSISTED_OVERRIDDEN_CONFIG;
    static const char* const CACHE_FOLDER;
    // The rules bundles' cache folder, the file read in an unpacked bundle,
    // and the keys of that file.
    static const char* const RULES_CACHE_FOLDER;
    static const char* const RULES_JSON_FILE_NAME;
    static const char* const RULES_JSON_KEY;
    static const char* const RULES_JSON_CONDITION_KEY;
    static const char* const RULES_JSON_CONSEQUENCES_KEY;
    // A rules load takes at most this many times the cap of the rules file
    // (PlatformServicesInterface::GetMaxRulesFileBytes) in memory.
    static constexpr int64_t RULES_LOAD_BUDGET_PER_CAP_BYTE = 8;

    Configuration();
    explicit Configuration(const std::string& module_name);
    ~Configuration() override;

    std::string GetSharedStateName() override;

    // Hub-thread entries, called by the module's listeners.
    virtual void HandleConfigurationEvent(const std::shared_ptr<Event>& event);
    virtual void HandleLifeCycleEvent();
    virtual void HandleBootEvent(const std::shared_ptr<Event>& event);
    virtual void HandleGetSdkIdentitiesEvent(const std::shared_ptr<Event>& event);
    virtual void HandleSharedStateChangeEvent();

    // The all-identities requests not yet answered, oldest first. Touched only
    // by the module's tasks.
    virtual std::deque<std::shared_ptr<Event>>& GetEventQueue();
    // Appends the request; a null event is ignored.
    virtual void QueueGetSDKIdentitiesEvent(const std::shared_ptr<Event>& event);

    // Task bodies.
    virtual void ProcessConfigWithFilePathEvent(const std::shared_ptr<Event>& event);
    virtual void ProcessUpdateConfigEvent(const std::shared_ptr<Event>& event);
    virtual void ProcessBootConfigEvent(const std::shared_ptr<Event>& event);
    virtual void ProcessConfigureWithAppIdEvent(const std::shared_ptr<Event>& event);
    // Answers the get-data request with the current configuration and the
    // overrides merged over it, paired with the request. While a configure
    // event that the module sent itself (at boot or at a session start) has
    // not been processed yet, the request is held and answered right after
    // it, as it would be had the application asked after ConfigureWithAppId;
    // the hub's disposal answers what is held at once.
    virtual void ProcessPublishConfigurationEvent(const std::shared_ptr<Event>& event);
    // Publishes the configuration that the text holds, with the overrides
    // merged over it; rolls the event's version back when the text holds no
    // configuration, after running `before_rollback` (if any), so that what
    // the rejection must clean up is done before a waiting reader sees the
    // version settle. True when a configuration was published.
    virtual bool ConfigureWithJsonString(const std::string& json, const std::shared_ptr<Event>& event,
                                         bool update_shared_state,
                                         const std::function<void()>& before_rollback = nullptr);
    // Answers the queued all-identities requests in arrival order, stopping at
    // the first whose states are still pending.
    virtual void ProcessGetSdkIdsEvent();
    // A downloader for the identifier's URL; empty (with a log line) without
    // platform services or a remote file manager, and when the host setting or
    // the identifier cannot make a safe URL. Raises "platform_services.missing_service"
    // when the platform hands out an empty remote file manager.
    virtual std::shared_ptr<ConfigurationDownloader> GetConfigDownloader(const std::string& app_id);

    // The download URL for the identifier on the host: each "/"-separated
    // segment of the identifier percent-encoded, the "/" kept. Empty when the
    // host is not a host (or host:port) or a segment is "." or "..".
    static std::string MakeConfigurationUrl(const std::string& host, const std::string& app_id);

protected:
    void OnRegistered() override;

    // Shared-state steps of one configuration event.
    void CreatePendingSharedState(int32_t event_number);
    void UpdateSharedStateToPreviousConfig(int32_t event_number);
    // Publishes the data as the event's version, loads the rules it names,
    // then broadcasts it paired with the event's pair id.
    void ChangeConfiguration(const std::shared_ptr<Event>& event, const std::shared_ptr<EventData>& data,
                             bool update_shared_state);
    // Fetches the rules bundle named by "rules.url" and replaces the module's
    // rules with its rules; without "rules.url" as text the rules stay. An
    // error on the way is logged and the change goes on.
    void DownloadRules(const std::shared_ptr<EventData>& data);

    // Rules loading, on the module's task thread.
    // The rules downloader's callback: for an empty `directory` removes every
    // rule of the module; otherwise keeps only `url`'s bundle in the cache and
    // puts the bundle's rules, in file order, in place of the module's rules,
    // unless its "rules.json" is past the platform's cap or the load's memory
    // budget, which keeps the rules in force and removes the bundle from the
    // cache. A bundle that holds the rules in force (HoldsRulesInForce: the
    // downloader handed the cached directory back unchanged, or a download
    // brought the same rules file) is not read again: those rules stay.
    // Raises, before
    // touching any rule, without platform services or when the remote file
    // manager look-up answers with an error ("std.bad_cast").
    void OnRulesDownloaded(const std::string& directory, const std::string& url, bool unchanged = false);
    // A rules bundle as its rules were read: its rules.url, the directory of
    // its rules file, that file's size and modification time, and a digest
    // of its content (0 until taken).
    struct LoadedBundle {
        std::string url;
        std::string directory;
        int64_t size = -1;
        int64_t modified = -1;
        uint64_t digest = 0;
    };
    // The bundle of `url` whose rules file is in `directory`, as it is now
    // (its digest not taken).
    LoadedBundle BundleAsItIs(const std::string& directory, const std::string& url);
    // Whether `bundle` holds the rules in force: the same url and rules file,
    // that file within the cap, and either `unchanged` (the cache's
    // directory as it was) with the same directory and modification time,
    // or the same content (`bundle`'s digest is taken for that).
    bool HoldsRulesInForce(LoadedBundle& bundle, bool unchanged);
    // Reads the rules of "rules.json" in `directory` into `rules`, building
    // each as soon as its JSON has been read; none (with an error line) when
    // the file cannot be read or holds no "rules" array. False, with `rules`
    // empty and one warning, when the file is larger than the platform's cap
    // (PlatformServicesInterface::GetMaxRulesFileBytes), or when reading it
    // would take more memory than RULES_LOAD_BUDGET_PER_CAP_BYTE times that
    // cap: what the reading and the rules take is counted as they are built,
    // and the load stops there. Its warnings, and the lines of the rules it
    // leaves out, name the bundle by `rules_url` (by the file's path when it
    // is empty); the file's path is a debug line. Raises
    // "platform_services.missing_service" without a file system service.
    bool ReadRulesFromDirectory(const std::string& directory, std::vector<std::shared_ptr<Rule>>& rules,
                                const std::string& rules_url = std::string());
    // The error lines of the rules one load leaves out, each logged at the
    // error level a few times, then at the debug level and counted in one
    // line when the load is over (RepeatedLogLine).
    struct LeftOutRuleLines {
        LeftOutRuleLines();
        RepeatedLogLine invalid;               // "Skipping invalid rule: %s"
        RepeatedLogLine without_consequences;  // "Skipping rule due to lack of consequences."
    };
    // The rule of one element of a "rules" array (or the error that reading it
    // as an object raised) at `position` (from 1), and in `held_bytes` the
    // heap it holds; empty, with one of the `left_out` lines, for a rule that
    // is left out. Under a PatternRules, a rule whose patterns it cannot
    // keep is left out too (named there).
    std::shared_ptr<Rule> RuleFromElement(const Expected<std::shared_ptr<JsonObject>>& element, size_t position,
                                          LeftOutRuleLines& left_out, int64_t& held_bytes);
    // One "Rules Event" per consequence that reads; raises when an element is
    // not an object.
    std::vector<std::shared_ptr<Event>> GenerateConsequenceEvents(const std::shared_ptr<JsonArray>& consequences);

private:
    using ProcessOperation = void (Configuration::*)(const std::shared_ptr<Event>&);

    // RuleFromElement without the pattern budget's decision.
    std::shared_ptr<Rule> BuildRuleFromElement(const Expected<std::shared_ptr<JsonObject>>& element,
                                               LeftOutRuleLines& left_out, int64_t& held_bytes);
    // Ends the rules download in flight, if any: its bundle would only serve
    // a later run, and a server that never answers would hold the disposal
    // until the download's time-out. Answers the get-data requests held for
    // the module's own configure events. Runs on the disposing thread.
    void OnHubDisposing() override;
    // The cancellation of the rules download about to start, kept until
    // EndRulesDownload so that the hub's disposal can end it; already
    // cancelled when the disposal has begun.
    std::shared_ptr<Cancellation> BeginRulesDownload();
    void EndRulesDownload();

    // Pending state for the event, then its settling task.
    void QueueSettlingTask(const std::string& task_name, const std::shared_ptr<Event>& event,
                           ProcessOperation operation);
    // Runs one configuration task; an error that escapes it is logged and,
    // when the event's version is not settled yet, rolls it back.
    void RunSettlingTask(const std::string& task_name, const std::shared_ptr<Event>& event,
                         ProcessOperation operation);
    // Sends "Configure with AppID Internal" for the identifier and counts it
    // among the module's own configure events not yet processed.
    void DispatchOwnConfigureEvent(const std::string& app_id);
    // After the task `task_name` of a configure event the module sent
    // itself: one fewer is awaited, and once none is, the held get-data
    // requests are answered in arrival order.
    void EndOwnConfigureEvent(const std::string& task_name);
    // The get-data answer: the current configuration with the overrides.
    void AnswerGetDataRequest(const std::shared_ptr<Event>& request);
    // Answers each request in order; a failure is logged as one of the task
    // `task_name` and the next request is answered.
    void AnswerHeldGetDataRequests(const std::deque<std::shared_ptr<Event>>& requests,
                                   const std::string& task_name);
    // Answers one all-identities request and removes it from the queue.
    void AnswerIdentitiesRequest(const std::shared_ptr<Event>& request, const std::string& document);

    // Service access; each looks the service up anew.
    bool GetPlatformSystemInfoService(std::shared_ptr<SystemInfoServiceInterface>& service);
    bool GetPlatformJsonUtilityService(std::shared_ptr<JsonUtilityServiceInterface>& service);
    std::shared_ptr<DataStoreInterface> GetDataStore();
    // Always true; raises "platform_services.missing_service" without the service.
    bool GetFileSystemService(std::shared_ptr<FileSystemServiceInterface>& service);

    // Application identifier.
    std::string RetrieveAppIdFromPersistence();
    void SaveAppIdToPersistence(const std::string& app_id);
    std::string GetAppIdFromManifest();
    std::string GetValidAppID();

    std::string GetBundledFileContent();

    // Overrides; the first takes the caller's lock on the configuration mutex.
    void RetrieveOverriddenConfigFromPersistence(std::unique_lock<std::mutex>& lock);
    void SaveOverriddenConfigToPersistenceLocked(const std::shared_ptr<ConfigurationData>& overrides);

    // Boot steps; each true when it settled the event's version.
    bool LoadCachedConfig(const std::string& app_id, const std::shared_ptr<Event>& event);
    bool LoadBundledConfig(const std::shared_ptr<Event>& event);
    bool LoadOverriddenConfig(const std::shared_ptr<Event>& event);

    bool ValidateForInternalEventAppIDChange(const std::shared_ptr<const EventData>& data, const std::string& app_id);

    std::shared_ptr<ConfigurationDispatcherConfigurationRequestContent> request_dispatcher_;
    std::shared_ptr<ConfigurationDispatcherConfigurationResponseContent> response_dispatcher_;
    std::shared_ptr<ConfigurationDispatcherConfigurationResponseIdentity> identity_dispatcher_;
    std::shared_ptr<ConfigurationData> current_configuration_;     // guarded by configuration_mutex_
    std::shared_ptr<ConfigurationData> overridden_configuration_;  // guarded by configuration_mutex_
    std::deque<std::shared_ptr<Event>> identities_queue_;          // module tasks only
    // The module's own configure events sent and not yet processed, and the
    // get-data requests held until then (or until the hub's disposal
    // begins), oldest first.
    std::mutex get_data_mutex_;
    int own_configure_events_awaited_ = 0;                       // guarded by get_data_mutex_
    std::deque<std::shared_ptr<Event>> held_get_data_requests_;  // guarded by get_data_mutex_
    std::mutex configuration_mutex_;
    std::mutex rules_download_mutex_;
    std::shared_ptr<Cancellation> rules_download_;  // guarded by rules_download_mutex_
    // Whether the running task has settled its event's version; module tasks only.
    bool version_settled_ = false;
    // Whether a configuration was published (module tasks only).
    bool configuration_published_ = false;
    // The bundle whose rules are in force; empty when no bundle's are.
    // Module tasks only.
    LoadedBundle rules_in_force_;
};

}  // namespace QuorvaneRarodezirMobile

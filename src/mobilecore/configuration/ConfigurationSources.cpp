// Where the configuration module gets its configuration and what it keeps
// between launches: the application identifier (persisted, or from the
// manifest), the download for that identifier and its cached copy, the
// packaged file, a file the application names, and the overrides. Every
// operation here runs as (part of) a task on the module's own thread.
#include <deque>

#include "mobilecore/configuration/Configuration.h"
#include "mobilecore/configuration/ConfigurationConstants.h"
#include "mobilecore/configuration/ConfigurationData.h"
#include "mobilecore/configuration/ConfigurationDispatchers.h"
#include "mobilecore/configuration/ConfigurationDownloader.h"
#include "mobilecore/configuration/ConfigurationHost.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/SharedStateMarkers.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TryCatch.h"
#include "mobilecore/util/UrlEncoder.h"

namespace QuorvaneRarodezirMobile {

namespace ConfigurationSourcesText {

// The event handlers here turn a boot, an identifier, a file path or an update into configuration
// data. Unless something throws, they end either in ChangeConfiguration with merged data or in
// UpdateSharedStateToPreviousConfig with the event's number. Text from the download, the cache,
// the package or a file passes through ConfigureWithJsonString, which parses it and applies the
// stored overrides on top. The handlers share current_configuration_ and
// overridden_configuration_, which are used here under configuration_mutex_ and released before
// ChangeConfiguration runs. An identifier is saved before its download is tried, so a later start
// can find it.
const char* const NO_PLATFORM_SERVICES = "Platform services are not available";

}  // namespace ConfigurationSourcesText

using ConfigurationSourceKeys = ConfigurationConstants::EventDataKeys::Configuration;

// Service access.

// Looks one service up in the module's platform services; warns and answers
// false when either is missing.
template <class Service>
bool ConfigurationLookUpService(const std::shared_ptr<PlatformServicesInterface>& platform_services,
                                std::shared_ptr<Service> (PlatformServicesInterface::*getter)() const,
                                const char* missing_message, std::shared_ptr<Service>& service) {
    if (!platform_services) {
        Log::Warning(Configuration::LOG_PREFIX, ConfigurationSourcesText::NO_PLATFORM_SERVICES);
        return false;
    }
    // std::shared_ptr has no ->* operator, so the pointer is dereferenced before the member
    // pointer is applied. The result is assigned even when it is null, while missing platform
    // services leave the caller's pointer as it was; callers therefore pass in a fresh, null one.
    service = ((*platform_services).*getter)();
    if (!service) {
        Log::Warning(Configuration::LOG_PREFIX, missing_message);
        return false;
    }
    return true;
}

bool Configuration::GetPlatformSystemInfoService(std::shared_ptr<SystemInfoServiceInterface>& service) {
    return ConfigurationLookUpService(GetPlatformServices(), &PlatformServicesInterface::GetSystemInfoService,
                                      "System Info services are not available", service);
}

bool Configuration::GetPlatformJsonUtilityService(std::shared_ptr<JsonUtilityServiceInterface>& service) {
    return ConfigurationLookUpService(GetPlatformServices(), &PlatformServicesInterface::GetJsonUtilityService,
                                      "JSON services are not available", service);
}

// The store is looked up again on each call and not kept. Null means that the storage service
// cannot be had, and the callers in this file check for it before they read or write.
std::shared_ptr<DataStoreInterface> Configuration::GetDataStore() {
    std::shared_ptr<LocalStorageServiceInterface> storage;
    if (!ConfigurationLookUpService(GetPlatformServices(), &PlatformServicesInterface::GetLocalStorageService,
                                    "Storage services are not available", storage)) {
        return nullptr;
    }
    return storage->GetDataStore(DATASTORE_KEY);
}

// Unlike the other accessors, this one throws when the service is missing and never answers false.
// ProcessConfigWithFilePathEvent relies on that: it ignores the result and uses the pointer
// straight away.
bool Configuration::GetFileSystemService(std::shared_ptr<FileSystemServiceInterface>& service) {
    const auto platform_services = GetPlatformServices();
    if (!platform_services) {
        QRM_THROW("platform_services.missing_service", "Platform services are not available.");
    }
    service = platform_services->GetFileSystemService();
    if (!service) {
        QRM_THROW("platform_services.missing_service",
                  "Failed to retrieve file system storage, platform services are not available.");
    }
    return true;
}

// An empty result means refusal, either of the host or of a path segment; GetConfigDownloader has
// to tell the two apart itself.
std::string Configuration::MakeConfigurationUrl(const std::string& host, const std::string& app_id) {
    if (!ConfigurationHost::IsValidHost(host)) {
        return std::string();
    }
    // Identifiers may hold a path: each segment is encoded, every "/" kept,
    // and a segment that would stay in place or move up is refused.
    std::string path;
    // For "a/b" the first pass finds the slash at 1, encodes "a", appends "/" and sets begin to 2;
    // the second finds no slash, encodes "b" and stops. For "a/" begin becomes 2, which equals the
    // length: substr allows that and gives an empty segment, so the trailing slash survives.
    size_t begin = 0;
    while (true) {
        const size_t slash = app_id.find('/', begin);
        const std::string segment = app_id.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
        if (segment == "." || segment == "..") {
            return std::string();
        }
        path += UrlEncoder::Encode(segment);
        if (slash == std::string::npos) {
            break;
        }
        path += "/";
        begin = slash + 1;
    }
    return StringUtils::FormatString(CONFIGURATION_URL_BASE, host, path);
}

std::shared_ptr<ConfigurationDownloader> Configuration::GetConfigDownloader(const std::string& app_id) {
    const auto platform_services = GetPlatformServices();
    if (!platform_services) {
        Log::Warning(LOG_PREFIX, ConfigurationSourcesText::NO_PLATFORM_SERVICES);
        return nullptr;
    }
    // This getter answers with a result object that has to be asked HasValue, not with a plain
    // pointer, so ConfigurationLookUpService cannot serve it and the checks are written out.
    auto remote_file_manager = platform_services->GetRemoteFileManagerService();
    if (!remote_file_manager.HasValue()) {
        Log::Warning(LOG_PREFIX, "Remote file manager services are not available");
        return nullptr;
    }
    const std::string host = ConfigurationHost::Get();
    const std::string url = MakeConfigurationUrl(host, app_id);
    if (url.empty()) {
        // The empty URL does not say which part was refused, so the host is checked a second time
        // to pick the message. Both checks use the one local copy of the host, so the message fits
        // the value that was refused.
        Log::Error(LOG_PREFIX, "Unable to make a configuration URL from host %s and app ID %s: %s", host, app_id,
                   ConfigurationHost::IsValidHost(host)
                       ? "a segment of the app ID is \".\" or \"..\""
                       : "the configuration host must be a host name or address with an optional port, and "
                         "nothing else");
        return nullptr;
    }
    return std::make_shared<ConfigurationDownloader>(remote_file_manager.Value(), url);
}

// Application identifier.

std::string Configuration::RetrieveAppIdFromPersistence() {
    const auto data_store = GetDataStore();
    if (!data_store) {
        Log::Debug(LOG_PREFIX, "Unable to load appId from persistence, Storage service not initialized");
        return std::string();
    }
    const std::string app_id = data_store->GetString(PERSISTED_APPID, std::string());
    Log::Trace(LOG_PREFIX, "AppID loaded from persistence - %s", app_id);
    return app_id;
}

void Configuration::SaveAppIdToPersistence(const std::string& app_id) {
    const auto data_store = GetDataStore();
    if (!data_store) {
        Log::Debug(LOG_PREFIX, "Unable to save appId to persistence, Storage service not initialized");
        return;
    }
    Log::Trace(LOG_PREFIX, "Saving appID to persistence - %s", app_id);
    data_store->SetString(PERSISTED_APPID, app_id);
}

std::string Configuration::GetAppIdFromManifest() {
    std::shared_ptr<SystemInfoServiceInterface> system_info;
    if (!GetPlatformSystemInfoService(system_info)) {
        Log::Debug(LOG_PREFIX, "Unable to read AppID from manifest, SystemInfo service not available");
        return std::string();
    }
    const std::string app_id = system_info->GetProperty(CONFIG_MANIFEST_APPID_KEY);
    if (app_id.empty()) {
        return std::string();
    }
    Log::Trace(LOG_PREFIX, "Valid AppID was retrieved from manifest - %s", app_id);
    // Once saved, this identifier is the persisted one, and GetValidAppID asks persistence first.
    // A different identifier in a later manifest is therefore not looked at while the stored one
    // is there. If storage is missing, the manifest value is still returned and is read again next
    // time.
    SaveAppIdToPersistence(app_id);
    return app_id;
}

// Empty means that there is no identifier at all. The persisted value wins over the manifest
// because ProcessConfigureWithAppIdEvent stores the application's own choice there.
std::string Configuration::GetValidAppID() {
    const std::string persisted = RetrieveAppIdFromPersistence();
    if (!persisted.empty()) {
        Log::Trace(LOG_PREFIX, "Valid AppID is retrieved from persistence - %s", persisted);
        return persisted;
    }
    return GetAppIdFromManifest();
}

std::string Configuration::GetBundledFileContent() {
    std::shared_ptr<SystemInfoServiceInterface> system_info;
    if (!GetPlatformSystemInfoService(system_info)) {
        return std::string();
    }
    std::string text;
    // A read that throws leaves the text empty, so LoadBundledConfig treats an unreadable packaged
    // file like an absent one and boot moves on to the next source.
    TrySwallow([&] { text = system_info->GetAsset(CONFIG_BUNDLED_FILE_NAME); });
    return text;
}

// Overrides.

void Configuration::RetrieveOverriddenConfigFromPersistence(std::unique_lock<std::mutex>&) {
    // The unnamed lock parameter makes callers show that they hold configuration_mutex_. Nothing
    // is locked here, because a std::mutex must not be locked twice by the same thread.
    std::shared_ptr<JsonUtilityServiceInterface> json_service;
    if (!GetPlatformJsonUtilityService(json_service)) {
        Log::Debug(LOG_PREFIX,
                   "Unable to load overridden config from persistence, JSONUtilityService service not available");
    }
    // The object is replaced before the store is checked, so it is non-null on every return, even
    // without storage. ConfigureWithJsonString and ProcessUpdateConfigEvent dereference it right
    // after this call without a test. Overrides held only in memory are dropped here in favour of
    // the stored ones.
    overridden_configuration_ = std::make_shared<ConfigurationData>(json_service);
    const auto data_store = GetDataStore();
    if (!data_store) {
        Log::Debug(LOG_PREFIX, "Unable to load overridden config from persistence, Storage service not initialized");
        return;
    }
    const std::string text = data_store->GetString(PERSISTED_OVERRIDDEN_CONFIG, std::string());
    Log::Trace(LOG_PREFIX, "Loading overridden configuration from persistence - \n %s", text);
    overridden_configuration_->Put(text);
}

// The caller must hold configuration_mutex_, since the object passed in is the shared
// overridden_configuration_. A save that cannot be made is only logged, so the caller carries on
// with the overrides in memory.
void Configuration::SaveOverriddenConfigToPersistenceLocked(const std::shared_ptr<ConfigurationData>& overrides) {
    const auto data_store = GetDataStore();
    if (!data_store) {
        Log::Debug(LOG_PREFIX, "Unable to save overridden config to persistence, Storage service not initialized");
        return;
    }
    Log::Trace(LOG_PREFIX, "Saving the overridden configuration to persistence - \n %s",
               overrides->ToString(ToStringOptions::Pretty()));
    const std::string text = overrides->GetJsonString();
    // Empty text would lose every stored override.
    if (text.empty()) {
        Log::Warning(LOG_PREFIX, "Unable to write the overridden configuration as JSON; the stored one is kept");
        return;
    }
    data_store->SetString(PERSISTED_OVERRIDDEN_CONFIG, text);
}

// Boot.

void Configuration::ProcessBootConfigEvent(const std::shared_ptr<Event>& event) {
    Log::Trace(LOG_PREFIX, "Processing boot configuration event");
    {
        // The overrides are read first because LoadOverriddenConfig only looks at what is already
        // in memory. The block ends before any source is tried: ConfigureWithJsonString takes the
        // same mutex, and would deadlock if it were still held.
        std::unique_lock<std::mutex> lock(configuration_mutex_);
        RetrieveOverriddenConfigFromPersistence(lock);
    }
    const std::string app_id = GetValidAppID();
    if (!app_id.empty()) {
        // Heard after this task: the fresh download follows as the next version.
        DispatchOwnConfigureEvent(app_id);
        if (LoadCachedConfig(app_id, event)) {
            return;
        }
    }
    // The packaged file is reached when there is no identifier, no downloader or no cached text.
    // The order is cache, package, overrides alone, then the previous configuration, and the first
    // source that takes the event ends the search.
    if (LoadBundledConfig(event)) {
        return;
    }
    if (LoadOverriddenConfig(event)) {
        return;
    }
    UpdateSharedStateToPreviousConfig(event->GetEventNumber());
}

bool Configuration::LoadCachedConfig(const std::string& app_id, const std::shared_ptr<Event>& event) {
    const auto downloader = GetConfigDownloader(app_id);
    if (!downloader) {
        return false;
    }
    const std::string text = downloader->LoadCachedConfig();
    if (text.empty()) {
        Log::Trace(LOG_PREFIX, "Nothing is loaded from cached file");
        return false;
    }
    Log::Debug(LOG_PREFIX, "Cached configuration loaded. \n %s", text);
    // The result is ignored on purpose of the return value below: true means that the event has
    // been dealt with, not that the text was usable. Unusable text has already rolled this event's
    // version back, and answering false would let boot settle the same event a second time.
    ConfigureWithJsonString(text, event, true);
    return true;
}

bool Configuration::LoadBundledConfig(const std::shared_ptr<Event>& event) {
    const std::string text = GetBundledFileContent();
    if (text.empty()) {
        Log::Trace(LOG_PREFIX, "Nothing is loaded from bundled file");
        return false;
    }
    Log::Debug(LOG_PREFIX, "Bundled configuration loaded. \n %s", text);
    ConfigureWithJsonString(text, event, true);
    return true;
}

bool Configuration::LoadOverriddenConfig(const std::shared_ptr<Event>& event) {
    std::shared_ptr<EventData> data;
    {
        // Only the read needs the mutex; the data is taken out and published after the release.
        // The overrides stand alone here and current_configuration_ is not set, which is why
        // ProcessUpdateConfigEvent must be ready to create it.
        std::lock_guard<std::mutex> lock(configuration_mutex_);
        if (!overridden_configuration_ || overridden_configuration_->IsEmpty()) {
            return false;
        }
        data = overridden_configuration_->GetEventData();
    }
    ChangeConfiguration(event, data, true);
    return true;
}

// Configure with an application identifier.

bool Configuration::ValidateForInternalEventAppIDChange(const std::shared_ptr<const EventData>& data,
                                                        const std::string& app_id) {
    // An event marked internal may have been overtaken. If it carries "app-1" but "app-2" was
    // saved before it is processed, GetValidAppID gives "app-2" and the event is refused;
    // otherwise it would store "app-1" over the newer choice. Events without the mark pass
    // unchecked.
    if (!data->OptBoolean(ConfigurationSourceKeys::CONFIGURATION_REQUEST_CONTENT_IS_INTERNAL_EVENT, false)) {
        return true;
    }
    return app_id == GetValidAppID();
}

void Configuration::ProcessConfigureWithAppIdEvent(const std::shared_ptr<Event>& event) {
    const auto& data = event->GetData();
    std::string app_id;
    data->GetString(ConfigurationSourceKeys::CONFIGURATION_REQUEST_CONTENT_JSON_APP_ID, app_id);
    if (app_id.empty()) {
        Log::Error(LOG_PREFIX, "App ID was not found processing event - %s", app_id);
        UpdateSharedStateToPreviousConfig(event->GetEventNumber());
        return;
    }
    if (!ValidateForInternalEventAppIDChange(data, app_id)) {
        Log::Error(LOG_PREFIX, "App ID is changed. Ignoring the setAppID Internal event");
        UpdateSharedStateToPreviousConfig(event->GetEventNumber());
        return;
    }
    Log::Trace(LOG_PREFIX, "Processing ConfigureWithAppID event. AppID -(%s)", app_id);
    // Saving comes before the disposal check and the download, so the identifier is kept even if
    // either one ends the work early. It must also come after the validation above, which compares
    // against the stored value.
    SaveAppIdToPersistence(app_id);
    // While the kit disposes, the events that wait for this version go on
    // with the configuration in force rather than wait for a download that
    // may outlast the disposal; the next start downloads it. With none in
    // force, the download is the only way those events can be kept.
    if (configuration_published_ && IsHubDisposing()) {
        Log::Debug(LOG_PREFIX, "Disposing: the configuration in force stays; the next start downloads it for %s",
                   app_id);
        UpdateSharedStateToPreviousConfig(event->GetEventNumber());
        return;
    }
    const auto downloader = GetConfigDownloader(app_id);
    if (!downloader) {
        Log::Error(LOG_PREFIX, "Failed to retrieve Configuration Downloader. Rolling back to previous configuraiton.");
        UpdateSharedStateToPreviousConfig(event->GetEventNumber());
        return;
    }
    const std::string text = downloader->DownloadConfig();
    // A body that is no configuration (a captive portal's page, a cut-off
    // file) must not become the cache the next start boots on. Only a parser
    // can tell, so without the JSON service the file is left alone. It goes
    // before the version rolls back, so no reader sees the rollback first.
    ConfigureWithJsonString(text, event, true, [this, &text, &downloader] {
        // ConfigureWithJsonString calls this only when the text yields no configuration, and does
        // so before it returns, so capturing the locals by reference holds. Empty text leaves the
        // cached copy alone.
        std::shared_ptr<JsonUtilityServiceInterface> json_service;
        if (!text.empty() && GetPlatformJsonUtilityService(json_service)) {
            downloader->DiscardCachedConfig();
        }
    });
}

// Configure from a file.

void Configuration::ProcessConfigWithFilePathEvent(const std::shared_ptr<Event>& event) {
    std::string path;
    event->GetData()->GetString(ConfigurationSourceKeys::CONFIGURATION_REQUEST_CONTENT_JSON_FILE_PATH, path);
    if (path.empty()) {
        Log::Error(LOG_PREFIX, "JSON file path was not found processing event - %s", path);
        UpdateSharedStateToPreviousConfig(event->GetEventNumber());
        return;
    }
    std::shared_ptr<FileSystemServiceInterface> file_system;
    GetFileSystemService(file_system);
    Log::Trace(LOG_PREFIX, "Processing configWithFilePath Event. \n %s", path);
    std::string text;
    // A failed read leaves the text empty, and ConfigureWithJsonString then decides what becomes
    // of the event, so there is no separate error path here.
    TrySwallow([&] { text = file_system->ReadStringFromFile(path); });
    Log::Trace(LOG_PREFIX, "Configuration obtained from file path %s is \n %s", path, text);
    ConfigureWithJsonString(text, event, true);
}

// Configure from JSON text.

bool Configuration::ConfigureWithJsonString(const std::string& json, const std::shared_ptr<Event>& event,
                                            bool update_shared_state, const std::function<void()>& before_rollback) {
    std::shared_ptr<JsonUtilityServiceInterface> json_service;
    if (!GetPlatformJsonUtilityService(json_service)) {
        Log::Debug(LOG_PREFIX, "Unable to configure, JSONUtilityService service not available");
    }
    // The text is parsed into a new object, so that input without a configuration leaves
    // current_configuration_ untouched and the rollback has something to return to.
    const auto configuration = std::make_shared<ConfigurationData>(json_service);
    configuration->Put(json);
    if (configuration->IsEmpty()) {
        Log::Debug(LOG_PREFIX,
                   "Empty configuration found when processing JSON string. Rolling back to previous configuration.");
        if (before_rollback) {
            before_rollback();
        }
        UpdateSharedStateToPreviousConfig(event->GetEventNumber());
        return false;
    }
    std::shared_ptr<EventData> data;
    {
        // Overrides are read again and put in last, so they apply over the new configuration.
        // Replacing, merging and taking the data happen under one lock, so no other holder of the
        // mutex sees the new configuration without its overrides.
        std::unique_lock<std::mutex> lock(configuration_mutex_);
        RetrieveOverriddenConfigFromPersistence(lock);
        current_configuration_ = configuration;
        current_configuration_->Put(overridden_configuration_);
        data = current_configuration_->GetEventData();
    }
    ChangeConfiguration(event, data, update_shared_state);
    return true;
}

// Update.

void Configuration::ProcessUpdateConfigEvent(const std::shared_ptr<Event>& event) {
    EventData::VariantMap update;
    event->GetData()->GetVariantMap(ConfigurationSourceKeys::CONFIGURATION_REQUEST_CONTENT_UPDATE_CONFIG, update);
    if (update.empty()) {
        Log::Error(LOG_PREFIX, "Configuration update data was either not provided in event or is empty.");
        UpdateSharedStateToPreviousConfig(event->GetEventNumber());
        return;
    }
    std::shared_ptr<JsonUtilityServiceInterface> json_service;
    if (!GetPlatformJsonUtilityService(json_service)) {
        Log::Debug(LOG_PREFIX, "Unable to create current configuration, JSONUtilityService service not available");
    }
    Log::Trace(LOG_PREFIX, "Processing updateConfiguration Event. \n %s", update);
    std::shared_ptr<EventData> data;
    {
        std::unique_lock<std::mutex> lock(configuration_mutex_);
        // The stored overrides are loaded before the update is added, so the text saved below
        // holds the earlier ones as well. Saving the update alone would drop them.
        RetrieveOverriddenConfigFromPersistence(lock);
        overridden_configuration_->Put(update);
        SaveOverriddenConfigToPersistenceLocked(overridden_configuration_);
        // There may be no base yet, for instance after a boot that found nothing. An empty one is
        // enough, because the full set of overrides is put in next, not just this update.
        if (!current_configuration_) {
            current_configuration_ = std::make_shared<ConfigurationData>(json_service);
        }
        current_configuration_->Put(overridden_configuration_);
        data = current_configuration_->GetEventData();
    }
    ChangeConfiguration(event, data, true);
}

}  // namespace QuorvaneRarodezirMobile

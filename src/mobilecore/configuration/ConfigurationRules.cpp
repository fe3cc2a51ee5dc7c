// Rules of the configuration: after each configuration change, the bundle
// named by "rules.url" replaces the rules the module registered before.
// Everything here runs on the module's task thread, inside the configuration
// task, before the change is broadcast.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/configuration/Configuration.h"
#include "mobilecore/configuration/ConfigurationConstants.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/platformShim/FileHandlerInterface.h"
#include "mobilecore/platformShim/FileSystemServiceInterface.h"
#include "mobilecore/platformShim/JsonArray.h"
#include "mobilecore/platformShim/JsonObject.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/rulesengine/Matcher.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RuleConditions.h"
#include "mobilecore/rulesengine/RuleConsequence.h"
#include "mobilecore/rulesengine/RulesDownloader.h"
#include "mobilecore/util/Expected.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

const char* const Configuration::RULES_CACHE_FOLDER = "configRules";
const char* const Configuration::RULES_JSON_FILE_NAME = RulesDownloader::RULES_FILE_NAME;
const char* const Configuration::RULES_JSON_KEY = "rules";
const char* const Configuration::RULES_JSON_CONDITION_KEY = "condition";
const char* const Configuration::RULES_JSON_CONSEQUENCES_KEY = "consequences";

namespace ConfigurationRulesText {
const char* const kConsequenceEventName = "Rules Event";
}  // namespace ConfigurationRulesText

void Configuration::DownloadRules(const std::shared_ptr<EventData>& data) {
    std::string url;
    if (!data || !data->GetString(ConfigurationConstants::EventDataKeys::Configuration::RULES_REMOTE_URL, url)) {
        return;
    }
    // While the kit disposes, the application's events have all passed the
    // rules already: a bundle downloaded now would serve none of them. The
    // rules in force stay, and the next start downloads it.
    if (IsHubDisposing()) {
        Log::Debug(LOG_PREFIX, "Disposing: the rules bundle %s is left for the next start", url);
        return;
    }
    TryCatch(
        [&] {
            // The downloader lives only for this call and runs the callback inside it.
            const std::shared_ptr<Configuration> self = ObjectToSharedPtr<Configuration>(*this);
            RulesDownloader::Callback callback = [self](const std::string& directory, const std::string& rules_url) {
                self->OnRulesDownloaded(directory, rules_url);
            };
            RulesDownloader downloader(GetPlatformServices(), RULES_CACHE_FOLDER, std::move(callback));
            downloader.StartDownload(url);
        },
        [](SdkError& error) {
            Log::Debug(LOG_PREFIX, "Failed to create RulesDownloader (%s)", error.ToString(ToStringOptions::Pretty()));
        });
}

void Configuration::OnRulesDownloaded(const std::string& directory, const std::string& url) {
    const std::shared_ptr<PlatformServicesInterface> platform_services = GetPlatformServices();
    if (!platform_services) {
        QRM_THROW("platform_services.missing_service", "Platform services are not available.");
    }
    // Raises "std.bad_cast" when the platform has no remote file manager.
    const std::shared_ptr<RemoteFileManagerServiceInterface> remote_files =
        platform_services->GetRemoteFileManagerService().Value();
    if (directory.empty()) {
        UnregisterAllRules();
        return;
    }
    if (remote_files) {
        remote_files->DeleteCachedDataNotInList(RULES_CACHE_FOLDER, std::deque<std::string>{url});
    }
    // The old rules stay in force while the new bundle is read, and the new
    // set takes their place in one step: an event the hub checks meanwhile
    // meets the old rules or the new ones, never none (a reload of the same
    // bundle used to let such an event pass without its consequences). For
    // that, the two sets are held together for a moment.
    std::vector<std::shared_ptr<Rule>> rules;
    if (!ReadRulesFromDirectory(directory, rules)) {
        return;  // a rules file past the cap: the rules in force stay
    }
    ReplaceAllRules(rules);
}

std::vector<std::shared_ptr<Rule>> Configuration::LoadRulesFromDirectory(const std::string& directory) {
    std::vector<std::shared_ptr<Rule>> rules;
    ReadRulesFromDirectory(directory, rules);
    return rules;
}

bool Configuration::ReadRulesFromDirectory(const std::string& directory, std::vector<std::shared_ptr<Rule>>& rules) {
    rules.clear();
    if (directory.empty()) {
        return true;
    }
    std::shared_ptr<FileSystemServiceInterface> file_system;
    GetFileSystemService(file_system);
    std::shared_ptr<JsonUtilityServiceInterface> json_service;
    const std::shared_ptr<PlatformServicesInterface> platform_services = GetPlatformServices();
    if (!platform_services || !GetPlatformJsonUtilityService(json_service)) {
        return true;
    }
    const std::string path = directory + file_system->GetPathSeparator() + RULES_JSON_FILE_NAME;
    // Reading takes several times the file's size in memory, so a file past
    // the cap is not read at all. A missing file measures 0 and fails below
    // like any file that cannot be read.
    const std::shared_ptr<FileHandlerInterface> file = file_system->CreateFileHandler(path);
    const int64_t size = file ? file->Size() : 0;
    const uint64_t cap = platform_services->GetMaxRulesFileBytes();
    if (size > 0 && static_cast<uint64_t>(size) > cap) {
        Log::Warning(LOG_PREFIX,
                     "Rules file %s is %d bytes, over the cap of %d bytes (max_rules_file_bytes): not read, the "
                     "rules in force stay",
                     path, size, cap);
        return false;
    }

    // The patterns of this rule set share one memory budget.
    const Matcher::PatternBudget pattern_budget;
    // Each rule is built as soon as its JSON has been read and the JSON is
    // dropped, so the file's values are never all in memory at once. One slot
    // per element of the last "rules" array read, empty for a rule left out.
    std::vector<std::shared_ptr<Rule>> read;
    std::shared_ptr<JsonObject> object;
    TryCatch(
        [&] {
            const std::string text = file_system->ReadStringFromFile(path);
            object = json_service->CreateJsonObjectStreamingArray(
                text, RULES_JSON_KEY,
                [&](uint32_t index, const Expected<std::shared_ptr<JsonObject>>& element) {
                    if (index == 0) {
                        read.clear();  // a repeated "rules" key: the last one counts
                    }
                    read.push_back(RuleFromElement([&element] {
                        if (element.HasError()) {
                            throw element.Error();
                        }
                        return element.ConstValue();
                    }));
                });
        },
        [](SdkError& error) { Log::Error(LOG_PREFIX, "Error loading rules from file: %s", error); });
    if (!object || object->Length() == 0) {
        return true;
    }
    TryCatch(
        [&] {
            // Raises as for any rules object when "rules" is missing or no array.
            const size_t count = object->GetJsonArray(RULES_JSON_KEY)->Length();
            if (count != read.size()) {
                return;  // the last "rules" array was empty
            }
            for (std::shared_ptr<Rule>& rule : read) {
                if (rule) {
                    rules.push_back(std::move(rule));
                }
            }
        },
        [&rules](SdkError& error) {
            rules.clear();
            Log::Error(LOG_PREFIX, "Failed to read rules: %s", error);
        });
    return true;
}

std::vector<std::shared_ptr<Rule>> Configuration::ParseRulesFromJsonObject(const std::shared_ptr<JsonObject>& object) {
    std::vector<std::shared_ptr<Rule>> rules;
    if (!object || object->Length() == 0) {
        return rules;
    }
    std::shared_ptr<JsonUtilityServiceInterface> json_service;
    if (!GetPlatformJsonUtilityService(json_service)) {
        return rules;
    }
    // The patterns of this rule set share one memory budget.
    const Matcher::PatternBudget pattern_budget;
    TryCatch(
        [&] {
            const std::shared_ptr<JsonArray> rule_array = object->GetJsonArray(RULES_JSON_KEY);
            const size_t count = rule_array->Length();
            for (size_t index = 0; index < count; ++index) {
                const auto element = static_cast<uint32_t>(index);
                std::shared_ptr<Rule> rule =
                    RuleFromElement([&rule_array, element] { return rule_array->GetJsonObject(element); });
                if (rule) {
                    rules.push_back(std::move(rule));
                }
            }
        },
        [&rules](SdkError& error) {
            rules.clear();
            Log::Error(LOG_PREFIX, "Failed to read rules: %s", error);
        });
    return rules;
}

std::shared_ptr<Rule> Configuration::RuleFromElement(
    const std::function<std::shared_ptr<JsonObject>()>& rule_object) {
    std::shared_ptr<Rule> rule;
    TryCatch(
        [&] {
            const std::shared_ptr<JsonObject> object = rule_object();
            const std::shared_ptr<RuleCondition> condition =
                RuleCondition::RuleConditionFromJson(object->GetJsonObject(RULES_JSON_CONDITION_KEY));
            const std::vector<std::shared_ptr<Event>> events =
                GenerateConsequenceEvents(object->GetJsonArray(RULES_JSON_CONSEQUENCES_KEY));
            if (events.empty()) {
                Log::Error(LOG_PREFIX, "Skipping rule due to lack of consequences.");
                return;
            }
            rule = std::make_shared<Rule>(condition, events);
        },
        [](SdkError& error) { Log::Error(LOG_PREFIX, "Skipping invalid rule: %s", error); });
    return rule;
}

std::vector<std::shared_ptr<Event>> Configuration::GenerateConsequenceEvents(
    const std::shared_ptr<JsonArray>& consequences) {
    std::vector<std::shared_ptr<Event>> events;
    if (!consequences) {
        return events;
    }
    const size_t count = consequences->Length();
    for (size_t index = 0; index < count; ++index) {
        const std::shared_ptr<RuleConsequence> consequence =
            RuleConsequence::ConsequenceFromJson(consequences->GetJsonObject(static_cast<uint32_t>(index)));
        if (!consequence) {
            continue;
        }
        events.push_back(EventBuilder(ConfigurationRulesText::kConsequenceEventName, EventType::RULES_ENGINE,
                                      EventSource::RESPONSE_CONTENT)
                             .SetData(consequence->GenerateEventData())
                             .Build());
    }
    return events;
}

}  // namespace QuorvaneRarodezirMobile

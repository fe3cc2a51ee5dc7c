// Rules of the configuration: after each configuration change, the bundle
// named by "rules.url" replaces the rules the module registered before, unless
// it is the bundle those rules came from, unchanged.
// Everything here runs on the module's task thread, inside the configuration
// task, before the change is broadcast.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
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
#include "mobilecore/rulesengine/pattern/PatternRules.h"
#include "mobilecore/rulesengine/Rule.h"
#include "mobilecore/rulesengine/RuleConditions.h"
#include "mobilecore/rulesengine/RuleConsequence.h"
#include "mobilecore/rulesengine/RulesDownloader.h"
#include "mobilecore/util/Expected.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/MemoryBudget.h"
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

namespace ConfigurationRulesDetail {
uint64_t RulesFileDigest(const std::string& directory,
                         const std::shared_ptr<PlatformServicesInterface>& platform_services);
}  // namespace ConfigurationRulesDetail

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
            RulesDownloader::Callback callback = [self](const std::string& directory, const std::string& rules_url,
                                                        bool unchanged) {
                self->OnRulesDownloaded(directory, rules_url, unchanged);
            };
            RulesDownloader downloader(GetPlatformServices(), RULES_CACHE_FOLDER, std::move(callback),
                                       BeginRulesDownload());
            downloader.StartDownload(url);
        },
        [](SdkError& error) {
            Log::Debug(LOG_PREFIX, "Failed to create RulesDownloader (%s)",
                       error.ToString(ToStringOptions::Pretty()));
        });
    EndRulesDownload();
}

void Configuration::OnRulesDownloaded(const std::string& directory, const std::string& url, bool unchanged) {
    const std::shared_ptr<PlatformServicesInterface> platform_services = GetPlatformServices();
    if (!platform_services) {
        QRM_THROW("platform_services.missing_service", "Platform services are not available.");
    }
    // Raises "std.bad_cast" when the platform has no remote file manager.
    const std::shared_ptr<RemoteFileManagerServiceInterface> remote_files =
        platform_services->GetRemoteFileManagerService().Value();
    if (directory.empty()) {
        rules_in_force_ = LoadedBundle();
        UnregisterAllRules();
        return;
    }
    // Every configuration change names the bundle again (a start has a few):
    // one unchanged since its rules were loaded keeps them, unread, as
    // reading a large file is work that the privacy status and every later
    // change wait behind. One past a cap lowered since is read, and refused.
    LoadedBundle bundle = BundleAsItIs(directory, url);
    if (HoldsRulesInForce(bundle, unchanged)) {
        Log::Debug(LOG_PREFIX, "Rules bundle %s is unchanged since its rules were loaded: they stay in force", url);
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
    if (!ReadRulesFromDirectory(directory, rules, url)) {
        // A rules file past the cap or the budget: the rules in force stay, and
        // the bundle leaves the cache, whose folder holds nothing else by now,
        // so that no later start finds it there and refuses it again.
        if (remote_files) {
            remote_files->DeleteCachedDataNotInList(RULES_CACHE_FOLDER, std::deque<std::string>());
        }
        return;
    }
    // Until the new set is in place, no bundle's rules are known to be. The
    // digest lets a later download of the same file keep them.
    rules_in_force_ = LoadedBundle();
    if (bundle.digest == 0) {
        bundle.digest = ConfigurationRulesDetail::RulesFileDigest(directory, GetPlatformServices());
    }
    ReplaceAllRules(rules);
    rules_in_force_ = bundle;
}

bool Configuration::HoldsRulesInForce(LoadedBundle& bundle, bool unchanged) {
    const std::shared_ptr<PlatformServicesInterface> platform_services = GetPlatformServices();
    if (bundle.url != rules_in_force_.url || bundle.size < 0 || bundle.size != rules_in_force_.size ||
        !platform_services || static_cast<uint64_t>(bundle.size) > platform_services->GetMaxRulesFileBytes()) {
        return false;
    }
    if (unchanged && bundle.directory == rules_in_force_.directory && bundle.modified == rules_in_force_.modified) {
        return true;
    }
    bundle.digest = ConfigurationRulesDetail::RulesFileDigest(bundle.directory, platform_services);
    return bundle.digest != 0 && bundle.digest == rules_in_force_.digest;
}

Configuration::LoadedBundle Configuration::BundleAsItIs(const std::string& directory, const std::string& url) {
    LoadedBundle bundle;
    bundle.url = url;
    bundle.directory = directory;
    std::shared_ptr<FileSystemServiceInterface> file_system;
    GetFileSystemService(file_system);
    const std::shared_ptr<FileHandlerInterface> file =
        file_system->CreateFileHandler(directory + file_system->GetPathSeparator() + RULES_JSON_FILE_NAME);
    if (file) {
        bundle.size = file->Size();
        bundle.modified = file->LastModified();
    }
    return bundle;
}

namespace ConfigurationRulesDetail {

// What a consequence event holds.
int64_t EventHeldBytes(const Event& event) {
    int64_t bytes = MemoryBudget::SharedBytes(sizeof(Event)) + MemoryBudget::TextBytes(event.GetName()) +
                    MemoryBudget::TextBytes(event.GetPairID()) +
                    MemoryBudget::TextBytes(event.GetResponsePairID());
    if (event.GetData()) {
        bytes += MemoryBudget::SharedBytes(sizeof(EventData)) +
                 MemoryBudget::VariantMapBytes(event.GetData()->AsMapCopy());
    }
    return bytes;
}

// The budget of a load: RULES_LOAD_BUDGET_PER_CAP_BYTE times the cap, at most
// what the count can hold.
int64_t LoadBudgetBytes(uint64_t cap) {
    const uint64_t most = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) /
                          Configuration::RULES_LOAD_BUDGET_PER_CAP_BYTE;
    return static_cast<int64_t>(std::min(cap, most) * Configuration::RULES_LOAD_BUDGET_PER_CAP_BYTE);
}

// Building a rule copies its JSON a few times over while it works (each map
// and list as it is read, each text as it is stored, lowered and made into a
// pattern): this many times what the reader holds for the element is kept
// free while its rule is built.
constexpr int64_t kBuildShare = 4;

// A rule's slots in the list of rules read (with the room its growth takes),
// in the list handed over and in the rules engine's registry.
constexpr int64_t kRuleSlotBytes = 5 * sizeof(std::shared_ptr<Rule>);

// Whether a rule object has both members a rule is read from; one without
// either is invalid.
bool HasRuleMembers(const JsonObject& object) {
    if (object.Length() < 2) {
        return false;
    }
    std::vector<std::string> keys;
    object.Keys(keys);
    return std::find(keys.begin(), keys.end(), Configuration::RULES_JSON_CONDITION_KEY) != keys.end() &&
           std::find(keys.begin(), keys.end(), Configuration::RULES_JSON_CONSEQUENCES_KEY) != keys.end();
}

// The ids of a rule's consequences, as the rules write them.
std::vector<std::string> ConsequenceIds(const std::shared_ptr<Rule>& rule) {
    std::vector<std::string> ids;
    if (rule) {
        for (const auto& event : rule->GetConsequenceEvents()) {
            ids.push_back(event ? RuleConsequence::ConsequenceIdOf(*event) : std::string());
        }
    }
    return ids;
}

// A digest of the content of the rules file in `directory`, read a buffer at
// a time; 0 when it cannot be read.
uint64_t RulesFileDigest(const std::string& directory,
                         const std::shared_ptr<PlatformServicesInterface>& platform_services) {
    const std::shared_ptr<FileSystemServiceInterface> file_system =
        platform_services ? platform_services->GetFileSystemService() : nullptr;
    const std::shared_ptr<FileHandlerInterface> file =
        file_system ? file_system->CreateFileHandler(directory + file_system->GetPathSeparator() +
                                                     Configuration::RULES_JSON_FILE_NAME)
                    : nullptr;
    if (!file || !file->OpenForReading()) {
        return 0;
    }
    std::vector<uint8_t> buffer(64 * 1024);
    uint64_t digest = 14695981039346656037ull;
    for (;;) {
        const uint32_t read = file->Read(static_cast<uint32_t>(buffer.size()), buffer.data());
        if (read == 0) {
            break;
        }
        const std::string_view chunk(reinterpret_cast<const char*>(buffer.data()), read);
        digest = (digest ^ std::hash<std::string_view>()(chunk)) * 1099511628211ull;
    }
    file->Close();
    return digest == 0 ? 1 : digest;
}

[[noreturn]] void RaiseOverBudget(const MemoryBudget& budget) {
    QRM_THROW(JsonUtilityServiceInterface::OVER_BUDGET,
              "Rules need more memory than the budget of " + std::to_string(budget.Total()) + " bytes");
}

}  // namespace ConfigurationRulesDetail

bool Configuration::ReadRulesFromDirectory(const std::string& directory, std::vector<std::shared_ptr<Rule>>& rules,
                                           const std::string& rules_url) {
    namespace detail = ConfigurationRulesDetail;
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
    // The owner knows the bundle by its rules.url, not by the cache's file.
    const std::string bundle = rules_url.empty() ? path : rules_url;
    Log::Debug(LOG_PREFIX, "Rules bundle %s: reading %s", bundle, path);
    // A file past the cap is not read at all. A missing file measures 0 and
    // fails below like any file that cannot be read.
    const std::shared_ptr<FileHandlerInterface> file = file_system->CreateFileHandler(path);
    const int64_t size = file ? file->Size() : 0;
    const uint64_t cap = platform_services->GetMaxRulesFileBytes();
    if (size > 0 && static_cast<uint64_t>(size) > cap) {
        Log::Warning(LOG_PREFIX,
                     "Rules bundle %s: its %s is %d bytes, over the cap of %d bytes (max_rules_file_bytes): not "
                     "read, the rules in force stay",
                     bundle, RULES_JSON_FILE_NAME, size, cap);
        return false;
    }
    // The lines of the rules left out, and of the patterns past their budget,
    // name the bundle too.
    const RepeatedLogLine::Source left_out_source("rules bundle " + bundle);

    // The file is read a buffer at a time and each rule is built as soon as
    // its JSON has been read, then its JSON is dropped; members other than
    // "rules" are read past. What the reading and the rules take is counted
    // against one budget as it is built, so no file under the cap, whatever
    // its shape, takes more than that.
    MemoryBudget budget(detail::LoadBudgetBytes(cap));
    // The patterns of this rule set share budgets of their own, and what they
    // hold comes out of the load's too.
    auto patterns = std::make_unique<PatternRules>("rules bundle " + bundle, &budget);
    // The rules of the last "rules" array read, their positions in it, what
    // they hold, and how many elements that array had.
    std::vector<std::shared_ptr<Rule>> read;
    std::vector<size_t> read_positions;
    int64_t read_bytes = 0;
    size_t elements = 0;
    bool over_budget = false;
    // A bad element costs about what reading a good one does: the errors its
    // rule raises are logged a few times at most (LeftOutRuleLines), and
    // capturing their stack trace would cost more than the rest.
    const StackTracesOnlyForDebugLines traces_only_for_debug_lines;
    LeftOutRuleLines left_out;
    // So are those of the consequences it leaves out.
    const RuleConsequence::LoadLines consequence_lines;
    std::shared_ptr<JsonObject> object;
    TryCatch(
        [&] {
            if (!file || !file->OpenForReading()) {
                QRM_THROW("filesystem", "Unable to open " + path + " for reading");
            }
            const JsonUtilityServiceInterface::TextSource source = [&file](char* buffer, size_t size) {
                return static_cast<size_t>(
                    file->Read(static_cast<uint32_t>(size), reinterpret_cast<uint8_t*>(buffer)));
            };
            object = json_service->CreateJsonObjectStreamingArray(
                source, RULES_JSON_KEY,
                [&](uint32_t index, const Expected<std::shared_ptr<JsonObject>>& element,
                    int64_t element_bytes) {
                    if (index == 0 && elements > 0) {
                        // A repeated "rules" key: the last one counts.
                        read.clear();
                        read_positions.clear();
                        budget.Release(read_bytes);
                        read_bytes = 0;
                        patterns.reset();
                        patterns = std::make_unique<PatternRules>("rules bundle " + bundle, &budget);
                    }
                    elements = index + size_t{1};
                    if (!budget.Charge(detail::kBuildShare * element_bytes)) {
                        detail::RaiseOverBudget(budget);
                    }
                    int64_t rule_bytes = 0;
                    std::shared_ptr<Rule> rule = RuleFromElement(element, elements, left_out, rule_bytes);
                    budget.Release(detail::kBuildShare * element_bytes);
                    // A pattern that did not fit has passed the budget too.
                    if (budget.Exceeded()) {
                        detail::RaiseOverBudget(budget);
                    }
                    if (!rule) {
                        return;
                    }
                    if (!budget.Charge(rule_bytes + detail::kRuleSlotBytes)) {
                        detail::RaiseOverBudget(budget);
                    }
                    read.push_back(std::move(rule));
                    read_positions.push_back(elements);
                    read_bytes += rule_bytes + detail::kRuleSlotBytes;
                },
                budget);
        },
        [&](SdkError& error) {
            if (error.GetCode() == JsonUtilityServiceInterface::OVER_BUDGET) {
                over_budget = true;
                return;
            }
            Log::Error(LOG_PREFIX, "Error loading rules from file: %s", error);
        });
    if (file) {
        file->Close();
    }
    // Reading the "rules" array below copies it: a null for each element read.
    if (object && !budget.Charge(MemoryBudget::PointerVectorBytes(elements))) {
        over_budget = true;
    }
    if (over_budget) {
        Log::Warning(LOG_PREFIX,
                     "Rules bundle %s: its %s needs more than the budget of %d bytes (%d times "
                     "max_rules_file_bytes) to load: not loaded, the rules in force stay",
                     bundle, RULES_JSON_FILE_NAME, budget.Total(), RULES_LOAD_BUDGET_PER_CAP_BYTE);
        return false;
    }
    if (!object || object->Length() == 0) {
        return true;
    }
    // The patterns of the rules read are built; Finish gives the positions
    // of the rules left out for patterns that could not be, in the order of
    // the file.
    const std::vector<size_t> left_out_positions = patterns->Finish();
    if (!left_out_positions.empty()) {
        std::vector<std::shared_ptr<Rule>> kept;
        for (size_t i = 0; i < read.size(); ++i) {
            if (!std::binary_search(left_out_positions.begin(), left_out_positions.end(), read_positions[i])) {
                kept.push_back(std::move(read[i]));
            }
        }
        read = std::move(kept);
    }
    TryCatch(
        [&] {
            // Raises as for any rules object when "rules" is missing or no array.
            if (object->GetJsonArray(RULES_JSON_KEY)->Length() == elements) {
                rules = std::move(read);
            }  // else the last "rules" array was empty
        },
        [&rules](SdkError& error) {
            rules.clear();
            Log::Error(LOG_PREFIX, "Failed to read rules: %s", error);
        });
    return true;
}

Configuration::LeftOutRuleLines::LeftOutRuleLines()
    : invalid(LoggingMode::ERROR_LOG, LOG_PREFIX,
              "Skipping invalid rule: %d more in this rules file, as debug lines"),
      without_consequences(LoggingMode::ERROR_LOG, LOG_PREFIX,
                           "Skipping rule due to lack of consequences: %d more in this rules file, as debug "
                           "lines") {}

std::shared_ptr<Rule> Configuration::RuleFromElement(const Expected<std::shared_ptr<JsonObject>>& element,
                                                     size_t position, LeftOutRuleLines& left_out,
                                                     int64_t& held_bytes) {
    // The patterns the rule's matchers register belong to it: a rule whose
    // patterns cannot be kept is left out whole.
    PatternRules* const patterns = PatternRules::Current();
    if (patterns != nullptr) {
        patterns->BeginRule();
    }
    std::shared_ptr<Rule> rule = BuildRuleFromElement(element, left_out, held_bytes);
    if (patterns != nullptr) {
        std::shared_ptr<PatternRule> pattern_rule;
        if (!patterns->EndRule(rule != nullptr, position, ConfigurationRulesDetail::ConsequenceIds(rule),
                               pattern_rule)) {
            rule = nullptr;
            held_bytes = 0;
        } else if (rule && pattern_rule) {
            rule->SetPatternRule(std::move(pattern_rule));
        }
    }
    return rule;
}

std::shared_ptr<Rule> Configuration::BuildRuleFromElement(const Expected<std::shared_ptr<JsonObject>>& element,
                                                          LeftOutRuleLines& left_out, int64_t& held_bytes) {
    std::shared_ptr<Rule> rule;
    held_bytes = 0;
    if (element.HasError()) {
        left_out.invalid.Write("Skipping invalid rule: %s", element.Error());
        return rule;
    }
    const std::shared_ptr<JsonObject>& object = element.ConstValue();
    // A rule without "condition" or "consequences" is invalid: reading it
    // below raises. Once its line would go nowhere, it is only counted, which
    // spares the raise: a file of empty objects holds millions of them, and
    // a raise costs more than reading the element.
    if (left_out.invalid.NextUnseen() && !ConfigurationRulesDetail::HasRuleMembers(*object)) {
        left_out.invalid.CountUnwritten();
        return rule;
    }
    TryCatch(
        [&] {
            // The consequences first: a rule without any is skipped before
            // its condition's patterns are compiled and weighed.
            const std::vector<std::shared_ptr<Event>> events =
                GenerateConsequenceEvents(object->GetJsonArray(RULES_JSON_CONSEQUENCES_KEY));
            if (events.empty()) {
                left_out.without_consequences.Write("Skipping rule due to lack of consequences.");
                return;
            }
            const std::shared_ptr<RuleCondition> condition =
                RuleCondition::RuleConditionFromJson(object->GetJsonObject(RULES_JSON_CONDITION_KEY));
            rule = std::make_shared<Rule>(condition, events);
            held_bytes = MemoryBudget::SharedBytes(sizeof(Rule)) +
                         MemoryBudget::PointerVectorBytes(events.size()) +
                         (condition ? condition->HeldBytes() : 0);
            for (const auto& event : events) {
                held_bytes += ConfigurationRulesDetail::EventHeldBytes(*event);
            }
        },
        [&left_out](SdkError& error) {
            left_out.invalid.Write("Skipping invalid rule: %s", error);
        });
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

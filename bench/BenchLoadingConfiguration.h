// The configuration module with its rules-loading steps in reach of a
// benchmark: a load as a downloaded bundle's is made, the reading of a
// "rules.json" alone, a download, and the registration of rules read.
//
// Registered with a hub by the benchmark that makes it; used from the
// benchmark's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mobilecore/configuration/Configuration.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/rulesengine/Rule.h"

namespace QuorvaneRarodezirMobile {
namespace Bench {

class LoadingConfiguration : public Configuration {
public:
    void Load(const std::string& directory) { OnRulesDownloaded(directory, "https://127.0.0.1/rules.zip"); }
    // A load of the directory that the cache hands back unchanged.
    void LoadUnchanged(const std::string& directory) {
        OnRulesDownloaded(directory, "https://127.0.0.1/rules.zip", true);
    }
    // What a configuration change naming `url` as "rules.url" does.
    void Download(const std::string& url) {
        auto data = std::make_shared<EventData>();
        data->PutString("rules.url", url);
        DownloadRules(data);
    }
    std::vector<std::shared_ptr<Rule>> Read(const std::string& directory) {
        std::vector<std::shared_ptr<Rule>> rules;
        ReadRulesFromDirectory(directory, rules);
        return rules;
    }
    // Whether the load refuses the file, past the cap or the budget.
    bool Refuses(const std::string& directory) {
        std::vector<std::shared_ptr<Rule>> rules;
        return !ReadRulesFromDirectory(directory, rules);
    }
    void RegisterAll(const std::vector<std::shared_ptr<Rule>>& rules) {
        UnregisterAllRules();
        for (const auto& rule : rules) {
            RegisterRule(rule);
        }
    }
};

}  // namespace Bench
}  // namespace QuorvaneRarodezirMobile

// The load of ordinary rule sets alone: the configuration module reading a
// "rules.json" from a folder (Configuration::ReadRulesFromDirectory), every
// pattern compiled, nothing else. It uses only what the rules load has had
// from the start, so that the same file builds against an older tree, to
// compare loads with it (bench/README.md, "Patterns").
//
// BM_OrdinaryLoad/<set>: one load of the set (median of the repetitions).
// Sets: the team's ordinary mix (OrdinaryRules, seed 11) of 100, 500, 2,000,
// 3,000 and 4,000 rules; one "co" of 1,000 keywords; 500 rules and that list.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/configuration/Configuration.h"
#include "mobilecore/util/Log.h"
#include "platform/services/filesystem/NativeFileSystemService.h"
#include "platform/services/json/NativeJsonUtilityService.h"
#include "support/FakePlatformServices.h"
#include "support/OrdinaryRules.h"
#include "support/TempDir.h"

namespace {

using namespace QuorvaneRarodezirMobile;

class ReadingConfiguration : public Configuration {
public:
    ReadingConfiguration() : services_(std::make_shared<Testing::FakePlatformServices>()) {
        services_->SetJsonUtilityService(CreateNativeJsonUtilityService());
        services_->SetFileSystemService(CreateNativeFileSystemService());
    }
    std::shared_ptr<PlatformServicesInterface> GetPlatformServices() override { return services_; }
    size_t Read(const std::string& directory) {
        std::vector<std::shared_ptr<Rule>> rules;
        ReadRulesFromDirectory(directory, rules);
        return rules.size();
    }

private:
    const std::shared_ptr<Testing::FakePlatformServices> services_;
};

std::vector<Testing::OrdinaryRules::Matcher> Set(int which) {
    Testing::OrdinaryRules generator(11);
    const size_t counts[] = {100, 500, 2000, 3000, 4000};
    if (which < 5) {
        return generator.Rules(counts[which]);
    }
    Testing::OrdinaryRules::Matcher keywords{"contextdata.page", "co", {}};
    for (int i = 0; i < 1000; ++i) {
        keywords.candidates.push_back(generator.Word(5, 12));
    }
    std::vector<Testing::OrdinaryRules::Matcher> rules = which == 6 ? generator.Rules(500)
                                                                    : std::vector<Testing::OrdinaryRules::Matcher>();
    rules.push_back(keywords);
    return rules;
}

const char* const kSetNames[] = {"100 rules",   "500 rules", "2,000 rules", "3,000 rules", "4,000 rules",
                                 "one co of 1,000 keywords", "500 rules and the keywords"};

void BM_OrdinaryLoad(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    state.SetLabel(kSetNames[which]);
    Log::SetLogLevel(LoggingMode::ERROR_LOG);
    const Testing::TempDir dir;
    {
        std::ofstream out(dir.File("rules.json"), std::ios::binary);
        out << Testing::OrdinaryRules::RulesFile(Set(which));
    }
    const auto configuration = std::make_shared<ReadingConfiguration>();
    size_t rules = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        rules = configuration->Read(dir.Path());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["rules"] = static_cast<double>(rules);
    Log::SetLogLevel(LoggingMode::WARNING_LOG);
}
BENCHMARK(BM_OrdinaryLoad)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();

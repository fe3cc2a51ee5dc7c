// The restart half of the kit's end-to-end test, as a program of its own so
// that nothing in memory survives from the run that stored the configuration,
// the application identifier and the rules bundle. The test starts it with the
// folders and the host of that run after stopping the server:
//
//     KitRestartHelper --cache DIR --preferences DIR --application DIR
//                      --host HOST:PORT --ca-file FILE
//
// It starts the kit without configuring it, waits for the configuration that
// names the rules, tracks the scenario's two actions and writes what it heard
// to standard output, one fact per line:
//
//     rules.url <url>
//     consequences <count>
//     consequence <id> <sdk detail> <action detail>    (one line per consequence)
//     disposed <0 or 1>
//
// The kit's own log (debug level) goes to standard error. Exit code 0 when
// every step finished in time, 2 for bad arguments, 1 otherwise.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "mobilecore/core/Core.h"
#include "mobilecore/core/EventHub.h"
#include "mobilecore/util/Log.h"
#include "platform/KitScenario.h"
#include "platform/services/PlatformServices.h"

namespace QuorvaneRarodezirMobile {
namespace {

namespace Kit = Testing::KitScenario;

constexpr std::chrono::milliseconds kRestartDeadline{20000};

int RunRestart(const std::map<std::string, std::string>& options) {
    Kit::PointSettingsAt(options.at("--cache"), options.at("--preferences"), options.at("--application"),
                         options.at("--host"), options.at("--ca-file"));
    Log::SetLogLevel(LoggingMode::DEBUG_LOG);

    auto core = Core::Create(CreateNativePlatformServices(), nullptr);
    const auto listener = Kit::MakeListener();
    core->event_hub->RegisterModule(listener);
    core->Start(nullptr);

    const bool configured = Kit::WaitForRulesConfiguration(*listener, kRestartDeadline);
    std::printf("rules.url %s\n", Kit::HeardRulesUrl(*listener).c_str());
    bool settled = false;
    if (configured) {
        const auto outcome = Kit::TrackBothActions(*core, *listener, kRestartDeadline);
        settled = outcome.settled;
        std::printf("consequences %zu\n", outcome.consequences.size());
        for (const auto& consequence : outcome.consequences) {
            std::printf("consequence %s %s %s\n", consequence.id.c_str(), consequence.sdk.c_str(),
                        consequence.action.c_str());
        }
    }
    const bool disposed = core->Dispose();
    std::printf("disposed %d\n", disposed ? 1 : 0);
    std::fflush(stdout);
    return configured && settled && disposed ? 0 : 1;
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2) {
        options[argv[i]] = argv[i + 1];
    }
    for (const char* name : {"--cache", "--preferences", "--application", "--host", "--ca-file"}) {
        if (options.count(name) == 0) {
            std::fprintf(stderr, "missing %s\n", name);
            return 2;
        }
    }
    return QuorvaneRarodezirMobile::RunRestart(options);
}

// The kit's configuration and rules road as the end-to-end test, its restart
// helper program and the start-up benchmark all run it over the real platform
// services: what the local server serves (a configuration for one application
// identifier whose "rules.url" names a rules bundle made on the spot) and a
// listener module that records what the hub delivers.
//
//     auto listener = KitScenario::MakeListener();
//     core->event_hub->RegisterModule(listener);
//     core->Start(nullptr);
//     core->ConfigureWithAppId(KitScenario::APP_ID);
//     KitScenario::WaitForRulesConfiguration(*listener, deadline);
//     const auto outcome = KitScenario::TrackBothActions(*core, *listener, deadline);
//     // outcome.consequences: one, with its tokens expanded
//
// The bundle holds one rule: a tracked action equal to MATCHED_ACTION gives
// one consequence whose detail carries the SDK-version and action tokens.
// Plain functions for one thread; the listener may be read from any thread.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/core/Core.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "platform/os/PlatformSettings.h"
#include "support/RecordingModule.h"
#include "support/WaitFor.h"
#include "support/ZipWriter.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {
namespace KitScenario {

constexpr const char* APP_ID = "kit-end-to-end";
constexpr const char* CONFIGURATION_PATH = "/kit-end-to-end.json";
constexpr const char* RULES_PATH = "/rules.zip";
constexpr const char* LISTENER_NAME = "com.test.kitlistener";
constexpr const char* MATCHED_ACTION = "purchase";
constexpr const char* OTHER_ACTION = "browse";
// Tracked last, only to know that everything tracked before has been heard.
constexpr const char* MARKER_ACTION = "marker";
constexpr const char* CONSEQUENCE_ID = "kit-rule";
constexpr const char* SDK_VERSION = "CPP-5.0.0-OIP";

// Points the folder settings at the given folders and the network settings at
// the local server: the configuration host, its CA trusted besides the system
// store, and reachability forced on (the machine may have only loopback).
inline void PointSettingsAt(const std::string& cache, const std::string& preferences,
                            const std::string& application, const std::string& configuration_host,
                            const std::string& ca_file) {
    PlatformSettings::SetCacheDirectory(cache);
    PlatformSettings::SetPreferencesDirectory(preferences);
    PlatformSettings::SetApplicationDirectory(application);
    PlatformSettings::SetConfigurationHost(configuration_host);
    PlatformSettings::SetExtraCaFile(ca_file);
    PlatformSettings::SetReachabilityOverride(NetworkConnectionStatus::CONNECTED);
}

inline std::string RulesJson() {
    return std::string(R"({"rules": [{"condition": {"type": "matcher", "definition": {"key": "action", )") +
           R"("matcher": "eq", "values": [")" + MATCHED_ACTION + R"("]}}, "consequences": [{"id": ")" +
           CONSEQUENCE_ID + R"(", "type": "pb", "detail": {"sdk": "{%~sdkver%}", "action": "{%action%}"}}]}]})";
}

// The rules bundle: "rules.json" at the top of a zip.
inline std::string RulesZip() {
    ZipWriter zip;
    zip.AddDeflated("rules.json", RulesJson());
    return zip.Bytes();
}

// The configuration the server hands out for APP_ID.
inline std::string ConfigurationJson(const std::string& rules_url) {
    return R"({"global.privacy": "optedin", "rules.url": ")" + rules_url + R"("})";
}

// Hears every event (wildcard) and, through its exact listener, the rules
// engine's consequences.
inline std::shared_ptr<RecordingModule> MakeListener() {
    auto listener = std::make_shared<RecordingModule>(LISTENER_NAME);
    listener->ListenTo(EventType::RULES_ENGINE, EventSource::RESPONSE_CONTENT);
    return listener;
}

// The "rules.url" of the first configuration broadcast that names one; empty
// when none was heard.
inline std::string HeardRulesUrl(const RecordingModule& listener) {
    for (const auto& heard : listener.HeardEvents()) {
        const auto& data = heard.event->GetData();
        std::string url;
        if (heard.listener == "wildcard" && heard.event->GetName() == "Configuration Response Event" && data &&
            data->GetString("rules.url", url)) {
            return url;
        }
    }
    return std::string();
}

// Waits for a configuration broadcast naming a rules bundle; the configuration
// module registers the bundle's rules before it broadcasts.
inline bool WaitForRulesConfiguration(const RecordingModule& listener, std::chrono::milliseconds deadline) {
    return WaitFor([&] { return !HeardRulesUrl(listener).empty(); }, deadline);
}

// One triggered consequence as the listener heard it.
struct Consequence {
    std::string id;
    std::string sdk;
    std::string action;
};

struct TrackOutcome {
    // False when the tracked actions were not all heard within the deadline.
    bool settled = false;
    std::vector<Consequence> consequences;
};

inline bool HeardAction(const RecordingModule& listener, const std::string& action) {
    for (const auto& heard : listener.HeardEvents()) {
        const auto& data = heard.event->GetData();
        if (heard.listener == "wildcard" && heard.event->GetName() == "AnalyticsTrack" && data &&
            data->OptString("action", "") == action) {
            return true;
        }
    }
    return false;
}

inline std::vector<Consequence> HeardConsequences(const RecordingModule& listener) {
    std::vector<Consequence> consequences;
    for (const auto& heard : listener.HeardEvents()) {
        if (heard.listener != "exact") {
            continue;
        }
        Consequence consequence;
        EventData::VariantMap triggered;
        if (heard.event->GetData() && heard.event->GetData()->GetVariantMap("triggeredconsequence", triggered)) {
            std::map<std::string, std::shared_ptr<Variant>> detail;
            if (triggered.count("id")) {
                triggered["id"]->GetString(consequence.id);
            }
            if (triggered.count("detail") && triggered["detail"]->GetVariantMap(detail)) {
                if (detail.count("sdk")) {
                    detail["sdk"]->GetString(consequence.sdk);
                }
                if (detail.count("action")) {
                    detail["action"]->GetString(consequence.action);
                }
            }
        }
        consequences.push_back(consequence);
    }
    return consequences;
}

inline void TrackAction(Core& core, const std::string& action) {
    auto data = std::make_shared<EventData>();
    data->PutString("action", action);
    core.Track(data);
}

// Tracks OTHER_ACTION, then MATCHED_ACTION, and returns every consequence the
// listener heard. The rules engine queues a consequence behind its event when
// the hub processes that event, so once MATCHED_ACTION has been heard a marker
// tracked afterwards is heard after any consequence of the two.
inline TrackOutcome TrackBothActions(Core& core, const RecordingModule& listener,
                                     std::chrono::milliseconds deadline) {
    TrackOutcome outcome;
    TrackAction(core, OTHER_ACTION);
    TrackAction(core, MATCHED_ACTION);
    if (!WaitFor([&] { return HeardAction(listener, MATCHED_ACTION); }, deadline)) {
        return outcome;
    }
    TrackAction(core, MARKER_ACTION);
    outcome.settled = WaitFor([&] { return HeardAction(listener, MARKER_ACTION); }, deadline);
    outcome.consequences = HeardConsequences(listener);
    return outcome;
}

}  // namespace KitScenario
}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

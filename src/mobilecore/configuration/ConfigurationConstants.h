// The names that the configuration module and its readers agree on: the keys
// of configuration requests, the module's shared-state name, and the shared
// states and keys that the all-identities answer reads from other modules.
// Plain constants built when the library loads and never changed: any thread
// may read them.
#pragma once

#include <string>

namespace QuorvaneRarodezirMobile {

class ConfigurationConstants {
public:
    ConfigurationConstants() = delete;

    class EventDataKeys {
    public:
        EventDataKeys() = delete;

        class Configuration {
        public:
            Configuration() = delete;
            // The module's name, shared-state name and log tag.
            static const std::string& SHARED_STATE_NAME;
            // Names the module whose shared state changed, in the hub's state-change event.
            static const std::string& EVENT_STATE_OWNER;
            static const std::string& CONFIGURATION_REQUEST_CONTENT_JSON_APP_ID;
            static const std::string& CONFIGURATION_REQUEST_CONTENT_JSON_FILE_PATH;
            static const std::string& CONFIGURATION_REQUEST_CONTENT_UPDATE_CONFIG;
            static const std::string& CONFIGURATION_REQUEST_CONTENT_RETRIEVE_CONFIG;
            static const std::string& CONFIGURATION_REQUEST_CONTENT_IS_INTERNAL_EVENT;
            // The all-identities document in the module's identity response.
            static const std::string& CONFIGURATION_RESPONSE_IDENTITY_ALL_IDENTIFIERS;
            // Configuration key naming the rules bundle.
            static const std::string& RULES_REMOTE_URL;
            // Configuration key of the privacy status.
            static const std::string& GLOBAL_CONFIG_PRIVACY;
        };
    };

    class SharedStateKeys {
    public:
        SharedStateKeys() = delete;

        class Configuration {
        public:
            Configuration() = delete;
            static const std::string& CONFIG_ORVANTA_ORGID_KEY;
            static const std::string& ANALYTICS_CONFIG_REPORT_SUITES;
        };

        class Analytics {
        public:
            Analytics() = delete;
            static const std::string& MODULE_NAME;
            static const std::string& ANALYTICS_ID;
        };

        class Audience {
        public:
            Audience() = delete;
            static const std::string& MODULE_NAME;
            static const std::string& DPID;
            static const std::string& DPUUID;
            static const std::string& UUID;
        };

        class Target {
        public:
            Target() = delete;
            static const std::string& MODULE_NAME;
            static const std::string& PVQ_ID;
            static const std::string& THIRD_PARTY_ID;
        };

        class Identity {
        public:
            Identity() = delete;
            static const std::string& MODULE_NAME;
            static const std::string& MID;
            static const std::string& VISITOR_IDS_LIST;
            static const std::string& PUSH_IDENTIFIER;
            static const std::string& ADVERTISING_IDENTIFIER;
            static const std::string& USER_IDENTIFIER;
        };
    };
};

}  // namespace QuorvaneRarodezirMobile

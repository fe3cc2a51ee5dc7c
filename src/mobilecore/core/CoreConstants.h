// The core's version and the event-data keys that the Core facade, the event hub,
// the configuration module and the rules engine agree on. Plain constants built
// when the library loads and never changed: any thread may read them.
#pragma once

#include <string>

namespace QuorvaneRarodezirMobile {

class CoreConstants {
public:
    CoreConstants() = delete;

    static const std::string& CORE_VERSION;

    class EventDataKeys {
    public:
        EventDataKeys() = delete;

        // Names the module whose shared state changed, in the hub's state-change event.
        static const std::string& SHARED_STATE_OWNER;

        class Configuration {
        public:
            Configuration() = delete;
            static const std::string& SHARED_STATE_NAME;
            static const std::string& GLOBAL_CONFIG_PRIVACY;
            static const std::string& CONFIGURATION_REQUEST_CONTENT_JSON_APP_ID;
            static const std::string& CONFIGURATION_REQUEST_CONTENT_JSON_FILE_PATH;
            static const std::string& CONFIGURATION_REQUEST_CONTENT_UPDATE_CONFIG;
            static const std::string& CONFIGURATION_REQUEST_CONTENT_RETRIEVE_CONFIG;
            static const std::string& CONFIGURATION_RESPONSE_IDENTITY_ALL_IDENTIFIERS;
        };

        class Identity {
        public:
            Identity() = delete;
            static const std::string& ADVERTISING_IDENTIFIER;
            static const std::string& PUSH_IDENTIFIER;
        };

        class Lifecycle {
        public:
            Lifecycle() = delete;
            static const std::string& ADDITIONAL_CONTEXT_DATA;
            static const std::string& LIFECYCLE_ACTION_KEY;
            static const std::string& LIFECYCLE_PAUSE;
            static const std::string& LIFECYCLE_START;
        };

        class RulesEngine {
        public:
            RulesEngine() = delete;
            static const std::string& CONSEQUENCE_TRIGGERED;
            static const std::string& CONSEQUENCES_LOADED;
            static const std::string& CONSEQUENCE_ID;
            static const std::string& CONSEQUENCE_TYPE;
            static const std::string& CONSEQUENCE_DETAIL;
            static const std::string& CONSEQUENCE_ASSETS_PATH;
            static const std::string& RULES_REQUEST_CONTENT_DOWNLOAD_RULES;
        };

        class Signal {
        public:
            Signal() = delete;
            static const std::string& CONTEXT_DATA;
        };
    };
};

}  // namespace QuorvaneRarodezirMobile

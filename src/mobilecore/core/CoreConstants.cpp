#include "mobilecore/core/CoreConstants.h"

namespace QuorvaneRarodezirMobile {

using Keys = CoreConstants::EventDataKeys;

const std::string CoreConstants::CORE_VERSION = "0.1";

const std::string Keys::SHARED_STATE_OWNER = "stateowner";

const std::string Keys::Configuration::SHARED_STATE_NAME = "com.quorvane.module.configuration";
const std::string Keys::Configuration::GLOBAL_CONFIG_PRIVACY = "global.privacy";
const std::string Keys::Configuration::CONFIGURATION_REQUEST_CONTENT_JSON_APP_ID = "config.appId";
const std::string Keys::Configuration::CONFIGURATION_REQUEST_CONTENT_JSON_FILE_PATH = "config.filePath";
const std::string Keys::Configuration::CONFIGURATION_REQUEST_CONTENT_UPDATE_CONFIG = "config.update";
const std::string Keys::Configuration::CONFIGURATION_REQUEST_CONTENT_RETRIEVE_CONFIG = "config.getData";
const std::string Keys::Configuration::CONFIGURATION_RESPONSE_IDENTITY_ALL_IDENTIFIERS =
    "config.allidentifiers";

const std::string Keys::Identity::ADVERTISING_IDENTIFIER = "advertisingidentifier";
const std::string Keys::Identity::PUSH_IDENTIFIER = "pushidentifier";

const std::string Keys::Lifecycle::ADDITIONAL_CONTEXT_DATA = "additionalcontextdata";
const std::string Keys::Lifecycle::LIFECYCLE_ACTION_KEY = "action";
const std::string Keys::Lifecycle::LIFECYCLE_PAUSE = "pause";
const std::string Keys::Lifecycle::LIFECYCLE_START = "start";

const std::string Keys::RulesEngine::CONSEQUENCE_TRIGGERED = "triggeredconsequence";
const std::string Keys::RulesEngine::CONSEQUENCES_LOADED = "loadedconsequences";
const std::string Keys::RulesEngine::CONSEQUENCE_ID = "id";
const std::string Keys::RulesEngine::CONSEQUENCE_TYPE = "type";
const std::string Keys::RulesEngine::CONSEQUENCE_DETAIL = "detail";
const std::string Keys::RulesEngine::CONSEQUENCE_ASSETS_PATH = "assetsPath";
const std::string Keys::RulesEngine::RULES_REQUEST_CONTENT_DOWNLOAD_RULES = "downloadrules";

const std::string Keys::Signal::CONTEXT_DATA = "contextdata";

}  // namespace QuorvaneRarodezirMobile

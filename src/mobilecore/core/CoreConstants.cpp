/*
 * Gives the core's constants their text. The request operations write event data under these keys
 * and the answered ones read their response with them, so changing a text here changes what both
 * sides of the hub exchange. The references are bound while the library loads, in no fixed order
 * relative to other source files, so the initialiser of a global elsewhere must not read them.
 */
#include "mobilecore/core/CoreConstants.h"

namespace QuorvaneRarodezirMobile {

using Keys = CoreConstants::EventDataKeys;

// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
const std::string& CoreConstants::CORE_VERSION = *new std::string("0.1");

const std::string& Keys::SHARED_STATE_OWNER = *new std::string("stateowner");

const std::string& Keys::Configuration::SHARED_STATE_NAME =
    *new std::string("com.quorvane.module.configuration");
const std::string& Keys::Configuration::GLOBAL_CONFIG_PRIVACY = *new std::string("global.privacy");
const std::string& Keys::Configuration::CONFIGURATION_REQUEST_CONTENT_JSON_APP_ID =
    *new std::string("config.appId");
const std::string& Keys::Configuration::CONFIGURATION_REQUEST_CONTENT_JSON_FILE_PATH =
    *new std::string("config.filePath");
const std::string& Keys::Configuration::CONFIGURATION_REQUEST_CONTENT_UPDATE_CONFIG =
    *new std::string("config.update");
// Carries a boolean: GetPrivacyStatus sends it as true to ask for the configuration.
const std::string& Keys::Configuration::CONFIGURATION_REQUEST_CONTENT_RETRIEVE_CONFIG =
    *new std::string("config.getData");
// Read from the response, not the request: GetSDKIdentities finds the JSON text under it.
const std::string& Keys::Configuration::CONFIGURATION_RESPONSE_IDENTITY_ALL_IDENTIFIERS =
    *new std::string("config.allidentifiers");

const std::string& Keys::Identity::ADVERTISING_IDENTIFIER = *new std::string("advertisingidentifier");
const std::string& Keys::Identity::PUSH_IDENTIFIER = *new std::string("pushidentifier");

const std::string& Keys::Lifecycle::ADDITIONAL_CONTEXT_DATA = *new std::string("additionalcontextdata");
// The next two constants are the values stored under this key, not keys themselves.
const std::string& Keys::Lifecycle::LIFECYCLE_ACTION_KEY = *new std::string("action");
const std::string& Keys::Lifecycle::LIFECYCLE_PAUSE = *new std::string("pause");
const std::string& Keys::Lifecycle::LIFECYCLE_START = *new std::string("start");

const std::string& Keys::RulesEngine::CONSEQUENCE_TRIGGERED = *new std::string("triggeredconsequence");
const std::string& Keys::RulesEngine::CONSEQUENCES_LOADED = *new std::string("loadedconsequences");
const std::string& Keys::RulesEngine::CONSEQUENCE_ID = *new std::string("id");
const std::string& Keys::RulesEngine::CONSEQUENCE_TYPE = *new std::string("type");
const std::string& Keys::RulesEngine::CONSEQUENCE_DETAIL = *new std::string("detail");
const std::string& Keys::RulesEngine::CONSEQUENCE_ASSETS_PATH = *new std::string("assetsPath");
// Sent as true by DownloadRules, as the only entry of its event.
const std::string& Keys::RulesEngine::RULES_REQUEST_CONTENT_DOWNLOAD_RULES =
    *new std::string("downloadrules");

// CollectPii nests the caller's whole map under this key.
const std::string& Keys::Signal::CONTEXT_DATA = *new std::string("contextdata");

}  // namespace QuorvaneRarodezirMobile

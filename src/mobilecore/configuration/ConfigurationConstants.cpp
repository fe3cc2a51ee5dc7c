/*
 * Binds the key references declared in the header to strings created on the heap while the library
 * loads. One group holds keys for configuration requests, responses and settings, and the other
 * holds the names used to look up other modules' shared states and the values inside them. Most
 * spellings are written out here, while the identity group takes its spellings from
 * IdentityStateKeys. Code that runs during another unit's static initialisation must not read
 * these references, because they may not be bound yet.
 */
#include "mobilecore/configuration/ConfigurationConstants.h"

#include "mobilecore/shared/IdentityStateKeys.h"

namespace QuorvaneRarodezirMobile {

using ConfigurationRequestKeys = ConfigurationConstants::EventDataKeys::Configuration;
using ConfigurationStateKeys = ConfigurationConstants::SharedStateKeys;

// Literals, not copies of CoreConstants: the order in which two units build
// their constants at load time is not fixed.
// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
const std::string& ConfigurationRequestKeys::SHARED_STATE_NAME =
    *new std::string("com.quorvane.module.configuration");
// The event hub writes this key and readers look it up by text, so a changed spelling would still
// compile but the lookup would find nothing.
const std::string& ConfigurationRequestKeys::EVENT_STATE_OWNER = *new std::string("stateowner");
const std::string& ConfigurationRequestKeys::CONFIGURATION_REQUEST_CONTENT_JSON_APP_ID =
    *new std::string("config.appId");
const std::string& ConfigurationRequestKeys::CONFIGURATION_REQUEST_CONTENT_JSON_FILE_PATH =
    *new std::string("config.filePath");
const std::string& ConfigurationRequestKeys::CONFIGURATION_REQUEST_CONTENT_UPDATE_CONFIG =
    *new std::string("config.update");
const std::string& ConfigurationRequestKeys::CONFIGURATION_REQUEST_CONTENT_RETRIEVE_CONFIG =
    *new std::string("config.getData");
// Set to true beside the application identifier by DispatchInternalConfigureWithAppIdEvent, so a
// receiver can tell the module's own configure event from other requests.
const std::string& ConfigurationRequestKeys::CONFIGURATION_REQUEST_CONTENT_IS_INTERNAL_EVENT =
    *new std::string("config.isinternalevent");
const std::string& ConfigurationRequestKeys::CONFIGURATION_RESPONSE_IDENTITY_ALL_IDENTIFIERS =
    *new std::string("config.allidentifiers");
// The dot is part of the name: ConfigurationData stores "rules.url" as one map key, not as "url"
// inside a "rules" object.
const std::string& ConfigurationRequestKeys::RULES_REMOTE_URL = *new std::string("rules.url");
const std::string& ConfigurationRequestKeys::GLOBAL_CONFIG_PRIVACY = *new std::string("global.privacy");

const std::string& ConfigurationStateKeys::Configuration::CONFIG_ORVANTA_ORGID_KEY =
    *new std::string("orvanta.org");
const std::string& ConfigurationStateKeys::Configuration::ANALYTICS_CONFIG_REPORT_SUITES =
    *new std::string("analytics.rsids");

// A lookup takes two steps: the module name selects the shared state, then a key such as "aid"
// selects the value in it.
const std::string& ConfigurationStateKeys::Analytics::MODULE_NAME =
    *new std::string("com.quorvane.module.analytics");
const std::string& ConfigurationStateKeys::Analytics::ANALYTICS_ID = *new std::string("aid");

const std::string& ConfigurationStateKeys::Audience::MODULE_NAME =
    *new std::string("com.quorvane.module.audience");
const std::string& ConfigurationStateKeys::Audience::DPID = *new std::string("dpid");
const std::string& ConfigurationStateKeys::Audience::DPUUID = *new std::string("dpuuid");
const std::string& ConfigurationStateKeys::Audience::UUID = *new std::string("uuid");

const std::string& ConfigurationStateKeys::Target::MODULE_NAME =
    *new std::string("com.quorvane.module.target");
const std::string& ConfigurationStateKeys::Target::PVQ_ID = *new std::string("pvqid");
const std::string& ConfigurationStateKeys::Target::THIRD_PARTY_ID = *new std::string("thirdpartyid");

// Built from the identity module's own key definitions, so a spelling changed there reaches this
// group at the next build without an edit here.
const std::string& ConfigurationStateKeys::Identity::MODULE_NAME =
    *new std::string(IdentityStateKeys::SHARED_STATE_NAME);
const std::string& ConfigurationStateKeys::Identity::MID = *new std::string(IdentityStateKeys::MID);
const std::string& ConfigurationStateKeys::Identity::VISITOR_IDS_LIST =
    *new std::string(IdentityStateKeys::VISITOR_IDS_LIST);
const std::string& ConfigurationStateKeys::Identity::PUSH_IDENTIFIER =
    *new std::string(IdentityStateKeys::PUSH_IDENTIFIER);
const std::string& ConfigurationStateKeys::Identity::ADVERTISING_IDENTIFIER =
    *new std::string(IdentityStateKeys::ADVERTISING_IDENTIFIER);
const std::string& ConfigurationStateKeys::Identity::USER_IDENTIFIER =
    *new std::string(IdentityStateKeys::USER_IDENTIFIER);

}  // namespace QuorvaneRarodezirMobile

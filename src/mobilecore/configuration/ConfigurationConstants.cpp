#include "mobilecore/configuration/ConfigurationConstants.h"

#include "mobilecore/shared/IdentityStateKeys.h"

namespace QuorvaneRarodezirMobile {

using ConfigurationRequestKeys = ConfigurationConstants::EventDataKeys::Configuration;
using ConfigurationStateKeys = ConfigurationConstants::SharedStateKeys;

// Literals, not copies of CoreConstants: the order in which two units build
// their constants at load time is not fixed.
const std::string ConfigurationRequestKeys::SHARED_STATE_NAME = "com.quorvane.module.configuration";
const std::string ConfigurationRequestKeys::EVENT_STATE_OWNER = "stateowner";
const std::string ConfigurationRequestKeys::CONFIGURATION_REQUEST_CONTENT_JSON_APP_ID = "config.appId";
const std::string ConfigurationRequestKeys::CONFIGURATION_REQUEST_CONTENT_JSON_FILE_PATH = "config.filePath";
const std::string ConfigurationRequestKeys::CONFIGURATION_REQUEST_CONTENT_UPDATE_CONFIG = "config.update";
const std::string ConfigurationRequestKeys::CONFIGURATION_REQUEST_CONTENT_RETRIEVE_CONFIG = "config.getData";
const std::string ConfigurationRequestKeys::CONFIGURATION_REQUEST_CONTENT_IS_INTERNAL_EVENT =
    "config.isinternalevent";
const std::string ConfigurationRequestKeys::CONFIGURATION_RESPONSE_IDENTITY_ALL_IDENTIFIERS =
    "config.allidentifiers";
const std::string ConfigurationRequestKeys::RULES_REMOTE_URL = "rules.url";
const std::string ConfigurationRequestKeys::GLOBAL_CONFIG_PRIVACY = "global.privacy";

const std::string ConfigurationStateKeys::Configuration::CONFIG_ORVANTA_ORGID_KEY = "orvanta.org";
const std::string ConfigurationStateKeys::Configuration::ANALYTICS_CONFIG_REPORT_SUITES = "analytics.rsids";

const std::string ConfigurationStateKeys::Analytics::MODULE_NAME = "com.quorvane.module.analytics";
const std::string ConfigurationStateKeys::Analytics::ANALYTICS_ID = "aid";

const std::string ConfigurationStateKeys::Audience::MODULE_NAME = "com.quorvane.module.audience";
const std::string ConfigurationStateKeys::Audience::DPID = "dpid";
const std::string ConfigurationStateKeys::Audience::DPUUID = "dpuuid";
const std::string ConfigurationStateKeys::Audience::UUID = "uuid";

const std::string ConfigurationStateKeys::Target::MODULE_NAME = "com.quorvane.module.target";
const std::string ConfigurationStateKeys::Target::PVQ_ID = "pvqid";
const std::string ConfigurationStateKeys::Target::THIRD_PARTY_ID = "thirdpartyid";

const std::string ConfigurationStateKeys::Identity::MODULE_NAME = IdentityStateKeys::SHARED_STATE_NAME;
const std::string ConfigurationStateKeys::Identity::MID = IdentityStateKeys::MID;
const std::string ConfigurationStateKeys::Identity::VISITOR_IDS_LIST = IdentityStateKeys::VISITOR_IDS_LIST;
const std::string ConfigurationStateKeys::Identity::PUSH_IDENTIFIER = IdentityStateKeys::PUSH_IDENTIFIER;
const std::string ConfigurationStateKeys::Identity::ADVERTISING_IDENTIFIER =
    IdentityStateKeys::ADVERTISING_IDENTIFIER;
const std::string ConfigurationStateKeys::Identity::USER_IDENTIFIER = IdentityStateKeys::USER_IDENTIFIER;

}  // namespace QuorvaneRarodezirMobile

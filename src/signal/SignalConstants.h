// SignalConstants: the vocabulary of the signal extension: its module name and
// log tag, the consequence types it acts on, the keys it reads from events,
// configurations and consequence details, and the template defaults.
//
// Constants only; any thread may read them.
#pragma once

#include <cstdint>

namespace QuorvaneRarodezirMobile {
namespace SignalConstants {

constexpr const char* LOG_PREFIX = "com.quorvane.module.signal";

// Detail keys of a postback or personal-data consequence.
constexpr const char* TEMPLATE_CALLBACK_URL = "templateurl";
constexpr const char* TEMPLATE_CALLBACK_BODY = "templatebody";
constexpr const char* TEMPLATE_CALLBACK_CONTENT_TYPE = "contenttype";
constexpr const char* TEMPLATE_CALLBACK_TIMEOUT = "timeout";
// Seconds, when a consequence names no usable time-out.
constexpr int64_t TEMPLATE_TIMEOUT_DEFAULT = 2;
// The bounds every time-out is held to, in seconds: downloaded rules may name
// any 64-bit value, and the network service takes a 32-bit one.
constexpr int64_t TEMPLATE_TIMEOUT_MIN = 1;
constexpr int64_t TEMPLATE_TIMEOUT_MAX = 60;

namespace EventDataKeys {
// The name of the module whose shared state changed, in a hub shared-state event.
constexpr const char* STATE_OWNER = "stateowner";

namespace Signal {
constexpr const char* SHARED_STATE_NAME = "com.quorvane.module.signal";
constexpr const char* RULES_CONSEQUENCE_TYPE_POSTBACKS = "pb";
constexpr const char* RULES_CONSEQUENCE_TYPE_PII = "pii";
constexpr const char* RULES_CONSEQUENCE_TYPE_OPEN_URL = "url";
constexpr const char* OPENURL_URL = "url";
constexpr const char* CONTEXT_DATA = "contextdata";
}  // namespace Signal

namespace Configuration {
constexpr const char* SHARED_STATE_NAME = "com.quorvane.module.configuration";
constexpr const char* GLOBAL_CONFIG_PRIVACY = "global.privacy";
}  // namespace Configuration

namespace RulesEngine {
constexpr const char* CONSEQUENCE_TRIGGERED = "triggeredconsequence";
}  // namespace RulesEngine
}  // namespace EventDataKeys

}  // namespace SignalConstants
}  // namespace QuorvaneRarodezirMobile

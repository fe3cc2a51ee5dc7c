#include "analytics/AnalyticsConstants.h"

namespace QuorvaneRarodezirMobile {
namespace AnalyticsConstants {
namespace ContextDataKeys {

namespace {
namespace LifecycleKeys = EventDataKeys::Lifecycle;
}  // namespace

// Built from compile-time texts, so its own construction reads nothing that may
// not exist yet.
// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
const std::map<std::string, std::string>& MAP_TO_CONTEXT_DATA_KEYS = *new std::map<std::string, std::string>{
    {EventDataKeys::Identity::ADVERTISING_IDENTIFIER, ADVERTISING_IDENTIFIER},
    {LifecycleKeys::APP_ID, APPLICATION_IDENTIFIER},
    {LifecycleKeys::CARRIER_NAME, CARRIER_NAME},
    {LifecycleKeys::CRASH_EVENT, CRASH_EVENT_KEY},
    {LifecycleKeys::DAILY_ENGAGED_EVENT, DAILY_ENGAGED_EVENT_KEY},
    {LifecycleKeys::DAY_OF_WEEK, DAY_OF_WEEK},
    {LifecycleKeys::DAYS_SINCE_FIRST_LAUNCH, DAYS_SINCE_FIRST_LAUNCH},
    {LifecycleKeys::DAYS_SINCE_LAST_UPGRADE, DAYS_SINCE_LAST_UPGRADE},
    {LifecycleKeys::DAYS_SINCE_LAST_LAUNCH, DAYS_SINCE_LAST_LAUNCH},
    {LifecycleKeys::DEVICE_NAME, DEVICE_NAME},
    {LifecycleKeys::HOUR_OF_DAY, HOUR_OF_DAY},
    {LifecycleKeys::IGNORED_SESSION_LENGTH, IGNORED_SESSION_LENGTH},
    {LifecycleKeys::INSTALL_DATE, INSTALL_DATE},
    {LifecycleKeys::INSTALL_EVENT, INSTALL_EVENT_KEY},
    {LifecycleKeys::LAUNCHES, LAUNCHES},
    {LifecycleKeys::LAUNCHES_SINCE_UPGRADE, LAUNCHES_SINCE_UPGRADE},
    {LifecycleKeys::LAUNCH_EVENT, LAUNCH_EVENT_KEY},
    {LifecycleKeys::LOCALE, LOCALE},
    {LifecycleKeys::MONTHLY_ENGAGED_EVENT, MONTHLY_ENGAGED_EVENT_KEY},
    {LifecycleKeys::OPERATING_SYSTEM, OPERATING_SYSTEM},
    {LifecycleKeys::PREVIOUS_SESSION_LENGTH, PREVIOUS_SESSION_LENGTH},
    {LifecycleKeys::DEVICE_RESOLUTION, DEVICE_RESOLUTION},
    {LifecycleKeys::RUN_MODE, RUN_MODE},
    {LifecycleKeys::UPGRADE_EVENT, UPGRADE_EVENT_KEY},
};

}  // namespace ContextDataKeys
}  // namespace AnalyticsConstants
}  // namespace QuorvaneRarodezirMobile

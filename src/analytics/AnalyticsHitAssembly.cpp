// The analytics module's hits: a track request, a lifecycle response (with
// the backdated crash and session-information hits) and acquisition referrer
// data become stored hits. Runs in the module's tasks.
#include <memory>
#include <string>

#include "analytics/Analytics.h"
#include "analytics/AnalyticsHitDatabase.h"
#include "analytics/AnalyticsProperties.h"
#include "analytics/AnalyticsRequestSerializer.h"
#include "analytics/AnalyticsState.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/platformShim/UIServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/TimeUtils.h"

namespace QuorvaneRarodezirMobile {

namespace {

namespace HitAssemblyKeys = AnalyticsConstants::EventDataKeys;
namespace HitContextKeys = AnalyticsConstants::ContextDataKeys;

constexpr const char* kHitAssemblyTag = Analytics::LOG_PREFIX;

// Event data of a hit the module makes itself.
std::shared_ptr<EventData> InternalTrackData(const std::string& action,
                                             const std::map<std::string, std::string>& context_data) {
    auto data = std::make_shared<EventData>();
    // The internal flag makes ProcessAnalyticsData and ProcessAnalyticsVars pick the internal
    // action key and prefix.
    data->PutString(HitAssemblyKeys::Analytics::TRACK_ACTION, action)
        .PutStringMap(HitAssemblyKeys::Analytics::CONTEXT_DATA, context_data)
        .PutBoolean(HitAssemblyKeys::Analytics::TRACK_INTERNAL, true);
    return data;
}

}  // namespace

// Last stage for the hits made here: it filters on configuration and privacy, builds context data
// and variables, serializes them into one body and queues it. The timestamp is in seconds and is
// the hit's own time, which for backdated hits is not the present.
void Analytics::Track(const std::shared_ptr<AnalyticsState>& state, const std::shared_ptr<const EventData>& data,
                      int64_t timestamp) {
    // This test comes before the timestamp update, so a request dropped here leaves the most
    // recent hit time as it was.
    if (!state->IsAnalyticsConfigured()) {
        Log::Warning(kHitAssemblyTag, "Analytics is not configured, the track request will be dropped. ");
        return;
    }
    // Recorded before the privacy test, so an opted-out request still passes its time on. The
    // backdating methods below build on this value.
    SetMostRecentHitTimestamp(timestamp);
    if (state->GetPrivacyStatus() == MobilePrivacyStatus::OPT_OUT) {
        Log::Warning(kHitAssemblyTag, "Privacy is opted out, the track request will be dropped. ");
        return;
    }
    const StringMap context_data = ProcessAnalyticsData(state, data);
    const StringMap variables = ProcessAnalyticsVars(state, data, timestamp);
    const std::string body = AnalyticsRequestSerializer().SerializeAnalyticsRequest(state, context_data, variables);
    auto database = GetHitDatabase();
    if (!database) {
        LogHitDatabaseUnavailable(kHitAssemblyTag, "Unable to queue the analytics hit. Database Service is unavailable");
        return;
    }
    Log::Debug(kHitAssemblyTag, "Analytics Request Queued (%s)", body);
    // An unknown privacy status also gets here, since only opt-out returned above. The hold step
    // runs before Queue, and the hit is queued whatever its outcome.
    if (!state->IsOptIn()) {
        HoldHitsUnlessOptedInSince(*state, *database);
    }
    database->Queue(state, body, timestamp, context_data.count(HitContextKeys::INSTALL_EVENT_KEY) > 0);
}

// Layers the context data by precedence: default data wins over caller data, which wins over
// referrer data. The action, the time since launch and the privacy mode are set last and replace
// earlier values. With default {"k": "1"} and caller {"k": "2"}, the hit carries "1".
Analytics::StringMap Analytics::ProcessAnalyticsData(const std::shared_ptr<AnalyticsState>& state,
                                                     const std::shared_ptr<const EventData>& data) {
    // Inserting never replaces a key that is present; setting does.
    StringMap context_data = state->GetDefaultData();
    StringMap caller_data;
    data->GetStringMap(HitAssemblyKeys::Analytics::CONTEXT_DATA, caller_data);
    if (!caller_data.empty()) {
        context_data.insert(caller_data.begin(), caller_data.end());
        // Only the caller's own data triggers the referrer merge; an install key found in the
        // defaults alone does not.
        if (caller_data.count(HitContextKeys::INSTALL_EVENT_KEY) > 0) {
            const StringMap referrer_data = state->GetReferrerData();
            if (!referrer_data.empty()) {
                properties_->SetReferrerInfoProcessed();
                context_data.insert(referrer_data.begin(), referrer_data.end());
            }
        }
    }
    const std::string action = data->OptString(HitAssemblyKeys::Analytics::TRACK_ACTION, "");
    const bool internal = data->OptBoolean(HitAssemblyKeys::Analytics::TRACK_INTERNAL, false);
    if (!action.empty()) {
        context_data[GetActionKey(internal)] = action;
    }
    // With start 1000 and the present at 1060, "60" is added if the maximum is at least 60. A
    // negative span, as after the clock was set back, or one above the maximum is left out rather
    // than clamped.
    const int64_t start = properties_->GetLifecycleSessionStartTimestamp();
    if (start > 0) {
        const int64_t elapsed = GetTimeSinceLaunch(start);
        if (elapsed >= 0 && elapsed <= properties_->GetLifecycleMaxSessionLength()) {
            context_data[HitContextKeys::TIME_SINCE_LAUNCH_KEY] = std::to_string(elapsed);
        }
    }
    if (state->GetPrivacyStatus() == MobilePrivacyStatus::UNKNOWN) {
        context_data[AnalyticsConstants::ANALYTICS_REQUEST_PRIVACY_MODE_KEY] = "unknown";
    }
    return context_data;
}

// Builds the request variables that go beside the context data. The action appears in both: bare
// under the key from GetActionKey there, and behind the prefix from GetActionPrefix here.
Analytics::StringMap Analytics::ProcessAnalyticsVars(const std::shared_ptr<AnalyticsState>& state,
                                                     const std::shared_ptr<const EventData>& data,
                                                     int64_t timestamp) {
    StringMap variables;
    const std::string action = data->OptString(HitAssemblyKeys::Analytics::TRACK_ACTION, "");
    const bool internal = data->OptBoolean(HitAssemblyKeys::Analytics::TRACK_INTERNAL, false);
    if (!action.empty()) {
        variables[AnalyticsConstants::ANALYTICS_REQUEST_IGNORE_PAGE_NAME_KEY] =
            AnalyticsConstants::IGNORE_PAGE_NAME_VALUE;
        variables[AnalyticsConstants::ANALYTICS_REQUEST_ACTION_NAME_KEY] = GetActionPrefix(internal) + action;
    }
    // The application id is the fallback page name, also for action hits that name no state.
    std::string page_name = state->GetApplicationId();
    const std::string state_name = data->OptString(HitAssemblyKeys::Analytics::TRACK_STATE, "");
    if (!state_name.empty()) {
        page_name = state_name;
    }
    variables[AnalyticsConstants::ANALYTICS_REQUEST_PAGE_NAME_KEY] = page_name;
    const std::string aid = properties_->GetAnalyticsId();
    if (!aid.empty()) {
        variables[AnalyticsConstants::ANALYTICS_REQUEST_ANALYTICS_ID_KEY] = aid;
    }
    const std::string vid = state->GetVisitorId();
    if (!vid.empty()) {
        variables[AnalyticsConstants::ANALYTICS_REQUEST_VISITOR_ID_KEY] = vid;
    }
    variables[AnalyticsConstants::ANALYTICS_REQUEST_CHARSET_KEY] = AnalyticsProperties::CHARSET;
    // This value takes no argument, so it does not follow the hit's timestamp. The hit's own time
    // enters the variables through the offline tracking branch below.
    variables[AnalyticsConstants::ANALYTICS_REQUEST_FORMATTED_TIMESTAMP_KEY] =
        AnalyticsProperties::GetTimestampTzOffset();
    if (state->IsOfflineTrackingEnabled()) {
        variables[AnalyticsConstants::ANALYTICS_REQUEST_STRING_TIMESTAMP_KEY] = std::to_string(timestamp);
    }
    if (state->IsVisitorIdServiceEnabled()) {
        const StringMap visitor_parameters = state->GetAnalyticsIdVisitorParameters();
        // Inserting keeps a variable already set when a visitor parameter has the same key.
        variables.insert(visitor_parameters.begin(), visitor_parameters.end());
    }
    // Foreground is reported when the platform services or the UI service cannot be had.
    bool background = false;
    if (auto services = GetPlatformServices()) {
        if (auto ui = services->GetUIService()) {
            background = ui->GetAppState() == AppState::BACKGROUND;
        }
    }
    variables[AnalyticsConstants::ANALYTICS_REQUEST_CUSTOMER_PERSPECTIVE_KEY] =
        background ? AnalyticsConstants::APP_STATE_BACKGROUND : AnalyticsConstants::APP_STATE_FOREGROUND;
    return variables;
}

// Turns one lifecycle response into up to three hits, in the order crash, previous session,
// lifecycle. The backdated ones go first because their times derive from the most recent hit time,
// which Track then updates with the lifecycle event's own.
void Analytics::TrackLifecycle(const std::shared_ptr<AnalyticsState>& state, const std::shared_ptr<Event>& event) {
    const auto& event_data = event->GetData();
    StringMap lifecycle_data;
    event_data->GetStringMap(HitAssemblyKeys::Lifecycle::LIFECYCLE_CONTEXT_DATA, lifecycle_data);
    if (lifecycle_data.empty()) {
        Log::Trace(kHitAssemblyTag, "Failed to track lifecycle event (context data map was empty)");
        return;
    }
    StringMap context_data;
    for (const auto& mapping : HitContextKeys::MAP_TO_CONTEXT_DATA_KEYS) {
        // Known keys are renamed and taken out of lifecycle_data, so just the unmapped ones remain
        // to be inserted after the loop under their own names.
        auto found = lifecycle_data.find(mapping.first);
        if (found != lifecycle_data.end()) {
            context_data[mapping.second] = found->second;
            lifecycle_data.erase(found);
        }
    }
    context_data.insert(lifecycle_data.begin(), lifecycle_data.end());

    // Both settings must be on to split the hit; otherwise the crash key and the previous session
    // length stay in the lifecycle hit.
    if (state->IsBackdateSessionInfoEnabled() && state->IsOfflineTrackingEnabled()) {
        if (context_data.erase(HitContextKeys::CRASH_EVENT_KEY) > 0) {
            BackdateLifecycleCrash(state);
        }
        auto length = context_data.find(HitContextKeys::PREVIOUS_SESSION_LENGTH);
        if (length != context_data.end()) {
            // Copied before the erase, which invalidates the iterator and the string it refers to.
            const std::string previous_session_length = length->second;
            context_data.erase(length);
            BackdateLifecycleSessionInfo(
                state, previous_session_length,
                event_data->OptLong(HitAssemblyKeys::Lifecycle::PREVIOUS_SESSION_PAUSE_TIMESTAMP, 0));
        }
    }
    Track(state, InternalTrackData(AnalyticsConstants::LIFECYCLE_INTERNAL_ACTION_NAME, context_data),
          event->GetTimestamp().count() / 1000);
}

// Places the crash one second after the most recent hit: with 1000 recorded, the crash hit gets
// 1001.
void Analytics::BackdateLifecycleCrash(const std::shared_ptr<AnalyticsState>& state) {
    Track(state,
          InternalTrackData(AnalyticsConstants::CRASH_INTERNAL_ACTION_NAME,
                            {{HitContextKeys::CRASH_EVENT_KEY, AnalyticsConstants::ContextDataValues::CRASH_EVENT}}),
          GetMostRecentHitTimestamp() + 1);
}

// Dates the hit one second after the later of the most recent hit and the session's pause: 1000
// and 1500 give 1501, 2000 and 1500 give 2001. A missing pause time arrives as 0.
void Analytics::BackdateLifecycleSessionInfo(const std::shared_ptr<AnalyticsState>& state,
                                             const std::string& previous_session_length,
                                             int64_t previous_session_pause_timestamp) {
    StringMap context_data;
    // An empty length leaves the key out, but the hit is still tracked.
    if (!previous_session_length.empty()) {
        context_data[HitContextKeys::PREVIOUS_SESSION_LENGTH] = previous_session_length;
    }
    const int64_t most_recent = GetMostRecentHitTimestamp();
    Track(state, InternalTrackData(AnalyticsConstants::SESSION_INFO_INTERNAL_ACTION_NAME, context_data),
          (most_recent > previous_session_pause_timestamp ? most_recent : previous_session_pause_timestamp) + 1);
}

void Analytics::ProcessAcquisitionContent(const std::shared_ptr<Event>& event) {
    Log::Debug(kHitAssemblyTag, "Acquisition response received with referrer data.");
    // Pending included: a pending configuration leaves the state's defaults.
    auto configuration = GetSharedEventState(HitAssemblyKeys::Configuration::SHARED_STATE_NAME, event);
    // Only the configuration goes into this state, so it holds nothing from other modules' shared
    // states. A null configuration is still entered under its name.
    auto state = std::make_shared<AnalyticsState>(StateMap{
        {HitAssemblyKeys::Configuration::SHARED_STATE_NAME, configuration ? configuration->Copy() : nullptr}});
    auto database = GetHitDatabase();
    if (!database) {
        LogHitDatabaseUnavailable(kHitAssemblyTag, "Unable to kick analytics hit with referrer data. Database Service unavailable");
        return;
    }
    StringMap referrer_data;
    event->GetData()->GetStringMap(HitAssemblyKeys::Acquisition::CONTEXT_DATA, referrer_data);
    database->KickWithReferrerData(state, referrer_data);
}

std::string Analytics::GetActionKey(bool is_internal_action) {
    return is_internal_action ? HitContextKeys::INTERNAL_ACTION_KEY : HitContextKeys::ACTION_KEY;
}

std::string Analytics::GetActionPrefix(bool is_internal_action) {
    return is_internal_action ? AnalyticsConstants::INTERNAL_ACTION_PREFIX : AnalyticsConstants::ACTION_PREFIX;
}

int64_t Analytics::GetTimeSinceLaunch(int64_t start) {
    return TimeUtils::GetUnixTimeInSeconds() - start;
}

}  // namespace QuorvaneRarodezirMobile

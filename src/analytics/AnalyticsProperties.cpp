/*
 * Holds a few values that analytics code on different threads reads and writes, and works out the
 * time-zone text of hits. A getter or setter locks the mutex for one value only, so two calls in a
 * row are not one consistent view; the referrer flag is atomic and bypasses the mutex. The
 * time-zone text uses none of this state and is worked out afresh from the clock on each call.
 */
#include "analytics/AnalyticsProperties.h"

#include <ctime>

namespace QuorvaneRarodezirMobile {

std::string AnalyticsProperties::GetTimestampTzOffset() {
    // The reentrant forms: the plain gmtime and localtime share one buffer
    // across every thread of the process.
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    // The UTC clock reading taken as local standard time lies as far from now
    // as the zone's standard offset.
    utc.tm_isdst = 0;
    const std::time_t utc_read_as_local = std::mktime(&utc);
    std::tm local{};
    localtime_r(&now, &local);
    int64_t offset_minutes = static_cast<int64_t>(utc_read_as_local - now) / 60;
    // Example for a zone five hours west of UTC: in winter the difference is 18000 seconds, so 300
    // minutes. In summer the forced standard-time reading still gives 300, and taking off the
    // daylight saving hour leaves 240.
    if (local.tm_isdst > 0) {
        offset_minutes -= 60;
    }
    return "00/00/0000 00:00:00 0 " + std::to_string(offset_minutes);
}

std::string AnalyticsProperties::GetLocale() const {
    // The returned copy is made before the lock is released, so a concurrent SetLocale cannot
    // change the text halfway through.
    std::lock_guard<std::mutex> lock(mutex_);
    return locale_;
}

void AnalyticsProperties::SetLocale(const std::string& locale) {
    std::lock_guard<std::mutex> lock(mutex_);
    locale_ = locale;
}

std::string AnalyticsProperties::GetAnalyticsId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return analytics_id_;
}

void AnalyticsProperties::SetAnalyticsId(const std::string& analytics_id) {
    std::lock_guard<std::mutex> lock(mutex_);
    analytics_id_ = analytics_id;
}

bool AnalyticsProperties::IsReferrerInfoProcessed() const {
    return referrer_info_processed_.load();
}

void AnalyticsProperties::SetReferrerInfoProcessed() {
    referrer_info_processed_.store(true);
}

int64_t AnalyticsProperties::GetLifecycleMaxSessionLength() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lifecycle_max_session_length_;
}

void AnalyticsProperties::SetLifecycleMaxSessionLength(int64_t seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    lifecycle_max_session_length_ = seconds;
}

int64_t AnalyticsProperties::GetLifecycleSessionStartTimestamp() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lifecycle_session_start_timestamp_;
}

void AnalyticsProperties::SetLifecycleSessionStartTimestamp(int64_t seconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    lifecycle_session_start_timestamp_ = seconds;
}

}  // namespace QuorvaneRarodezirMobile

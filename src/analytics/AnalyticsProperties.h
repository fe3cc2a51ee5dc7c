// AnalyticsProperties: the few values the analytics module keeps across
// events (locale, analytics identifier, whether install-referrer data was
// processed, lifecycle session values), and the time-zone text of hits.
//
// Ownership: one per analytics module, made with std::make_shared when the
// module registers, living as long as the module.
// Threads: any thread may call every member. The module sets the values on its
// task thread while the hit queue's worker reads the locale for each post, so
// the values sit under one mutex; the referrer flag, which the referrer timer's
// thread also sets, is atomic and only ever goes from false to true.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class AnalyticsProperties : public Object {
public:
    // The value of the "ce" hit variable.
    static constexpr const char* CHARSET = "UTF-8";

    // "00/00/0000 00:00:00 0 " followed by the signed number of minutes to add
    // to local time, now, to obtain UTC, daylight saving time included
    // (positive west of UTC, negative east of it). Reads the process's time
    // zone; safe on any thread.
    static std::string GetTimestampTzOffset();

    virtual std::string GetLocale() const;
    virtual void SetLocale(const std::string& locale);
    virtual std::string GetAnalyticsId() const;
    virtual void SetAnalyticsId(const std::string& analytics_id);
    virtual bool IsReferrerInfoProcessed() const;
    // Sets the flag; nothing sets it back.
    virtual void SetReferrerInfoProcessed();
    // Seconds.
    virtual int64_t GetLifecycleMaxSessionLength() const;
    virtual void SetLifecycleMaxSessionLength(int64_t seconds);
    // Seconds since the Unix epoch.
    virtual int64_t GetLifecycleSessionStartTimestamp() const;
    virtual void SetLifecycleSessionStartTimestamp(int64_t seconds);

private:
    mutable std::mutex mutex_;
    std::string locale_;                             // guarded by mutex_
    std::string analytics_id_;                       // guarded by mutex_
    int64_t lifecycle_max_session_length_ = 0;       // guarded by mutex_
    int64_t lifecycle_session_start_timestamp_ = 0;  // guarded by mutex_
    std::atomic<bool> referrer_info_processed_{false};
};

}  // namespace QuorvaneRarodezirMobile

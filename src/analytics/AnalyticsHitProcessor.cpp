#include "analytics/AnalyticsHitProcessor.h"

#include "analytics/Analytics.h"
#include "analytics/AnalyticsHitDatabase.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/NetworkConnectionUtil.h"
#include "mobilecore/util/TimeUtils.h"

namespace QuorvaneRarodezirMobile {

namespace AnalyticsHitProcessorText {
constexpr char kHttpsScheme[] = "https://";
constexpr char kNdhPrefix[] = "ndh";
}  // namespace AnalyticsHitProcessorText

void AnalyticsHitProcessor::SetHitDatabase(const std::shared_ptr<AnalyticsHitDatabase>& hit_database) {
    std::lock_guard<std::mutex> lock(mutex_);
    hit_database_ = hit_database;
}

std::shared_ptr<AnalyticsHitDatabase> AnalyticsHitProcessor::GetHitDatabase() {
    std::lock_guard<std::mutex> lock(mutex_);
    return hit_database_.lock();
}

int32_t AnalyticsHitProcessor::Process(const std::shared_ptr<AnalyticsHit>& hit) {
    using namespace AnalyticsHitProcessorText;
    const char* tag = Analytics::LOG_PREFIX;
    if (!hit) {
        Log::Trace(tag, "Failed to process hit (hit was null)");
        return HIT_DONE;
    }
    const std::shared_ptr<AnalyticsHitDatabase> database = GetHitDatabase();
    if (!database) {
        Log::Trace(tag, "Failed to process hit (hit database was null)");
        return HIT_DONE;
    }
    if (hit->server.empty()) {
        // The next kick writes the current base URL into every row.
        return RETRY_HIT;
    }
    if (database->IsWaitingForReferrerData()) {
        // The kick that started the wait suspends the queue; a worker that was
        // already running must not send the held install hit either.
        Log::Trace(tag, "Hit kept until install-referrer data arrives");
        return RETRY_HIT;
    }
    if (hit->offline_tracking) {
        const int64_t last_sent = database->GetLastSentTimestamp();
        if (hit->timestamp < last_sent) {
            database->UpdateTimestampIfNeeded(hit, last_sent);
        }
    } else if (hit->timestamp <
               TimeUtils::GetUnixTimeInSeconds() - AnalyticsHitDatabase::TIMESTAMP_DISABLED_WAIT_THRESHOLD_SECONDS) {
        // Too old to count without offline tracking: the queue deletes the row
        // it read, in the file it read it from.
        Log::Trace(tag, "Dropping hit older than %d seconds", AnalyticsHitDatabase::TIMESTAMP_DISABLED_WAIT_THRESHOLD_SECONDS);
        return HIT_DONE;
    }
    if (hit->server.compare(0, sizeof(kHttpsScheme) - 1, kHttpsScheme) != 0) {
        // With "global.ssl" false the base URL is "http", which the network
        // service refuses; the row waits for a kick that writes an https URL.
        Log::Warning(tag, "Analytics hit kept: its URL is not https (\"global.ssl\" is false)");
        return RETRY_HIT;
    }

    std::string body;
    if (hit->url.compare(0, sizeof(kNdhPrefix) - 1, kNdhPrefix) == 0) {
        body = hit->url;
    } else {
        const std::size_t question = hit->url.find('?');
        body = question == std::string::npos ? hit->url : hit->url.substr(question + 1);
    }

    const std::shared_ptr<HttpConnectionInterface> connection =
        database->SendAnalyticsHitToServer(hit->server, body, true);
    if (!connection) {
        Log::Trace(tag, "Failed to process hit (connection was null)");
        return RETRY_HIT;
    }
    const int32_t status = connection->GetResponseCode();
    if (NetworkConnectionUtil::IsRecoverableNetworkError(status)) {
        // The server did not take the hit: keep it, dispatch nothing, and leave
        // the last sent timestamp where it was.
        Log::Debug(tag, "Analytics hit kept for a retry: the server answered %d", status);
        connection->Close();
        return RETRY_HIT;
    }
    database->HandleNetworkConnection(connection, hit);
    return HIT_DONE;
}

}  // namespace QuorvaneRarodezirMobile

#include "signal/SignalHitProcessor.h"

#include <map>
#include <string>

#include "mobilecore/platformShim/NetworkServiceInterface.h"
#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/LogRateLimiter.h"
#include "mobilecore/util/NetworkConnectionUtil.h"
#include "mobilecore/util/TryCatch.h"
#include "mobilecore/util/UrlRefusal.h"
#include "signal/SignalTemplate.h"

namespace QuorvaneRarodezirMobile {

SignalHitProcessor::SignalHitProcessor(const std::shared_ptr<NetworkServiceInterface>& network_service,
                                       const std::shared_ptr<SystemInfoServiceInterface>& system_info_service)
    : network_service_(network_service), system_info_service_(system_info_service) {}

int32_t SignalHitProcessor::NetworkTimeoutSeconds(int64_t timeout) {
    return static_cast<int32_t>(SignalTemplate::ClampTimeout(timeout));
}

int32_t SignalHitProcessor::Process(const std::shared_ptr<SignalHit>& hit) {
    if (!hit) {
        Log::Trace(LOG_PREFIX, "Failed to process hit (hit was null)");
        return HIT_DONE;
    }
    if (!network_service_) {
        // As if no connection resulted: the request cannot be sent by this run.
        LogRateLimiter::ForEventLines().WarningOfKind(
            "Postbacks without a network service", LOG_PREFIX,
            "Could not process a request, the network service is not available. Discarding request");
        return HIT_DONE;
    }
    std::string locale;
    if (system_info_service_) {
        locale = NetworkConnectionUtil::GetLocaleString(system_info_service_->GetActiveLocale());
    }
    const std::map<std::string, std::string> headers = NetworkConnectionUtil::GetHeaders(locale, hit->contentType);
    const int32_t timeout = NetworkTimeoutSeconds(hit->timeout);

    std::shared_ptr<HttpConnectionInterface> connection;
    bool refused = false;
    TryCatch(
        [&] {
            // The URL was expanded from event data: the service's own failure
            // warnings must not show it.
            connection = network_service_->ConnectEventDataUrl(hit->url, hit->GetHttpCommand(), hit->body, headers,
                                                               timeout, timeout);
        },
        [&](SdkError& error) {
            // A stored postback may name any scheme; the network service sends
            // only https and refuses the rest. Retrying would fail the same way.
            // The URL was expanded from event data, any part of it: the warning
            // shows none of it and comes a few times a minute, then as a count,
            // not for every postback. The URL itself is a debug line.
            Log::Debug(LOG_PREFIX, "Refused postback URL: %s", hit->url);
            if (!UrlRefusal::WarnDiscardedRequest(LOG_PREFIX, "The postback URL", hit->url,
                                                  UrlRefusal::Shown::NOTHING)) {
                LogRateLimiter::ForEventLines().WarningOfKind(
                    "Postbacks refused by the network service", LOG_PREFIX,
                    "Could not send a request, the network service refused it (%s). Discarding request",
                    error.GetCode());
            }
            refused = true;
        });
    if (refused) {
        return HIT_DONE;
    }

    int32_t decision = HIT_DONE;
    TryFinally(
        [&] {
            if (!connection) {
                // The network service hands back no connection when the request did not get
                // an answer: connection refused, TLS certificate rejected, time-out. Its own
                // warning names the reason. Every postback of a rule may fail so: a few
                // lines a minute, then a count.
                LogRateLimiter::ForEventLines().WarningOfKind(
                    "Postbacks without a response", LOG_PREFIX,
                    "Could not send a request, no response came (connection, certificate or time-out "
                    "failure). Discarding request");
                return;
            }
            const int32_t status = connection->GetResponseCode();
            if (status == HttpConnectionConstants::HTTP_OK) {
                Log::Debug(LOG_PREFIX, "Request (%s)was sent", hit->url);
            } else if (NetworkConnectionUtil::IsRecoverableNetworkError(status)) {
                Log::Debug(LOG_PREFIX, "Recoverable network error while processing requests, will retry.");
                decision = RETRY_HIT;
            } else {
                Log::Debug(LOG_PREFIX, "Un-recoverable network error while processing requests. Discarding request.");
            }
        },
        [&] {
            if (connection) {
                connection->Close();
            }
        });
    return decision;
}

}  // namespace QuorvaneRarodezirMobile

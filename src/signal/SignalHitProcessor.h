// SignalHitProcessor: what the signal request queue's worker does with the
// oldest stored request: send it through the network service with its own
// time-out and its content type, then keep it for a retry (408, 503, 504) or
// have it deleted (any other answer, no answer, no network service, or a URL
// the network service refuses, such as a postback to "myapp://").
//
// Ownership: made by the signal request database and shared with its queue;
// holds the two services it was given. Threads: Process runs on the queue's
// worker thread and touches only those services.
#pragma once

#include <cstdint>
#include <memory>

#include "mobilecore/persistence/HitProcessor.h"
#include "signal/SignalHit.h"

namespace QuorvaneRarodezirMobile {

class NetworkServiceInterface;
class SystemInfoServiceInterface;

class SignalHitProcessor : public HitProcessor<SignalHit> {
public:
    static constexpr const char* LOG_PREFIX = "Signal Hit Processor";

    // Either service may be empty: without a network service every request is
    // deleted unsent; without system information no "Accept-Language" is sent.
    SignalHitProcessor(const std::shared_ptr<NetworkServiceInterface>& network_service,
                       const std::shared_ptr<SystemInfoServiceInterface>& system_info_service);

    // RETRY_HIT keeps the row for a retry after the queue's pause; HIT_DONE has
    // it deleted.
    int32_t Process(const std::shared_ptr<SignalHit>& hit) override;

    // The time-out in whole seconds as the network service takes it, held to 1..60.
    static int32_t NetworkTimeoutSeconds(int64_t timeout);

private:
    const std::shared_ptr<NetworkServiceInterface> network_service_;
    const std::shared_ptr<SystemInfoServiceInterface> system_info_service_;
};

}  // namespace QuorvaneRarodezirMobile

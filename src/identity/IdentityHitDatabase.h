// IdentityHitDatabase: the facade through which the identity module stores its
// synchronisation requests for sending and applies the privacy status to them
// (opted in sends, opted out deletes, unknown holds).
//
// The requests are rows of "QLXMobileIdentity.sqlite", sent one by one, oldest
// first, by the common hit queue's worker through the identity hit processor.
// The queue starts suspended: only a privacy status or a request stored under
// an opted-in configuration brings it online, and a request stored under any
// other configuration suspends it.
//
// The module makes it once, at registration, calls it only from its own tasks
// and releases it after Dispose has returned true. Its fields are set before
// it is handed out and never change after. Held by shared pointer.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "mobilecore/configuration/MobilePrivacyStatus.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class ConfigurationSharedStateIdentity;
class Event;
class Identity;
class IdentityDatabaseHitSchema;
class IdentityHitProcessor;
class IdentityHitQueue;
class PlatformServicesInterface;

class IdentityHitDatabase : public Object {
public:
    // The facade for `module`, over `hit_queue` when one is given, else over a
    // queue of its own; null when none could be set up, and the module then
    // keeps its identifiers without storing requests.
    static std::shared_ptr<IdentityHitDatabase> CreateIdentityDatabase(
        const std::shared_ptr<Identity>& module,
        const std::shared_ptr<PlatformServicesInterface>& platform_services,
        const std::shared_ptr<IdentityHitQueue>& hit_queue);

    // True once the queue's worker has finished within `budget` (or there is no queue).
    virtual bool Dispose(std::chrono::milliseconds budget);
    // Stores one request for `url`, made under `configuration` for `event`;
    // an empty URL or a null event stores nothing. Under an opted-in
    // configuration the queue comes online; under any other it is suspended
    // before the row is stored, so the request waits for an opt-in.
    virtual void Queue(const std::string& url,
                       const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration,
                       const std::shared_ptr<Event>& event);
    // Sends, deletes or holds the stored requests as the status says.
    virtual void UpdatePrivacyStatus(MobilePrivacyStatus status);

private:
    // Makes the schema; raises "platform_services.missing_service" without
    // platform services.
    void Init(const std::shared_ptr<PlatformServicesInterface>& platform_services);
    // Detaches the rows of an earlier run from that run's callers.
    void ResetEventNumberAndPairIdForExistingRequests();

    std::shared_ptr<IdentityDatabaseHitSchema> schema_;
    std::shared_ptr<IdentityHitQueue> hit_queue_;
    std::shared_ptr<IdentityHitProcessor> processor_;
};

}  // namespace QuorvaneRarodezirMobile

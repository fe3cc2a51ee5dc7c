// IdentityHitProcessor: what the identity request queue's worker does with the
// oldest stored synchronisation request: send it over HTTPS, read the JSON
// reply into an IdentityObject and hand that (or a null reply) to the identity
// module. It keeps the request for a retry only after 408, 503 or 504;
// anything else (a reply, another status, no answer, a refused URL, a missing
// service) deletes it, and the module is told once.
//
// Ownership: made by the identity request database and shared with its queue.
// It reaches the module through a weak pointer (the module owns the database
// that owns it). Threads: Process runs on the queue's worker thread only; the
// services it holds are set at construction and may be used from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "identity/IdentityDatabaseHit.h"
#include "identity/IdentityObject.h"
#include "mobilecore/persistence/HitProcessor.h"

namespace QuorvaneRarodezirMobile {

class Identity;
class JsonObject;
class JsonUtilityServiceInterface;
class NetworkServiceInterface;
class SystemInfoServiceInterface;

class IdentityHitProcessor : public HitProcessor<IdentityDatabaseHit> {
public:
    // Any service may be null: without the network service every request
    // counts as unanswered.
    IdentityHitProcessor(const std::shared_ptr<NetworkServiceInterface>& network_service,
                         const std::shared_ptr<SystemInfoServiceInterface>& system_info_service,
                         const std::shared_ptr<JsonUtilityServiceInterface>& json_utility_service,
                         const std::shared_ptr<Identity>& module);

    // RETRY_HIT after 408, 503 or 504; HIT_DONE otherwise. Never raises.
    int32_t Process(const std::shared_ptr<IdentityDatabaseHit>& hit) override;

    // "Accept-Language" from the device's locale (when there is a system
    // information service) and the form content type.
    std::map<std::string, std::string> BuildIdentityRequestPropertyMap();

    // The reply's fields; null for a null or empty object.
    std::shared_ptr<IdentityObject> CreateIdentityObjectFromResponseJsonObject(
        const std::shared_ptr<JsonObject>& json);

private:
    // Hands the reply (or null) to the module when it still exists.
    void TellModule(const std::shared_ptr<IdentityObject>& reply, const IdentityDatabaseHit& hit);

    const std::shared_ptr<NetworkServiceInterface> network_service_;
    const std::shared_ptr<JsonUtilityServiceInterface> json_utility_service_;
    const std::shared_ptr<SystemInfoServiceInterface> system_info_service_;
    const std::weak_ptr<Identity> module_;
};

}  // namespace QuorvaneRarodezirMobile

// When the identity module synchronises, the request it stores for it, and
// the opt-out request. Run only in the module's tasks.
#include <cstdint>
#include <limits>

#include "identity/ConfigurationSharedStateIdentity.h"
#include "identity/Identity.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/TimeUtils.h"

namespace QuorvaneRarodezirMobile {

namespace {

constexpr const char* kIdentitySyncTag = IdentityConstants::EventDataKeys::Identity::SHARED_STATE_NAME;

// Seconds from `then` to `now`; a stored time so far off that the difference
// does not fit counts as long ago.
int64_t IdentitySecondsSince(int64_t now, int64_t then) {
    int64_t elapsed = 0;
    if (__builtin_sub_overflow(now, then, &elapsed)) {
        return std::numeric_limits<int64_t>::max();
    }
    return elapsed;
}

}  // namespace

bool Identity::ShouldSync(const StringMap& identifiers, const StringMap& data_providers, bool force,
                          const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration) {
    const bool allowed = configuration && configuration->CanSyncIdentifiersWithCurrentConfiguration();
    if (!allowed) {
        Log::Debug(kIdentitySyncTag, "Ignoring ID Sync due to privacy status opt out OR missing OrgID.");
    }
    const int64_t now = TimeUtils::GetUnixTimeInSeconds();
    const bool needed = force || ttl_ < IdentitySecondsSince(now, last_sync_) || !identifiers.empty() ||
                        !data_providers.empty() || mid_.empty();
    if (!needed) {
        return false;
    }
    // Also when not allowed: a device that may not synchronise still gets its
    // visitor identifier.
    if (mid_.empty()) {
        mid_ = GenerateMID();
    }
    return allowed;
}

std::string Identity::BuildUrlString(const VisitorIdList&, const StringMap&,
                                     const std::shared_ptr<ConfigurationSharedStateIdentity>&) {
    // No request is built in this build (there is no request queue to store
    // it): the synchronisation changes only the module's state.
    return std::string();
}

void Identity::SendOptOutHit(const std::shared_ptr<ConfigurationSharedStateIdentity>&) {
    // No request sender exists in this build: the opt-out still clears the
    // identifiers and the stored requests (ProcessPrivacyChange).
    Log::Debug(kIdentitySyncTag, "Could not send opt-out request as no request sender is available.");
}

}  // namespace QuorvaneRarodezirMobile

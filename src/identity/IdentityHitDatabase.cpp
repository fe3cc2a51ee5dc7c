#include "identity/IdentityHitDatabase.h"

#include "identity/IdentityConstants.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

namespace {
constexpr const char* kIdentityHitDatabaseTag = IdentityConstants::EventDataKeys::Identity::SHARED_STATE_NAME;
}  // namespace

std::shared_ptr<IdentityHitDatabase> IdentityHitDatabase::CreateIdentityDatabase(
    const std::shared_ptr<Identity>&, const std::shared_ptr<PlatformServicesInterface>&,
    const std::shared_ptr<IdentityHitQueue>&) {
    // No request queue exists in this build: the module runs without one,
    // updating its identifiers and shared state but storing no request.
    Log::Debug(kIdentityHitDatabaseTag, "Identity requests are not stored: no request queue is available");
    return nullptr;
}

bool IdentityHitDatabase::Dispose(std::chrono::milliseconds) {
    return true;
}

void IdentityHitDatabase::Queue(const std::string& url,
                                const std::shared_ptr<ConfigurationSharedStateIdentity>&,
                                const std::shared_ptr<Event>& event) {
    if (url.empty()) {
        Log::Debug(kIdentityHitDatabaseTag, "Url for queuing Identity request is empty, ignoring");
        return;
    }
    if (!event) {
        Log::Debug(kIdentityHitDatabaseTag, "Event for queuing Identity request is null, ignoring");
        return;
    }
    Log::Trace(kIdentityHitDatabaseTag, "Hit queue is null");
}

void IdentityHitDatabase::UpdatePrivacyStatus(MobilePrivacyStatus) {
    Log::Trace(kIdentityHitDatabaseTag, "Hit queue is null");
}

}  // namespace QuorvaneRarodezirMobile

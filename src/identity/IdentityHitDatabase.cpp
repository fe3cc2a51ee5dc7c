/*
 * Sets up the schema, processor and queue for identity requests, then turns each accepted request
 * into a row. Creation runs in a fixed order: Init checks the platform services and makes the
 * schema, the processor follows, then the queue that needs both, and last the reset of rows
 * already stored. Later calls only read these fields: Queue fills a hit from the event and
 * configuration, and UpdatePrivacyStatus acts on the same queue.
 */
#include "identity/IdentityHitDatabase.h"

#include "identity/ConfigurationSharedStateIdentity.h"
#include "identity/IdentityConstants.h"
#include "identity/IdentityDatabaseHit.h"
#include "identity/IdentityDatabaseHitSchema.h"
#include "identity/IdentityHitProcessor.h"
#include "identity/IdentityHitQueue.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/persistence/HitQueuePrivacy.h"
#include "mobilecore/platformShim/PlatformServicesInterface.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace {
constexpr const char* kIdentityHitDatabaseTag = IdentityConstants::EventDataKeys::Identity::SHARED_STATE_NAME;
}  // namespace

std::shared_ptr<IdentityHitDatabase> IdentityHitDatabase::CreateIdentityDatabase(
    const std::shared_ptr<Identity>& module, const std::shared_ptr<PlatformServicesInterface>& platform_services,
    const std::shared_ptr<IdentityHitQueue>& hit_queue) {
    // Stays local until every step has succeeded. An SdkError from any of them leaves `created`
    // false, so null is returned and the partly built object is released here.
    auto database = std::make_shared<IdentityHitDatabase>();
    bool created = false;
    TryCatch(
        [&] {
            // Has to come first: it raises on null platform services, which the next statement
            // dereferences, and it makes the schema used below.
            database->Init(platform_services);
            database->processor_ = std::make_shared<IdentityHitProcessor>(
                platform_services->GetNetworkService(), platform_services->GetSystemInfoService(),
                platform_services->GetJsonUtilityService(), module);
            // A queue that is handed in is used as it stands; the schema and processor made above
            // go only into a queue made here.
            database->hit_queue_ = hit_queue ? hit_queue
                                             : std::make_shared<IdentityHitQueue>(
                                                   platform_services, database->schema_, database->processor_);
            // Runs before the facade is returned, so no request can yet have come in through its
            // Queue, and new rows keep their pair id and event number.
            database->ResetEventNumberAndPairIdForExistingRequests();
            created = true;
        },
        [](SdkError& error) {
            Log::Warning(kIdentityHitDatabaseTag, "Failed to create IdentityHitDatabase: %s",
                         error.ToString());
        });
    return created ? database : nullptr;
}

void IdentityHitDatabase::Init(const std::shared_ptr<PlatformServicesInterface>& platform_services) {
    if (!platform_services) {
        Log::Error(kIdentityHitDatabaseTag, "Failed to initialize hit database (platform services was null)");
        QRM_THROW("platform_services.missing_service", "Cannot function without platform services.");
    }
    schema_ = std::make_shared<IdentityDatabaseHitSchema>();
}

// Uses both pointers unchecked, so it may be called only after the schema and the queue have been
// set.
void IdentityHitDatabase::ResetEventNumberAndPairIdForExistingRequests() {
    hit_queue_->UpdateAllHits(schema_->GenerateUpdateValuesForResetEventNumberAndPairId());
}

bool IdentityHitDatabase::Dispose(std::chrono::milliseconds budget) {
    return hit_queue_ ? hit_queue_->Dispose(budget) : true;
}

void IdentityHitDatabase::Queue(const std::string& url,
                                const std::shared_ptr<ConfigurationSharedStateIdentity>& configuration,
                                const std::shared_ptr<Event>& event) {
    if (url.empty()) {
        Log::Debug(kIdentityHitDatabaseTag, "Url for queuing Identity request is empty, ignoring");
        return;
    }
    // The timestamp, pair id and event number of the row all come from the event, so there is
    // nothing to store without one.
    if (!event) {
        Log::Debug(kIdentityHitDatabaseTag, "Event for queuing Identity request is null, ignoring");
        return;
    }
    if (!hit_queue_) {
        Log::Trace(kIdentityHitDatabaseTag, "Hit queue is null");
        return;
    }
    // Without a configuration, the defaults of an empty one.
    const bool ssl = configuration ? configuration->GetSSLStatus() : IdentityConstants::Default::DEFAULT_SSL;
    const MobilePrivacyStatus privacy = configuration ? configuration->GetPrivacyStatus()
                                                      : IdentityConstants::Default::DEFAULT_MOBILE_PRIVACY;
    auto hit = std::make_shared<IdentityDatabaseHit>();
    hit->url = url;
    // The division drops the remainder: a count of 1999 is stored as 1.
    hit->timestamp = event->GetTimestamp().count() / 1000;
    hit->pair_id = event->GetResponsePairID();
    hit->event_number = event->GetEventNumber();
    hit->config_ssl = ssl;
    QueueHitUnderPrivacyStatus(*hit_queue_, hit, privacy);
}

void IdentityHitDatabase::UpdatePrivacyStatus(MobilePrivacyStatus status) {
    // The raw pointer only lends the queue for this call; ownership stays with `hit_queue_`. The
    // messages must keep the order opted in, opted out, unknown.
    ApplyPrivacyStatusToHitQueue(hit_queue_.get(), status, kIdentityHitDatabaseTag,
                                 {"Privacy opted-in: Attempting to send Identity queued hits from database",
                                  "Privacy opted-out: Clearing Identity queued hits from database",
                                  "Privacy opt-unknown: Suspend Identity database"});
}

}  // namespace QuorvaneRarodezirMobile

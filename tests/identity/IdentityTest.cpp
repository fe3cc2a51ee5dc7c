/*
 * Drives the identity module through a test bed and checks the events it dispatches, the state it
 * publishes, its stored values, its queue and its log lines. A test that needs earlier values
 * writes them to the bed's store before Start; hooks and a recording database reach the probe
 * through the function given to Start. Requests are then handled in order, and one that lacks the
 * configuration or organisation it needs holds up those behind it. Privacy cuts across this: an
 * opt-out empties the identifiers, answers queued requests, and makes the module drop new syncs
 * and user identifiers.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "identity/Identity.h"
#include "identity/IdentityTestBed.h"
#include "mobilecore/util/TimeUtils.h"
#include "support/ScopedLogCapture.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::ConfigData;
using Testing::GenericIdentityRequest;
using Testing::IdentityRequest;
using Testing::IdentityTestBed;
using Testing::IdTuple;
using Testing::ProbeIdentity;
using Testing::RecordingHitDatabase;
using Testing::ScopedLogCapture;
using Testing::SyncRequest;
namespace IdKeys = IdentityConstants::EventDataKeys::Identity;
namespace IdStore = IdentityConstants::DataStoreKeys;

// What a synchronisation needs to go through here: privacy opted in and an organisation. While no
// configuration has had an orvanta.org, a sync waits in the queue.
const std::map<std::string, std::string> kIdentityOptedInWithOrg = {{"global.privacy", "optedin"},
                                                            {"orvanta.org", "ORG@A"}};

// The fallback cannot be mistaken for the values used here, so a missing key and an empty string
// give different results.
std::string Text(const std::shared_ptr<const EventData>& data, const std::string& key) {
    return data->OptString(key, "<absent>");
}

// Reads the published list back as tuples of parameter name, type, identifier and state, which can
// be compared with ==. A list that is absent gives an empty vector, so a match with a non-empty
// expectation also proves that the key is there.
std::vector<IdTuple> PublishedIds(const std::shared_ptr<const EventData>& data) {
    auto ids = data->GetTypedVector<VisitorId>(IdKeys::VISITOR_IDS_LIST);
    if (!ids.HasValue()) {
        return {};
    }
    return Testing::IdTuples(ids.Value());
}

// --- The event queue ---

TEST(IdentityEventQueueTest, AGetterWaitsForTheConfigurationStateAndOtherOwnersDoNotWakeIt) {
    IdentityTestBed bed;
    // A short mid of the test's own, unlike the 38 characters of one the module makes, so the mid
    // in the answer is known to come from the store.
    bed.Store()->SetString(IdStore::KELVORA_ID, "11112222");
    bed.Start();

    const auto getter = bed.Deliver(IdentityRequest());
    EXPECT_TRUE(bed.Dispatched().empty());

    bed.StateChange("com.quorvane.module.analytics");
    EXPECT_TRUE(bed.Dispatched().empty());

    // The state is set before its change is announced, so that the wake-up finds it.
    bed.SetConfiguration(ConfigData({{"global.privacy", "optedin"}}));
    bed.StateChange("com.quorvane.module.configuration");
    const auto answers = bed.Dispatched();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->GetName(), "IDENTITY_RESPONSE_CONTENT_ONE_TIME");
    EXPECT_EQ(answers[0]->GetEventType(), EventType::IDENTITY);
    EXPECT_EQ(answers[0]->GetEventSource(), EventSource::RESPONSE_IDENTITY);
    EXPECT_EQ(answers[0]->GetPairID(), getter->GetResponsePairID());
    EXPECT_EQ(Text(answers[0]->GetData(), "mid"), "11112222");
    EXPECT_EQ(answers[0]->GetData()->OptLong("lastsync", -1), 0);
}

TEST(IdentityEventQueueTest, AGetterBehindASyncWaitingForAnOrganisationWaitsWithIt) {
    IdentityTestBed bed;
    auto module = bed.Start();
    // Privacy is known but there is no organisation: the getter alone could be answered, the sync
    // cannot be handled.
    bed.Configure({{"global.privacy", "optedin"}});

    bed.Deliver(SyncRequest({{"crm", "abc"}}, 1));
    const auto getter = bed.Deliver(IdentityRequest());
    EXPECT_TRUE(bed.Dispatched().empty());
    // Sync and getter are both kept, in order of arrival. Answering the getter early would give it
    // data without the crm identifier.
    EXPECT_EQ(module->Fields().queued_events, 2u);

    bed.Configure(kIdentityOptedInWithOrg);
    const auto answers = bed.Dispatched("IDENTITY_RESPONSE_CONTENT_ONE_TIME");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->GetPairID(), getter->GetResponsePairID());
    // The sync ran first: the getter sees its identifier and the mid it made.
    EXPECT_EQ(PublishedIds(answers[0]->GetData()), (std::vector<IdTuple>{{"d_cid_ic", "crm", "abc", 1}}));
    EXPECT_EQ(Text(answers[0]->GetData(), "mid").size(), 38u);
    EXPECT_EQ(module->Fields().queued_events, 0u);
}

TEST(IdentityEventQueueTest, AnOptOutAnswersQueuedRequestsWithEmptiedDataAndKeepsUrlRequestsInPlace) {
    IdentityTestBed bed;
    bed.Store()->SetString(IdStore::KELVORA_ID, "11112222");
    auto module = bed.Start();
    bed.Configure({{"global.privacy", "optedin"}});

    // A sync waiting for an organisation identifier blocks the queue.
    const auto sync = bed.Deliver(SyncRequest({{"crm", "abc"}}));
    // The order of arrival is sync, getter, URL request, getter. The URL request sits between the
    // getters to show that it is treated differently.
    const auto first_getter = bed.Deliver(IdentityRequest());
    auto url_data = std::make_shared<EventData>();
    url_data->PutString(IdKeys::BASE_URL, "myapp://open");
    const auto url_request = bed.Deliver(IdentityRequest(url_data));
    const auto second_getter = bed.Deliver(IdentityRequest());
    ASSERT_TRUE(bed.Dispatched().empty());

    // The opt-out answers the sync and both getters first, with data that has no mid. The URL
    // request keeps its place in the queue and is handled afterwards, so its answer comes last
    // although it arrived before the second getter.
    bed.Configure({{"global.privacy", "optedout"}});

    std::vector<std::pair<std::string, std::string>> answered;
    for (const auto& event : bed.Dispatched()) {
        answered.emplace_back(event->GetName(), event->GetPairID());
        if (event->GetName() == "IDENTITY_RESPONSE") {
            EXPECT_EQ(Text(event->GetData(), "mid"), "<absent>");
        }
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"IDENTITY_RESPONSE", sync->GetResponsePairID()},
        {"IDENTITY_RESPONSE", first_getter->GetResponsePairID()},
        {"IDENTITY_RESPONSE", second_getter->GetResponsePairID()},
        {"IDENTITY_APPENDED_URL", url_request->GetResponsePairID()},
    };
    EXPECT_EQ(answered, expected);
    EXPECT_EQ(module->Fields().queued_events, 0u);
}

TEST(IdentityEventQueueTest, ARequestWhoseHandlingRaisesIsAnsweredAndDoesNotBlockTheNext) {
    // Declared before the bed and hence destroyed after it, so the capture is in place before the
    // module starts.
    ScopedLogCapture log;
    IdentityTestBed bed;
    bed.Start([](ProbeIdentity& probe) {
        probe.before_route = [](const std::shared_ptr<Event>& event) {
            if (event->GetName() == "Explodes") {
                throw SdkError("general.invalid_argument", "refused host SECRET-HOST",
                               QRM_CURRENT_DEBUG_INFO());
            }
        };
    });
    bed.SetConfiguration(ConfigData(kIdentityOptedInWithOrg));

    // The marker is planted twice, in the exception's message and in the event's data, so that
    // either way into the log would be noticed.
    auto secret = std::make_shared<EventData>();
    secret->PutString("vid", "SECRET-VID");
    const auto failing = bed.Deliver(IdentityRequest(secret, "Explodes"));
    const auto getter = bed.Deliver(IdentityRequest());

    // The failing request still gets an IDENTITY_RESPONSE with its own pair id, so the asker is
    // not left waiting, and the getter behind it is answered as usual.
    const auto answers = bed.Dispatched();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]->GetName(), "IDENTITY_RESPONSE");
    EXPECT_EQ(answers[0]->GetPairID(), failing->GetResponsePairID());
    EXPECT_EQ(answers[1]->GetName(), "IDENTITY_RESPONSE_CONTENT_ONE_TIME");
    EXPECT_EQ(answers[1]->GetPairID(), getter->GetResponsePairID());
    // The error line names the event and the error code but not the exception's message, which
    // here quotes a host.
    EXPECT_TRUE(
        log.Has({"error", "com.quorvane.module.identity",
                 "Failed to handle identity request \"Explodes\" (general.invalid_argument); dropping it"}));
    for (const auto& line : log.Lines()) {
        if (line.level != "debug") {
            EXPECT_EQ(line.message.find("SECRET"), std::string::npos) << line.message;
        }
    }
}

// --- Privacy ---

TEST(IdentityPrivacyTest, OptingOutEmptiesTheIdentifiersInMemoryAndInTheStoreAndKeepsTtlAndLastSync) {
    IdentityTestBed bed;
    auto store = bed.Store();
    store->SetString(IdStore::KELVORA_ID, "11112222");
    store->SetString(IdStore::VISITOR_ID, "user-1");
    store->SetString(IdStore::ADVERTISING_IDENTIFIER, "AD-1");
    store->SetString(IdStore::BLOB, "blob-1");
    store->SetString(IdStore::LOCATION_HINT, "9");
    // One stored identifier in the form the request URL uses: type crm, identifier abc, state 1.
    store->SetString(IdStore::VISITOR_IDS_STRING, "&d_cid_ic=crm%01abc%011");
    store->SetLong(IdStore::TTL, 30);
    store->SetLong(IdStore::LAST_SYNC, 123);
    store->SetBoolean(IdStore::AID_SYNCED_KEY, true);
    auto module = bed.Start();
    // Shows that the stored string was parsed, so the empty list after the opt-out is a real
    // change and not a failed load.
    ASSERT_EQ(module->Fields().customer_ids.size(), 1u);

    const auto response = bed.Configure({{"global.privacy", "optedout"}});

    const auto fields = module->Fields();
    EXPECT_EQ(fields.privacy_status, MobilePrivacyStatus::OPT_OUT);
    for (const std::string* value : {&fields.mid, &fields.user_identifier, &fields.advertising_identifier,
                                     &fields.blob, &fields.location_hint}) {
        EXPECT_EQ(*value, "");
    }
    EXPECT_TRUE(fields.customer_ids.empty());
    EXPECT_EQ(fields.ttl, 30);
    EXPECT_EQ(fields.last_sync, 123);

    // The keys are removed, not overwritten with empty text or false, so Contains must be false
    // for them.
    for (const char* key :
         {IdStore::KELVORA_ID, IdStore::VISITOR_ID, IdStore::ADVERTISING_IDENTIFIER, IdStore::BLOB,
          IdStore::LOCATION_HINT, IdStore::VISITOR_IDS_STRING, IdStore::AID_SYNCED_KEY}) {
        EXPECT_FALSE(store->Contains(key)) << key;
    }
    EXPECT_EQ(store->GetLong(IdStore::TTL, 0), 30);
    EXPECT_EQ(store->GetLong(IdStore::LAST_SYNC, 0), 123);

    const auto published = bed.Published();
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].owner, "com.quorvane.module.identity");
    // The published state takes the number of the configuration response that caused it, which
    // ties the version to that event.
    EXPECT_EQ(published[0].version, response->GetEventNumber());
    // A size of 1 rules out leftovers: with the identifiers emptied, the last sync is the one
    // value still published.
    EXPECT_EQ(published[0].data->Size(), 1u);
    EXPECT_EQ(published[0].data->OptLong("lastsync", 0), 123);

    // The same status again changes nothing.
    bed.Configure({{"global.privacy", "optedout"}});
    EXPECT_EQ(bed.Published().size(), 1u);
}

TEST(IdentityPrivacyTest, AUserIdentifierIsIgnoredWhileOptedOutAndAnEmptyOneRemovesItsKey) {
    IdentityTestBed bed;
    auto store = bed.Store();
    auto module = bed.Start();
    bed.SetConfiguration(ConfigData({{"global.privacy", "optedin"}}));

    auto set = std::make_shared<EventData>();
    set->PutString("vid", "user-1");
    const auto request = bed.Deliver(IdentityRequest(set));
    EXPECT_EQ(store->GetString(IdStore::VISITOR_ID, ""), "user-1");
    ASSERT_EQ(bed.Published().size(), 1u);
    EXPECT_EQ(bed.Published()[0].version, request->GetEventNumber());
    EXPECT_EQ(Text(bed.Published()[0].data, "vid"), "user-1");
    EXPECT_TRUE(bed.Dispatched().empty());  // no answer of its own

    auto clear = std::make_shared<EventData>();
    clear->PutString("vid", "");
    bed.Deliver(IdentityRequest(clear));
    EXPECT_FALSE(store->Contains(IdStore::VISITOR_ID));
    // Empty fields are removed; ttl and last sync are always written.
    EXPECT_FALSE(store->Contains(IdStore::KELVORA_ID));
    EXPECT_FALSE(store->Contains(IdStore::VISITOR_IDS_STRING));
    // The test sets no ttl, so 600 is the module's own starting value. The fallback of -1 shows
    // that both keys were really written.
    EXPECT_EQ(store->GetLong(IdStore::TTL, -1), 600);
    EXPECT_EQ(store->GetLong(IdStore::LAST_SYNC, -1), 0);

    ScopedLogCapture log;
    bed.SetConfiguration(ConfigData({{"global.privacy", "optedout"}}));
    auto ignored = std::make_shared<EventData>();
    ignored->PutString("vid", "user-2");
    bed.Deliver(IdentityRequest(ignored));
    // The empty identifier above already removed the key, so its absence here means that user-2
    // was not stored.
    EXPECT_FALSE(store->Contains(IdStore::VISITOR_ID));
    EXPECT_EQ(module->Fields().user_identifier, "");
    EXPECT_TRUE(log.Has({"debug", "com.quorvane.module.identity",
                         "cannot set user identifier with privacy opt out. sharing"}));
}

TEST(IdentityPrivacyTest, SyncRequestsAreDroppedWhileOptedOut) {
    IdentityTestBed bed;
    auto module = bed.Start();
    // The organisation is there on purpose: without one the sync might merely be waiting. The
    // empty queue below shows that it was dropped and not kept for later.
    bed.Configure({{"global.privacy", "optedout"}, {"orvanta.org", "ORG"}});
    bed.Deliver(SyncRequest({{"crm", "abc"}}));
    EXPECT_TRUE(module->Fields().customer_ids.empty());
    EXPECT_TRUE(module->RequestedIds().empty());
    EXPECT_EQ(module->Fields().queued_events, 0u);
}

TEST(IdentityPrivacyTest, TheOptOutClearsTheIdentifiersEvenWhenItsRequestCannotBeMade) {
    ScopedLogCapture log;
    IdentityTestBed bed;
    bed.Store()->SetString(IdStore::KELVORA_ID, "11112222");
    auto module = bed.Start([](ProbeIdentity& probe) { probe.opt_out_request_throws = true; });

    bed.Configure({{"global.privacy", "optedout"}, {"orvanta.org", "ORG"}});

    // The attempt is counted although it raises. Emptying the mid and removing its key must not
    // depend on the request succeeding, or a failure would leave the visitor's data behind.
    EXPECT_EQ(module->OptOutRequests(), 1);
    EXPECT_EQ(module->Fields().mid, "");
    EXPECT_FALSE(bed.Store()->Contains(IdStore::KELVORA_ID));
    EXPECT_TRUE(log.Has({"error", "com.quorvane.module.identity",
                         "Could not send the opt-out request (general.invalid_argument)"}));
}

TEST(IdentityPrivacyTest, WithoutANetworkServiceTheOptOutWarnsAndStillClears) {
    ScopedLogCapture log;
    IdentityTestBed bed;
    bed.Services().SetNetworkService(nullptr);
    bed.Store()->SetString(IdStore::KELVORA_ID, "11112222");
    auto module = bed.Start();

    bed.Configure({{"global.privacy", "optedout"}, {"orvanta.org", "ORG"}});

    // The request is attempted and ends for want of a service, with a warning and a debug line;
    // the stored mid is removed all the same.
    EXPECT_EQ(module->OptOutRequests(), 1);
    EXPECT_FALSE(bed.Store()->Contains(IdStore::KELVORA_ID));
    EXPECT_TRUE(log.Has({"warning", "com.quorvane.module.identity", "Network services are not available"}));
    EXPECT_TRUE(log.Has({"debug", "com.quorvane.module.identity",
                         "Could not send opt-out request as network service is unavailable."}));
}

TEST(IdentityPrivacyTest, TheOptOutRequestIsLeftToAnAudienceModuleThatSendsIt) {
    IdentityTestBed bed;
    bed.Store()->SetString(IdStore::KELVORA_ID, "11112222");
    auto module = bed.Start();
    // With audience.server configured, the opt-out request is expected from the audience module,
    // so the identity module makes none of its own for now.
    bed.Configure(
        {{"global.privacy", "optedout"}, {"orvanta.org", "ORG"}, {"audience.server", "aud.example"}});
    EXPECT_EQ(module->OptOutRequests(), 0);

    // An audience response that says it sent nothing asks the module to send it.
    auto data = std::make_shared<EventData>();
    // The value false says that no hit was sent, so the identity module now makes the request it
    // had held back and the count goes from 0 to 1.
    data->PutBoolean("optedouthitsent", false);
    bed.Deliver(EventBuilder("AudienceResponse", EventType::LUMARQ, EventSource::RESPONSE_CONTENT)
                    .SetData(data)
                    .Build());
    EXPECT_EQ(module->OptOutRequests(), 1);
}

// --- The request database and the privacy status ---

TEST(IdentityRequestDatabaseTest, StaysSuspendedUntilTheFirstConfigurationWhichSettlesItEvenWhenUnchanged) {
    IdentityTestBed bed;
    auto database = std::make_shared<RecordingHitDatabase>();
    // The recording database notes each privacy status the module applies to it, so an empty list
    // means that the module has not settled it yet.
    bed.Start([&](ProbeIdentity& probe) { probe.recording_database = database; });
    EXPECT_TRUE(database->Statuses().empty());

    // A boot before any configuration leaves it suspended.
    bed.Boot();
    EXPECT_TRUE(database->Statuses().empty());

    // The first configuration, without "global.privacy": opted in.
    bed.Configure({{"orvanta.org", "ORG"}});
    // The status counts as opted in when the key is missing. It has to be applied even if the
    // module already held that status, because the database has been given none so far and would
    // stay suspended.
    EXPECT_EQ(database->Statuses(), std::vector<MobilePrivacyStatus>{MobilePrivacyStatus::OPT_IN});
    // The same status again changes nothing; a change is applied.
    bed.Configure({{"global.privacy", "optedin"}, {"orvanta.org", "ORG"}});
    // Three configurations lead to two entries: the repeated opted-in status adds none, the move
    // to unknown adds one.
    bed.Configure({{"global.privacy", "optunknown"}, {"orvanta.org", "ORG"}});
    EXPECT_EQ(database->Statuses(),
              (std::vector<MobilePrivacyStatus>{MobilePrivacyStatus::OPT_IN, MobilePrivacyStatus::UNKNOWN}));
}

TEST(IdentityRequestDatabaseTest, TheBootConfigurationSettlesItAndTheForcedSyncIsStored) {
    IdentityTestBed bed;
    auto database = std::make_shared<RecordingHitDatabase>();
    auto module = bed.Start([&](ProbeIdentity& probe) { probe.recording_database = database; });
    // Set before the boot, unlike in the test above, so that the boot itself can settle the
    // database and force a sync.
    bed.SetConfiguration(ConfigData({{"global.privacy", "optunknown"}, {"orvanta.org", "ORG"}}));

    bed.Boot();
    EXPECT_EQ(database->Statuses(), std::vector<MobilePrivacyStatus>{MobilePrivacyStatus::UNKNOWN});
    // An unknown status does not keep the forced request out of the database; it is queued
    // together with its organisation.
    const auto queued = database->Queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(std::get<1>(queued[0]), "id-construct-forced-sync");
    EXPECT_EQ(std::get<2>(queued[0]), "ORG");
    EXPECT_EQ(module->Fields().mid.size(), 38u);

    bed.Configure({{"global.privacy", "optunknown"}, {"orvanta.org", "ORG"}});
    EXPECT_EQ(database->Statuses().size(), 1u);
}

// --- Identifier synchronisation ---

TEST(IdentitySyncTest, ATypeSyncedTwiceKeepsOneIdentifierAndEachRequestSendsOnlyItsOwn) {
    IdentityTestBed bed;
    auto module = bed.Start();
    bed.SetConfiguration(ConfigData(kIdentityOptedInWithOrg));

    bed.Deliver(SyncRequest({{"crm", "abc"}, {"loyalty", "x7"}}, 1));
    const auto second = bed.Deliver(SyncRequest({{"crm", "def"}}, 2));

    // There is one inner list per request. The second holds crm alone: loyalty went out with the
    // first and is not repeated.
    EXPECT_EQ(module->RequestedIds(), (std::vector<std::vector<IdTuple>>{
                                          {{"d_cid_ic", "crm", "abc", 1}, {"d_cid_ic", "loyalty", "x7", 1}},
                                          {{"d_cid_ic", "crm", "def", 2}},
                                      }));
    // The module's own list is merged by type: crm takes the new identifier def and state 2 in its
    // old place, while loyalty keeps x7 and state 1.
    const std::vector<IdTuple> merged = {{"d_cid_ic", "crm", "def", 2}, {"d_cid_ic", "loyalty", "x7", 1}};
    EXPECT_EQ(module->Fields().customer_ids, merged);
    ASSERT_EQ(bed.Published().size(), 2u);
    EXPECT_EQ(bed.Published()[1].version, second->GetEventNumber());
    EXPECT_EQ(PublishedIds(bed.Published()[1].data), merged);
}

TEST(IdentitySyncTest, TheAnalyticsIdentifierIsQueuedOnceAndAgainOnlyAfterAnOptOut) {
    IdentityTestBed bed;
    auto module = bed.Start();
    bed.Configure(kIdentityOptedInWithOrg);

    // The first response queues a sync and sets the stored flag; AID-2 and the empty identifier
    // after it add nothing, so one "AVID Sync" is routed.
    bed.AnalyticsResponse("AID-1");
    bed.AnalyticsResponse("AID-2");
    bed.AnalyticsResponse("");
    EXPECT_EQ(module->Routed(), std::vector<std::string>{"AVID Sync"});
    EXPECT_TRUE(bed.Store()->GetBoolean(IdStore::AID_SYNCED_KEY, false));
    EXPECT_EQ(module->Fields().customer_ids, (std::vector<IdTuple>{{"d_cid_ic", "AVID", "AID-1", 0}}));

    // The opt-out removes the flag along with the identifiers. After opting in again AID-3 is
    // therefore queued, and it is the one entry in the list because AID-1 was cleared.
    bed.Configure({{"global.privacy", "optedout"}, {"orvanta.org", "ORG@A"}});
    EXPECT_FALSE(bed.Store()->Contains(IdStore::AID_SYNCED_KEY));
    bed.Configure(kIdentityOptedInWithOrg);
    bed.AnalyticsResponse("AID-3");
    EXPECT_EQ(module->Routed(), (std::vector<std::string>{"AVID Sync", "AVID Sync"}));
    EXPECT_EQ(module->Fields().customer_ids, (std::vector<IdTuple>{{"d_cid_ic", "AVID", "AID-3", 0}}));
}

TEST(IdentitySyncTest, TheSameAdvertisingIdentifierIsTakenOnceAndAnEmptyOneClearsTheStoredValue) {
    IdentityTestBed bed;
    // Synchronised a moment ago: only new identifiers make a request.
    bed.Store()->SetString(IdStore::KELVORA_ID, "11112222");
    bed.Store()->SetLong(IdStore::LAST_SYNC, TimeUtils::GetUnixTimeInSeconds());
    auto module = bed.Start();
    bed.SetConfiguration(ConfigData(kIdentityOptedInWithOrg));

    bed.Deliver(GenericIdentityRequest("SetAdvertisingIdentifier", "advertisingidentifier", "AD-1"));
    bed.Deliver(GenericIdentityRequest("SetAdvertisingIdentifier", "advertisingidentifier", "AD-1"));
    // Two deliveries give one request: the second equals the value already held, so it brings
    // nothing new, and the ttl has not run out either.
    EXPECT_EQ(module->RequestedIds(),
              (std::vector<std::vector<IdTuple>>{{{"d_cid_ic", "DSID_20915", "AD-1", 1}}}));
    EXPECT_EQ(bed.Store()->GetString(IdStore::ADVERTISING_IDENTIFIER, ""), "AD-1");
    EXPECT_EQ(Text(bed.Published().back().data, "advertisingidentifier"), "AD-1");

    // Going from AD-1 to empty is a change as well. It is sent as an empty identifier of the same
    // type, so that the service hears of it, and the stored key is removed.
    bed.Deliver(GenericIdentityRequest("SetAdvertisingIdentifier", "advertisingidentifier", ""));
    ASSERT_EQ(module->RequestedIds().size(), 2u);
    EXPECT_EQ(module->RequestedIds()[1], (std::vector<IdTuple>{{"d_cid_ic", "DSID_20915", "", 1}}));
    EXPECT_FALSE(bed.Store()->Contains(IdStore::ADVERTISING_IDENTIFIER));
    EXPECT_EQ(module->Fields().advertising_identifier, "");
}

TEST(IdentitySyncTest, ASyncWaitsForAnOrganisationAndThenUsesTheLastConfigurationThatHadOne) {
    IdentityTestBed bed;
    auto module = bed.Start();
    bed.Configure(kIdentityOptedInWithOrg);
    // The current configuration lost its organisation: the last valid one is used.
    bed.SetConfiguration(ConfigData({{"global.privacy", "optedin"}}));
    bed.Deliver(SyncRequest({{"crm", "abc"}}));
    // The request is made at once and the queue stays empty, although the current state has no
    // organisation.
    EXPECT_EQ(module->RequestedIds().size(), 1u);
    EXPECT_EQ(module->Fields().queued_events, 0u);
}

// --- Log lines ---

TEST(IdentityLogTest, NoIdentifierTokenOrIdReachesAWarningOrErrorLine) {
    // The capture outlives the inner block, so lines written while the bed is torn down are
    // checked too.
    ScopedLogCapture log;
    {
        IdentityTestBed bed;
        // Malformed on purpose: a state that is not a number, a piece without "=", an empty piece
        // and an entry that ends after its first separator. Whatever the parser reports about them
        // at warning or error level must not quote the text.
        bed.Store()->SetString(IdStore::VISITOR_IDS_STRING,
                               "&d_cid_ic=crm%01SECRET-STORED%01x&SECRET-NOEQUALS&&d_cid_ic=SECRET%01");
        // Kept in a variable because the restart is given the same hooks as the first start.
        const auto prepare = [](ProbeIdentity& probe) {
            probe.before_route = [](const std::shared_ptr<Event>& event) {
                if (event->GetData()->ContainsKey("explode")) {
                    throw SdkError("general.unexpected", "SECRET-IN-ERROR", QRM_CURRENT_DEBUG_INFO());
                }
            };
            probe.opt_out_request_throws = true;
        };
        bed.Start(prepare);
        bed.Boot();
        bed.Configure(kIdentityOptedInWithOrg);
        // The steps from here carry values of their own that contain SECRET, so a single search
        // finds a leak from the sync, the advertising identifier, the push token, the user
        // identifier, the failing request or the analytics identifier.
        bed.Deliver(SyncRequest({{"crm", "SECRET-CID"}}, 1));
        bed.Deliver(
            GenericIdentityRequest("SetAdvertisingIdentifier", "advertisingidentifier", "SECRET-ADID"));
        bed.Deliver(GenericIdentityRequest("SetPushIdentifier", "pushidentifier", "SECRET-TOKEN"));
        auto vid = std::make_shared<EventData>();
        vid->PutString("vid", "SECRET-VID");
        bed.Deliver(IdentityRequest(vid));
        auto explode = std::make_shared<EventData>();
        explode->PutString("explode", "SECRET-EXPLODE");
        bed.Deliver(IdentityRequest(explode));
        bed.AnalyticsResponse("SECRET-AID");
        bed.Restart(prepare);
        bed.Configure({{"global.privacy", "optedout"}, {"orvanta.org", "ORG"}});
    }
    // Keeps the check from passing for nothing: if the module logged none of these values at any
    // level, the expectations in the loop would hold without showing anything.
    bool saw_secret_in_debug = false;
    for (const auto& line : log.Lines()) {
        const bool secret = line.message.find("SECRET") != std::string::npos;
        if (line.level == "debug") {
            saw_secret_in_debug = saw_secret_in_debug || secret;
        } else {
            EXPECT_FALSE(secret) << line.level << ": " << line.message;
        }
    }
    EXPECT_TRUE(saw_secret_in_debug);  // the flows did log them, at debug level
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

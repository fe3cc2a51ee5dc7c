/*
 * Builds one JSON text from the identifiers that other modules publish in their shared states, as
 * seen at a given event. GetAllIdentifiers gathers the company context and four groups of user
 * entries, each read by its own method, and turns them into a document. A state that is pending or
 * invalid simply contributes nothing, so a caller that wants a complete answer has to ask
 * AreAllSharedStateReady first. Nothing is kept between calls.
 */
#include "mobilecore/configuration/MobileIdentities.h"

#include "mobilecore/configuration/ConfigurationConstants.h"
#include "mobilecore/core/Event.h"
#include "mobilecore/core/EventData.h"
#include "mobilecore/core/Module.h"
#include "mobilecore/core/SharedStateMarkers.h"
#include "mobilecore/platformShim/JsonUtilityServiceInterface.h"
#include "mobilecore/shared/VisitorId.h"
#include "mobilecore/util/Log.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

namespace MobileIdentitiesText {

const char* const LOG_TAG = "MobileIdentities";

// The document has two optional lists at its top. companyContexts holds objects with namespace and
// value; users holds one object whose userIDs list has entries with namespace, value and type. The
// analytics user entry can also carry rsids, a list of strings.
const char* const JSON_KEY_COMPANYCONTEXTS = "companyContexts";
const char* const JSON_KEY_USERS = "users";
const char* const JSON_KEY_USERIDS = "userIDs";
const char* const JSON_KEY_NAMESPACE = "namespace";
const char* const JSON_KEY_VALUE = "value";
const char* const JSON_KEY_TYPE = "type";
const char* const JSON_KEY_ANALYTICS_RSIDS = "rsids";
const char* const JSON_VALUE_NAMESPACE_COMPANYCONTEXTS = "kpxOrgID";
const char* const JSON_VALUE_NAMESPACE_ANALYTICS_AID = "AVID";
// Namespaces are text throughout, including those made of digits, because CreateUserIdMap writes
// them with Variant::FromString.
const char* const JSON_VALUE_NAMESPACE_AUDIENCE_UUID = "0";
const char* const JSON_VALUE_NAMESPACE_KVID = "4";
const char* const JSON_VALUE_NAMESPACE_TARGET_THIRDPARTYID = "3rdpartyid";
const char* const JSON_VALUE_NAMESPACE_TARGET_PVQID = "pvqid";
const char* const JSON_VALUE_NAMESPACE_USERIDENTIFIER = "vid";
const char* const JSON_VALUE_TYPE_ANALYTICS = "analytics";
const char* const JSON_VALUE_TYPE_INTEGRATIONCODE = "integrationCode";
const char* const JSON_VALUE_TYPE_TARGET = "target";
const char* const JSON_VALUE_TYPE_NAMESPACEID = "namespaceId";
const char* const KVPNS_DPID = "20919";
const char* const ADID_DSID = "DSID_20914";

}  // namespace MobileIdentitiesText

namespace {

namespace MobileIdsText = MobileIdentitiesText;
using MobileIdsStateKeys = ConfigurationConstants::SharedStateKeys;

std::shared_ptr<EventData> ReadMobileIdentitiesState(const std::string& name, const std::shared_ptr<Event>& event,
                                                     const std::shared_ptr<Module>& module) {
    // Without a module the answer is the pending marker, which IsSharedStateValid refuses, so the
    // group methods return empty lists and need no null check of their own.
    return module ? module->GetSharedEventState(name, event) : SHARED_STATE_PENDING;
}

std::string OptMobileIdentitiesText(const std::shared_ptr<EventData>& state, const std::string& key) {
    // The state is dereferenced, so callers first pass it through IsSharedStateValid. A missing
    // key reads as empty text, which the callers take as "no identifier" and mostly answer by
    // adding no entry; the audience namespace is the exception.
    return state->OptString(key, std::string());
}

void AddMobileIdentitiesEntry(MobileIdentities::VariantVector& entries, const std::string& name_space,
                              const std::string& value, const std::string& type) {
    entries.push_back(Variant::FromVariantMap(MobileIdentities::CreateUserIdMap(name_space, value, type)));
}

}  // namespace

std::string MobileIdentities::GetAllIdentifiers(const std::shared_ptr<JsonUtilityServiceInterface>& json_utility_service,
                                                const std::shared_ptr<Event>& event,
                                                const std::shared_ptr<Module>& module) {
    std::string text;
    // The answer is awaited by a queue of requests: nothing may escape from here.
    TryCatch(
        [&] {
            // Thrown inside the guarded block so that a missing service takes the same path as a
            // failure while gathering: the error code is logged and the caller gets empty text.
            if (!json_utility_service) {
                QRM_THROW("platform_services.missing_service", "JSON utility service not available");
            }
            VariantMap document;
            const VariantVector company_context = GetCompanyContext(event, module);
            if (!company_context.empty()) {
                document[MobileIdsText::JSON_KEY_COMPANYCONTEXTS] = Variant::FromVariantVector(company_context);
            }
            VariantVector entries;
            // A braced list is evaluated from left to right, so the entries come out in the order
            // analytics, target, audience, visitor. All four groups are built before the loop
            // starts, and an empty one adds nothing.
            for (const auto& part : {GetAnalyticsIdentifiers(event, module), GetTargetIdentifiers(event, module),
                                     GetAudienceIdentifiers(event, module), GetVisitorIdentifiers(event, module)}) {
                entries.insert(entries.end(), part.begin(), part.end());
            }
            if (!entries.empty()) {
                // All entries belong to one user, so the users list has exactly one element. With
                // no entries the key is left out altogether, as it is for the company context, and
                // no empty list is written.
                const VariantMap users{{MobileIdsText::JSON_KEY_USERIDS, Variant::FromVariantVector(entries)}};
                document[MobileIdsText::JSON_KEY_USERS] = Variant::FromVariantVector({Variant::FromVariantMap(users)});
            }
            const std::shared_ptr<JsonObject> object = json_utility_service->CreateJsonObject(document);
            // If no object could be made, the text stays empty, so callers see the same answer as
            // after an error.
            if (object) {
                text = object->ToString();
            }
        },
        [&](SdkError& error) {
            // The code only: the message may quote the identifiers.
            Log::Error(MobileIdsText::LOG_TAG, "Unable to build the identities document (%s)", error.GetCode());
            text.clear();
        });
    return text;
}

MobileIdentities::VariantVector MobileIdentities::GetCompanyContext(const std::shared_ptr<Event>& event,
                                                                    const std::shared_ptr<Module>& module) {
    VariantVector result;
    const auto state = ReadMobileIdentitiesState(
        ConfigurationConstants::EventDataKeys::Configuration::SHARED_STATE_NAME, event, module);
    if (!IsSharedStateValid(state)) {
        return result;
    }
    const std::string org_id =
        OptMobileIdentitiesText(state, MobileIdsStateKeys::Configuration::CONFIG_ORVANTA_ORGID_KEY);
    if (!org_id.empty()) {
        // The map is written out here because CreateUserIdMap would add a type, and a company
        // context has only a namespace and a value.
        const VariantMap context{
                {MobileIdsText::JSON_KEY_NAMESPACE, Variant::FromString(MobileIdsText::JSON_VALUE_NAMESPACE_COMPANYCONTEXTS)},
                {MobileIdsText::JSON_KEY_VALUE, Variant::FromString(org_id)},
        };
        result.push_back(Variant::FromVariantMap(context));
    }
    return result;
}

// Two entries can come from here, and each return passes on what was gathered so far. Without a
// valid analytics state there is neither, even if the identity state holds a user identifier.
// Without a valid identity or configuration state, the analytics identifier still goes out alone.
MobileIdentities::VariantVector MobileIdentities::GetAnalyticsIdentifiers(const std::shared_ptr<Event>& event,
                                                                          const std::shared_ptr<Module>& module) {
    VariantVector result;
    const auto analytics = ReadMobileIdentitiesState(MobileIdsStateKeys::Analytics::MODULE_NAME, event, module);
    if (!IsSharedStateValid(analytics)) {
        return result;
    }
    const std::string aid = OptMobileIdentitiesText(analytics, MobileIdsStateKeys::Analytics::ANALYTICS_ID);
    if (!aid.empty()) {
        AddMobileIdentitiesEntry(result, MobileIdsText::JSON_VALUE_NAMESPACE_ANALYTICS_AID, aid,
                                 MobileIdsText::JSON_VALUE_TYPE_INTEGRATIONCODE);
    }
    const auto identity = ReadMobileIdentitiesState(MobileIdsStateKeys::Identity::MODULE_NAME, event, module);
    if (!IsSharedStateValid(identity)) {
        return result;
    }
    const std::string vid = OptMobileIdentitiesText(identity, MobileIdsStateKeys::Identity::USER_IDENTIFIER);
    if (vid.empty()) {
        return result;
    }
    // The entry is kept as a map and not added through AddMobileIdentitiesEntry, because the
    // report suites still have to go into it.
    VariantMap entry = CreateUserIdMap(MobileIdsText::JSON_VALUE_NAMESPACE_USERIDENTIFIER, vid, MobileIdsText::JSON_VALUE_TYPE_ANALYTICS);
    const auto configuration = ReadMobileIdentitiesState(
        ConfigurationConstants::EventDataKeys::Configuration::SHARED_STATE_NAME, event, module);
    if (!IsSharedStateValid(configuration)) {
        return result;
    }
    const std::string rsids =
        OptMobileIdentitiesText(configuration, MobileIdsStateKeys::Configuration::ANALYTICS_CONFIG_REPORT_SUITES);
    // A setting of "suite1,suite2" becomes the list suite1, suite2. With no suites set the entry
    // is still added, only without the rsids key; it is an unusable configuration state that keeps
    // it out.
    if (!rsids.empty()) {
        entry[MobileIdsText::JSON_KEY_ANALYTICS_RSIDS] = Variant::FromStringVector(StringUtils::Split(rsids, ","));
    }
    result.push_back(Variant::FromVariantMap(entry));
    return result;
}

MobileIdentities::VariantVector MobileIdentities::GetTargetIdentifiers(const std::shared_ptr<Event>& event,
                                                                       const std::shared_ptr<Module>& module) {
    VariantVector result;
    const auto target = ReadMobileIdentitiesState(MobileIdsStateKeys::Target::MODULE_NAME, event, module);
    if (!IsSharedStateValid(target)) {
        return result;
    }
    const std::string pvq_id = OptMobileIdentitiesText(target, MobileIdsStateKeys::Target::PVQ_ID);
    if (!pvq_id.empty()) {
        AddMobileIdentitiesEntry(result, MobileIdsText::JSON_VALUE_NAMESPACE_TARGET_PVQID, pvq_id, MobileIdsText::JSON_VALUE_TYPE_TARGET);
    }
    // The two target identifiers do not depend on each other: either may be missing, and the other
    // is still reported.
    const std::string third_party_id = OptMobileIdentitiesText(target, MobileIdsStateKeys::Target::THIRD_PARTY_ID);
    if (!third_party_id.empty()) {
        AddMobileIdentitiesEntry(result, MobileIdsText::JSON_VALUE_NAMESPACE_TARGET_THIRDPARTYID, third_party_id,
                                 MobileIdsText::JSON_VALUE_TYPE_TARGET);
    }
    return result;
}

MobileIdentities::VariantVector MobileIdentities::GetAudienceIdentifiers(const std::shared_ptr<Event>& event,
                                                                         const std::shared_ptr<Module>& module) {
    VariantVector result;
    const auto audience = ReadMobileIdentitiesState(MobileIdsStateKeys::Audience::MODULE_NAME, event, module);
    if (!IsSharedStateValid(audience)) {
        return result;
    }
    const std::string dpuuid = OptMobileIdentitiesText(audience, MobileIdsStateKeys::Audience::DPUUID);
    if (!dpuuid.empty()) {
        // The namespace is the dpid even when that is empty.
        AddMobileIdentitiesEntry(result, OptMobileIdentitiesText(audience, MobileIdsStateKeys::Audience::DPID), dpuuid,
                                 MobileIdsText::JSON_VALUE_TYPE_NAMESPACEID);
    }
    // This entry has a fixed namespace, while the one above takes its namespace from the state.
    // Both can appear together, in this order.
    const std::string uuid = OptMobileIdentitiesText(audience, MobileIdsStateKeys::Audience::UUID);
    if (!uuid.empty()) {
        AddMobileIdentitiesEntry(result, MobileIdsText::JSON_VALUE_NAMESPACE_AUDIENCE_UUID, uuid,
                                 MobileIdsText::JSON_VALUE_TYPE_NAMESPACEID);
    }
    return result;
}

MobileIdentities::VariantVector MobileIdentities::GetVisitorIdentifiers(const std::shared_ptr<Event>& event,
                                                                        const std::shared_ptr<Module>& module) {
    VariantVector result;
    const auto identity = ReadMobileIdentitiesState(MobileIdsStateKeys::Identity::MODULE_NAME, event, module);
    if (!IsSharedStateValid(identity)) {
        return result;
    }
    const std::string mid = OptMobileIdentitiesText(identity, MobileIdsStateKeys::Identity::MID);
    if (!mid.empty()) {
        AddMobileIdentitiesEntry(result, MobileIdsText::JSON_VALUE_NAMESPACE_KVID, mid, MobileIdsText::JSON_VALUE_TYPE_NAMESPACEID);
    }
    // A missing or unreadable list only leaves its entries out.
    auto visitor_ids = identity->GetTypedVector<VisitorId>(MobileIdsStateKeys::Identity::VISITOR_IDS_LIST);
    if (visitor_ids.HasValue()) {
        for (const auto& visitor_id : visitor_ids.Value()) {
            // Null pointers and visitors without an identifier are skipped, but an empty id_type
            // is passed on as it is. With a mid, two listed visitors of which one has an empty id,
            // and a push identifier, the result has three entries: the mid, the one visitor and
            // the push identifier.
            if (visitor_id && !visitor_id->id.empty()) {
                AddMobileIdentitiesEntry(result, visitor_id->id_type, visitor_id->id,
                                         MobileIdsText::JSON_VALUE_TYPE_INTEGRATIONCODE);
            }
        }
    }
    const std::string push_id = OptMobileIdentitiesText(identity, MobileIdsStateKeys::Identity::PUSH_IDENTIFIER);
    if (!push_id.empty()) {
        AddMobileIdentitiesEntry(result, MobileIdsText::KVPNS_DPID, push_id, MobileIdsText::JSON_VALUE_TYPE_INTEGRATIONCODE);
    }
    const std::string advertising_id = OptMobileIdentitiesText(identity, MobileIdsStateKeys::Identity::ADVERTISING_IDENTIFIER);
    if (!advertising_id.empty()) {
        AddMobileIdentitiesEntry(result, MobileIdsText::ADID_DSID, advertising_id, MobileIdsText::JSON_VALUE_TYPE_INTEGRATIONCODE);
    }
    return result;
}

bool MobileIdentities::AreAllSharedStateReady(const std::shared_ptr<Event>& event,
                                              const std::shared_ptr<Module>& module) {
    // Without a module no state can be read, so the answer is "not ready" and not an empty
    // success.
    if (!module) {
        return false;
    }
    for (const std::string* name : {&MobileIdsStateKeys::Identity::MODULE_NAME, &MobileIdsStateKeys::Analytics::MODULE_NAME,
                                    &MobileIdsStateKeys::Target::MODULE_NAME, &MobileIdsStateKeys::Audience::MODULE_NAME,
                                    &ConfigurationConstants::EventDataKeys::Configuration::SHARED_STATE_NAME}) {
        // A module that is not installed never holds the answer back.
        if (module->HasSharedEventState(*name) && module->GetSharedEventState(*name, event) == SHARED_STATE_PENDING) {
            // One pending state is enough to wait. An invalid state counts as ready: the group
            // methods leave it out in the same way as IsSharedStateValid tells them to.
            return false;
        }
    }
    return true;
}

// The markers are recognised by comparing pointers, not contents, so a published state that merely
// has the same data as a marker still counts as valid. The group methods must ask this before they
// read any key.
bool MobileIdentities::IsSharedStateValid(const std::shared_ptr<EventData>& state) {
    return state != SHARED_STATE_PENDING && state != SHARED_STATE_INVALID;
}

// Nothing is filtered here, and empty text would be written as an empty string. Callers make sure
// that the value is not empty before they ask for an entry.
MobileIdentities::VariantMap MobileIdentities::CreateUserIdMap(const std::string& name_space,
                                                               const std::string& value, const std::string& type) {
    return VariantMap{
            {MobileIdsText::JSON_KEY_NAMESPACE, Variant::FromString(name_space)},
            {MobileIdsText::JSON_KEY_VALUE, Variant::FromString(value)},
            {MobileIdsText::JSON_KEY_TYPE, Variant::FromString(type)},
    };
}

}  // namespace QuorvaneRarodezirMobile

// MobileIdentities: builds the all-identities document, the one JSON text in
// which the application reads every identifier the kit holds (organisation,
// analytics, target, audience and identity identifiers, push and advertising
// identifiers), from the shared states of those modules as of a request event.
//
// Only static operations and no state. The reading module (the configuration
// module in the product) reads every state through its own shared-state
// access, so the versions are those valid for the request. Called on that
// module's task thread; safe from any thread as far as the module is.
//
// The document holds personal data: it is never logged above debug level.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/util/Variant.h"

namespace QuorvaneRarodezirMobile {

class Event;
class EventData;
class JsonUtilityServiceInterface;
class Module;

class MobileIdentities {
public:
    MobileIdentities() = delete;

    using VariantMap = std::map<std::string, std::shared_ptr<Variant>>;
    using VariantVector = std::vector<std::shared_ptr<Variant>>;

    // The document as JSON text: "companyContexts" when the configuration names
    // an organisation, "users" when there is at least one identifier entry, the
    // empty object otherwise. Never raises: without a JSON service, or when the
    // document cannot be built or written (an identifier that is not UTF-8),
    // the empty text, with one error line naming only the error's code.
    static std::string GetAllIdentifiers(const std::shared_ptr<JsonUtilityServiceInterface>& json_utility_service,
                                         const std::shared_ptr<Event>& event, const std::shared_ptr<Module>& module);

    // Each returns one map Variant per object of the document, in document order.
    static VariantVector GetCompanyContext(const std::shared_ptr<Event>& event, const std::shared_ptr<Module>& module);
    static VariantVector GetAnalyticsIdentifiers(const std::shared_ptr<Event>& event,
                                                 const std::shared_ptr<Module>& module);
    static VariantVector GetTargetIdentifiers(const std::shared_ptr<Event>& event,
                                              const std::shared_ptr<Module>& module);
    static VariantVector GetAudienceIdentifiers(const std::shared_ptr<Event>& event,
                                                const std::shared_ptr<Module>& module);
    static VariantVector GetVisitorIdentifiers(const std::shared_ptr<Event>& event,
                                               const std::shared_ptr<Module>& module);

    // False while a state that the hub knows of is pending as of the event; a
    // state that does not exist, or is invalid, is not waited for.
    static bool AreAllSharedStateReady(const std::shared_ptr<Event>& event, const std::shared_ptr<Module>& module);

    // Neither pending nor invalid (compared as pointers).
    static bool IsSharedStateValid(const std::shared_ptr<EventData>& state);

    // {"namespace": name_space, "value": value, "type": type}, all strings.
    static VariantMap CreateUserIdMap(const std::string& name_space, const std::string& value,
                                      const std::string& type);
};

}  // namespace QuorvaneRarodezirMobile

/*
 * Fills the built-in event types during static initialisation: a helper joins the common prefix to
 * a suffix, and the intern table returns the instance for that text. The constants are references
 * bound to heap-held pointers, so reading one takes no lock and no lookup. Comparing two types
 * then comes down to comparing pointers.
 */
#include "mobilecore/core/EventType.h"

#include "mobilecore/util/NoDestructor.h"

namespace QuorvaneRarodezirMobile {

// The one place where the template's members are instantiated for EventType; the header's extern
// declaration stops including files from doing it themselves, and without this line they would
// fail to link.
template class InternedName<EventType>;

namespace {

// Joins prefix and suffix as they stand, without adding a separator: the prefix already ends in a
// dot, so "hub" gives "com.quorvane.eventType.hub".
std::shared_ptr<EventType> BuiltInEventType(const char* suffix) {
    return EventType::Get(EventType::GetQuorvanePrefix() + suffix);
}

}  // namespace

// Kept in a function rather than a plain global because the constants below call it while statics
// are still being initialised. It returns a copy, which the helper can extend without touching the
// stored prefix.
std::string EventType::GetQuorvanePrefix() {
    static const NoDestructor<std::string> prefix("com.quorvane.eventType.");
    return *prefix;
}

// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
const std::shared_ptr<EventType>& EventType::ACQUISITION =
    *new std::shared_ptr<EventType>(BuiltInEventType("acquisition"));
const std::shared_ptr<EventType>& EventType::ANALYTICS =
    *new std::shared_ptr<EventType>(BuiltInEventType("analytics"));
const std::shared_ptr<EventType>& EventType::LUMARQ =
    *new std::shared_ptr<EventType>(BuiltInEventType("lumarq"));
const std::shared_ptr<EventType>& EventType::CAMPAIGN =
    *new std::shared_ptr<EventType>(BuiltInEventType("campaign"));
const std::shared_ptr<EventType>& EventType::CONFIGURATION =
    *new std::shared_ptr<EventType>(BuiltInEventType("configuration"));
const std::shared_ptr<EventType>& EventType::CUSTOM =
    *new std::shared_ptr<EventType>(BuiltInEventType("custom"));
// The generic names contain a dot of their own, so the full text is
// "com.quorvane.eventType.generic.data". A lookup with an underscore, as in the constant's name,
// would give another type.
const std::shared_ptr<EventType>& EventType::GENERIC_DATA =
    *new std::shared_ptr<EventType>(BuiltInEventType("generic.data"));
const std::shared_ptr<EventType>& EventType::GENERIC_IDENTITY =
    *new std::shared_ptr<EventType>(BuiltInEventType("generic.identity"));
const std::shared_ptr<EventType>& EventType::GENERIC_LIFECYCLE =
    *new std::shared_ptr<EventType>(BuiltInEventType("generic.lifecycle"));
const std::shared_ptr<EventType>& EventType::GENERIC_PII =
    *new std::shared_ptr<EventType>(BuiltInEventType("generic.pii"));
const std::shared_ptr<EventType>& EventType::GENERIC_TRACK =
    *new std::shared_ptr<EventType>(BuiltInEventType("generic.track"));
// The hub puts this type, with the source SHARED_STATE, on the event it dispatches when a module's
// shared state changes.
const std::shared_ptr<EventType>& EventType::HUB = *new std::shared_ptr<EventType>(BuiltInEventType("hub"));
const std::shared_ptr<EventType>& EventType::IDENTITY =
    *new std::shared_ptr<EventType>(BuiltInEventType("identity"));
const std::shared_ptr<EventType>& EventType::LIFECYCLE =
    *new std::shared_ptr<EventType>(BuiltInEventType("lifecycle"));
const std::shared_ptr<EventType>& EventType::LOCATION =
    *new std::shared_ptr<EventType>(BuiltInEventType("location"));
// Separate from GENERIC_PII: "pii" and "generic.pii" are two names with two pointers, so a
// listener keyed on one is not keyed on the other. The identity and lifecycle pairs work the same
// way.
const std::shared_ptr<EventType>& EventType::PII = *new std::shared_ptr<EventType>(BuiltInEventType("pii"));
const std::shared_ptr<EventType>& EventType::PLACES =
    *new std::shared_ptr<EventType>(BuiltInEventType("places"));
const std::shared_ptr<EventType>& EventType::RULES_ENGINE =
    *new std::shared_ptr<EventType>(BuiltInEventType("rulesEngine"));
const std::shared_ptr<EventType>& EventType::SIGNAL =
    *new std::shared_ptr<EventType>(BuiltInEventType("signal"));
const std::shared_ptr<EventType>& EventType::SYSTEM =
    *new std::shared_ptr<EventType>(BuiltInEventType("system"));
const std::shared_ptr<EventType>& EventType::TARGET =
    *new std::shared_ptr<EventType>(BuiltInEventType("target"));
const std::shared_ptr<EventType>& EventType::USER_PROFILE =
    *new std::shared_ptr<EventType>(BuiltInEventType("userProfile"));
// Interned like the others, so its pointer equals no other constant here; matching every type
// takes an explicit check for it.
const std::shared_ptr<EventType>& EventType::WILDCARD =
    *new std::shared_ptr<EventType>(BuiltInEventType("__wildcard__"));

void ToStringImpl(std::ostream& out, const std::shared_ptr<EventType>& type,
                  const ToStringOptions& /*options*/) {
    // The name is passed by address so that a null type can be told apart from a type with a name.
    InternedNameInternal::WriteQuotedName(out, type ? &type->GetName() : nullptr);
}

}  // namespace QuorvaneRarodezirMobile

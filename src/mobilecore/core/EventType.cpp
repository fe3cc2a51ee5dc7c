#include "mobilecore/core/EventType.h"

namespace QuorvaneRarodezirMobile {

template class InternedName<EventType>;

namespace {

std::shared_ptr<EventType> BuiltInEventType(const char* suffix) {
    return EventType::Get(EventType::GetQuorvanePrefix() + suffix);
}

}  // namespace

std::string EventType::GetQuorvanePrefix() {
    static const std::string prefix = "com.quorvane.eventType.";
    return prefix;
}

const std::shared_ptr<EventType> EventType::ACQUISITION = BuiltInEventType("acquisition");
const std::shared_ptr<EventType> EventType::ANALYTICS = BuiltInEventType("analytics");
const std::shared_ptr<EventType> EventType::LUMARQ = BuiltInEventType("lumarq");
const std::shared_ptr<EventType> EventType::CAMPAIGN = BuiltInEventType("campaign");
const std::shared_ptr<EventType> EventType::CONFIGURATION = BuiltInEventType("configuration");
const std::shared_ptr<EventType> EventType::CUSTOM = BuiltInEventType("custom");
const std::shared_ptr<EventType> EventType::GENERIC_DATA = BuiltInEventType("generic.data");
const std::shared_ptr<EventType> EventType::GENERIC_IDENTITY = BuiltInEventType("generic.identity");
const std::shared_ptr<EventType> EventType::GENERIC_LIFECYCLE = BuiltInEventType("generic.lifecycle");
const std::shared_ptr<EventType> EventType::GENERIC_PII = BuiltInEventType("generic.pii");
const std::shared_ptr<EventType> EventType::GENERIC_TRACK = BuiltInEventType("generic.track");
const std::shared_ptr<EventType> EventType::HUB = BuiltInEventType("hub");
const std::shared_ptr<EventType> EventType::IDENTITY = BuiltInEventType("identity");
const std::shared_ptr<EventType> EventType::LIFECYCLE = BuiltInEventType("lifecycle");
const std::shared_ptr<EventType> EventType::LOCATION = BuiltInEventType("location");
const std::shared_ptr<EventType> EventType::PII = BuiltInEventType("pii");
const std::shared_ptr<EventType> EventType::PLACES = BuiltInEventType("places");
const std::shared_ptr<EventType> EventType::RULES_ENGINE = BuiltInEventType("rulesEngine");
const std::shared_ptr<EventType> EventType::SIGNAL = BuiltInEventType("signal");
const std::shared_ptr<EventType> EventType::SYSTEM = BuiltInEventType("system");
const std::shared_ptr<EventType> EventType::TARGET = BuiltInEventType("target");
const std::shared_ptr<EventType> EventType::USER_PROFILE = BuiltInEventType("userProfile");
const std::shared_ptr<EventType> EventType::WILDCARD = BuiltInEventType("__wildcard__");

void ToStringImpl(std::ostream& out, const std::shared_ptr<EventType>& type,
                  const ToStringOptions& /*options*/) {
    InternedNameInternal::WriteQuotedName(out, type ? &type->GetName() : nullptr);
}

}  // namespace QuorvaneRarodezirMobile

#include "mobilecore/core/EventType.h"

namespace QuorvaneRarodezirMobile {

template class InternedName<EventType>;

namespace {

std::shared_ptr<EventType> BuiltIn(const char* suffix) {
    return EventType::Get(EventType::GetQuorvanePrefix() + suffix);
}

}  // namespace

std::string EventType::GetQuorvanePrefix() {
    static const std::string prefix = "com.quorvane.eventType.";
    return prefix;
}

const std::shared_ptr<EventType> EventType::ACQUISITION = BuiltIn("acquisition");
const std::shared_ptr<EventType> EventType::ANALYTICS = BuiltIn("analytics");
const std::shared_ptr<EventType> EventType::LUMARQ = BuiltIn("lumarq");
const std::shared_ptr<EventType> EventType::CAMPAIGN = BuiltIn("campaign");
const std::shared_ptr<EventType> EventType::CONFIGURATION = BuiltIn("configuration");
const std::shared_ptr<EventType> EventType::CUSTOM = BuiltIn("custom");
const std::shared_ptr<EventType> EventType::GENERIC_DATA = BuiltIn("generic.data");
const std::shared_ptr<EventType> EventType::GENERIC_IDENTITY = BuiltIn("generic.identity");
const std::shared_ptr<EventType> EventType::GENERIC_LIFECYCLE = BuiltIn("generic.lifecycle");
const std::shared_ptr<EventType> EventType::GENERIC_PII = BuiltIn("generic.pii");
const std::shared_ptr<EventType> EventType::GENERIC_TRACK = BuiltIn("generic.track");
const std::shared_ptr<EventType> EventType::HUB = BuiltIn("hub");
const std::shared_ptr<EventType> EventType::IDENTITY = BuiltIn("identity");
const std::shared_ptr<EventType> EventType::LIFECYCLE = BuiltIn("lifecycle");
const std::shared_ptr<EventType> EventType::LOCATION = BuiltIn("location");
const std::shared_ptr<EventType> EventType::PII = BuiltIn("pii");
const std::shared_ptr<EventType> EventType::PLACES = BuiltIn("places");
const std::shared_ptr<EventType> EventType::RULES_ENGINE = BuiltIn("rulesEngine");
const std::shared_ptr<EventType> EventType::SIGNAL = BuiltIn("signal");
const std::shared_ptr<EventType> EventType::SYSTEM = BuiltIn("system");
const std::shared_ptr<EventType> EventType::TARGET = BuiltIn("target");
const std::shared_ptr<EventType> EventType::USER_PROFILE = BuiltIn("userProfile");
const std::shared_ptr<EventType> EventType::WILDCARD = BuiltIn("__wildcard__");

void ToStringImpl(std::ostream& out, const std::shared_ptr<EventType>& type,
                  const ToStringOptions& /*options*/) {
    InternedNameInternal::WriteQuotedName(out, type ? &type->GetName() : nullptr);
}

}  // namespace QuorvaneRarodezirMobile

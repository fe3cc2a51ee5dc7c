// EventType: the interned, case-insensitive type name of an event (see
// InternedName: one instance per name, compared by pointer; listeners are keyed
// by these pointers, never by text). Immutable; any thread may use it.
//
// The built-in constants are filled when the library loads. Code that runs
// during static initialisation of another library or file must call Get with
// the full name instead, because the constants may not be filled yet.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "mobilecore/core/InternedName.h"

namespace QuorvaneRarodezirMobile {

class EventType : public InternedName<EventType> {
public:
    // "com.quorvane.eventType.", the prefix of every built-in type.
    static std::string GetQuorvanePrefix();

    static const std::shared_ptr<EventType>& ACQUISITION;
    static const std::shared_ptr<EventType>& ANALYTICS;
    static const std::shared_ptr<EventType>& LUMARQ;
    static const std::shared_ptr<EventType>& CAMPAIGN;
    static const std::shared_ptr<EventType>& CONFIGURATION;
    static const std::shared_ptr<EventType>& CUSTOM;
    static const std::shared_ptr<EventType>& GENERIC_DATA;
    static const std::shared_ptr<EventType>& GENERIC_IDENTITY;
    static const std::shared_ptr<EventType>& GENERIC_LIFECYCLE;
    static const std::shared_ptr<EventType>& GENERIC_PII;
    static const std::shared_ptr<EventType>& GENERIC_TRACK;
    static const std::shared_ptr<EventType>& HUB;
    static const std::shared_ptr<EventType>& IDENTITY;
    static const std::shared_ptr<EventType>& LIFECYCLE;
    static const std::shared_ptr<EventType>& LOCATION;
    static const std::shared_ptr<EventType>& PII;
    static const std::shared_ptr<EventType>& PLACES;
    static const std::shared_ptr<EventType>& RULES_ENGINE;
    static const std::shared_ptr<EventType>& SIGNAL;
    static const std::shared_ptr<EventType>& SYSTEM;
    static const std::shared_ptr<EventType>& TARGET;
    static const std::shared_ptr<EventType>& USER_PROFILE;
    // An ordinary name; the module framework gives it the meaning "any type".
    static const std::shared_ptr<EventType>& WILDCARD;

protected:
    explicit EventType(const std::string& name) : InternedName<EventType>(name) {}
};

extern template class InternedName<EventType>;

// Debug text of a type: its name, quoted and escaped.
void ToStringImpl(std::ostream& out, const std::shared_ptr<EventType>& type, const ToStringOptions& options);

}  // namespace QuorvaneRarodezirMobile

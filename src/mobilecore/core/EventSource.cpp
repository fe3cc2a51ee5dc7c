/*
 * Builds the shared source names while the library loads, by asking the intern table for the
 * common prefix plus a short suffix. Each constant needs only the prefix function, so the
 * constants do not depend on each other's order.
 */
#include "mobilecore/core/EventSource.h"

#include "mobilecore/util/NoDestructor.h"

namespace QuorvaneRarodezirMobile {

// Pairs with the extern template declaration in the header: files that include it leave the
// template's code to this one and link against it.
template class InternedName<EventSource>;

namespace {

// For example, "os" becomes "com.quorvane.eventSource.os". Going through Get gives a later lookup
// of that full name the same pointer.
std::shared_ptr<EventSource> BuiltIn(const char* suffix) {
    return EventSource::Get(EventSource::GetQuorvanePrefix() + suffix);
}

}  // namespace

// The local static is set up on the first call, so the prefix is ready even when that call comes
// from static initialisation.
std::string EventSource::GetQuorvanePrefix() {
    static const NoDestructor<std::string> prefix("com.quorvane.eventSource.");
    return *prefix;
}

// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
const std::shared_ptr<EventSource>& EventSource::NONE = *new std::shared_ptr<EventSource>(BuiltIn("none"));
const std::shared_ptr<EventSource>& EventSource::BOOTED =
    *new std::shared_ptr<EventSource>(BuiltIn("booted"));
const std::shared_ptr<EventSource>& EventSource::OS = *new std::shared_ptr<EventSource>(BuiltIn("os"));
// The suffix is part of the name that other code may look up; a changed spelling would yield a
// different pointer and listeners would no longer match.
const std::shared_ptr<EventSource>& EventSource::REQUEST_CONTENT =
    *new std::shared_ptr<EventSource>(BuiltIn("requestContent"));
const std::shared_ptr<EventSource>& EventSource::REQUEST_IDENTITY =
    *new std::shared_ptr<EventSource>(BuiltIn("requestIdentity"));
const std::shared_ptr<EventSource>& EventSource::REQUEST_PROFILE =
    *new std::shared_ptr<EventSource>(BuiltIn("requestProfile"));
const std::shared_ptr<EventSource>& EventSource::REQUEST_RESET =
    *new std::shared_ptr<EventSource>(BuiltIn("requestReset"));
const std::shared_ptr<EventSource>& EventSource::RESPONSE_CONTENT =
    *new std::shared_ptr<EventSource>(BuiltIn("responseContent"));
const std::shared_ptr<EventSource>& EventSource::RESPONSE_IDENTITY =
    *new std::shared_ptr<EventSource>(BuiltIn("responseIdentity"));
const std::shared_ptr<EventSource>& EventSource::RESPONSE_PROFILE =
    *new std::shared_ptr<EventSource>(BuiltIn("responseProfile"));
const std::shared_ptr<EventSource>& EventSource::SHARED_STATE =
    *new std::shared_ptr<EventSource>(BuiltIn("sharedState"));
const std::shared_ptr<EventSource>& EventSource::WILDCARD =
    *new std::shared_ptr<EventSource>(BuiltIn("__wildcard__"));

void ToStringImpl(std::ostream& out, const std::shared_ptr<EventSource>& source,
                  const ToStringOptions& /*options*/) {
    // A null source is passed on as a null name instead of being dereferenced.
    InternedNameInternal::WriteQuotedName(out, source ? &source->GetName() : nullptr);
}

}  // namespace QuorvaneRarodezirMobile

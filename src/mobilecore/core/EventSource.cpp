#include "mobilecore/core/EventSource.h"

namespace QuorvaneRarodezirMobile {

template class InternedName<EventSource>;

namespace {

std::shared_ptr<EventSource> BuiltIn(const char* suffix) {
    return EventSource::Get(EventSource::GetQuorvanePrefix() + suffix);
}

}  // namespace

std::string EventSource::GetQuorvanePrefix() {
    static const std::string prefix = "com.quorvane.eventSource.";
    return prefix;
}

const std::shared_ptr<EventSource> EventSource::NONE = BuiltIn("none");
const std::shared_ptr<EventSource> EventSource::BOOTED = BuiltIn("booted");
const std::shared_ptr<EventSource> EventSource::OS = BuiltIn("os");
const std::shared_ptr<EventSource> EventSource::REQUEST_CONTENT = BuiltIn("requestContent");
const std::shared_ptr<EventSource> EventSource::REQUEST_IDENTITY = BuiltIn("requestIdentity");
const std::shared_ptr<EventSource> EventSource::REQUEST_PROFILE = BuiltIn("requestProfile");
const std::shared_ptr<EventSource> EventSource::REQUEST_RESET = BuiltIn("requestReset");
const std::shared_ptr<EventSource> EventSource::RESPONSE_CONTENT = BuiltIn("responseContent");
const std::shared_ptr<EventSource> EventSource::RESPONSE_IDENTITY = BuiltIn("responseIdentity");
const std::shared_ptr<EventSource> EventSource::RESPONSE_PROFILE = BuiltIn("responseProfile");
const std::shared_ptr<EventSource> EventSource::SHARED_STATE = BuiltIn("sharedState");
const std::shared_ptr<EventSource> EventSource::WILDCARD = BuiltIn("__wildcard__");

void ToStringImpl(std::ostream& out, const std::shared_ptr<EventSource>& source,
                  const ToStringOptions& /*options*/) {
    InternedNameInternal::WriteQuotedName(out, source ? &source->GetName() : nullptr);
}

}  // namespace QuorvaneRarodezirMobile

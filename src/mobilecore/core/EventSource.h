// EventSource: the interned, case-insensitive source name of an event (see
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

class EventSource : public InternedName<EventSource> {
public:
    // "com.quorvane.eventSource.", the prefix of every built-in source.
    static std::string GetQuorvanePrefix();

    static const std::shared_ptr<EventSource>& NONE;
    static const std::shared_ptr<EventSource>& BOOTED;
    static const std::shared_ptr<EventSource>& OS;
    static const std::shared_ptr<EventSource>& REQUEST_CONTENT;
    static const std::shared_ptr<EventSource>& REQUEST_IDENTITY;
    static const std::shared_ptr<EventSource>& REQUEST_PROFILE;
    static const std::shared_ptr<EventSource>& REQUEST_RESET;
    static const std::shared_ptr<EventSource>& RESPONSE_CONTENT;
    static const std::shared_ptr<EventSource>& RESPONSE_IDENTITY;
    static const std::shared_ptr<EventSource>& RESPONSE_PROFILE;
    static const std::shared_ptr<EventSource>& SHARED_STATE;
    // An ordinary name; the module framework gives it the meaning "any source".
    static const std::shared_ptr<EventSource>& WILDCARD;

protected:
    explicit EventSource(const std::string& name) : InternedName<EventSource>(name) {}
};

extern template class InternedName<EventSource>;

// Debug text of a source: its name, quoted and escaped.
void ToStringImpl(std::ostream& out, const std::shared_ptr<EventSource>& source,
                  const ToStringOptions& options);

}  // namespace QuorvaneRarodezirMobile

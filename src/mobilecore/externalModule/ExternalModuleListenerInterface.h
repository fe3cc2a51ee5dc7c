// ExternalModuleListenerInterface: one event listener of an extension, as the
// core sees it. The platform library implements it by wrapping the extension's
// listener object; the extension hands one to ExternalModuleServicesInterface
// per registration.
//
// Ownership: the hosting ExternalModule holds it by shared pointer from the
// registration until the listener is unregistered.
// Threads: OnRegistered and OnUnregistered run on hub threads; Hear runs on the
// module's own task thread, one event at a time in the order the events were
// heard. Never called while the host holds a lock. Errors thrown by any of them
// are logged and reported to the extension's OnUnexpectedError.
#pragma once

#include <memory>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Event;

class ExternalModuleListenerInterface : public virtual ObjectInterface {
public:
    virtual void OnRegistered() = 0;
    virtual void Hear(const std::shared_ptr<Event>& event) = 0;
    virtual void OnUnregistered() = 0;
};

}  // namespace QuorvaneRarodezirMobile

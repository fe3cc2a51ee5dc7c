// VKTExtensionEvent: an event as extensions and the application see it: a
// name, a type and source name, and the data as a dictionary. It wraps one
// core Event; the data crosses into and out of the core as JSON object text.
//
// Made by the application (ExtensionEventWithName) to dispatch, or by the kit
// (CreateVKTExtensionEventFromEvent) to hand an extension's listener an event
// it heard. Immutable once made; any thread may read it. Each EventData call
// parses the data anew and returns a new dictionary.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/util/Object.h"
#include "platform/os/PlatformError.h"
#include "platform/os/PlatformValue.h"

namespace QuorvaneRarodezirMobile {

class Event;
class JsonUtilityServiceInterface;

class VKTExtensionEvent : public Object {
public:
    // A new event of that name, type and source (type and source names are
    // taken as they stand, ignoring letter case when compared) carrying `data`:
    // NOTHING for no data; else a DICTIONARY that can be written as JSON. Null,
    // with `error` untouched, for data that is not a JSON dictionary.
    static std::shared_ptr<VKTExtensionEvent> ExtensionEventWithName(const std::string& name,
                                                                     const std::string& type,
                                                                     const std::string& source,
                                                                     const PlatformValue& data,
                                                                     PlatformError* error);

    // Wraps a core event, reading its data with the JSON service.
    static std::shared_ptr<VKTExtensionEvent> NewInternal(
        const std::shared_ptr<Event>& event,
        const std::shared_ptr<JsonUtilityServiceInterface>& json_utility_service);

    // Use the two factories above; public for make_shared.
    VKTExtensionEvent(std::shared_ptr<Event> event,
                      std::shared_ptr<JsonUtilityServiceInterface> json_utility_service);

    // The core event (null for none).
    std::shared_ptr<Event> GetInternalEvent() const;

    // The event's name; empty for none.
    std::string EventName() const;
    // The full type and source names ("com.quorvane.eventType.…").
    std::string EventType() const;
    std::string EventSource() const;
    // The data as a new DICTIONARY (empty for an event without data); NOTHING
    // when the data cannot be read as a JSON object.
    PlatformValue EventData() const;

private:
    const std::shared_ptr<Event> event_;
    const std::shared_ptr<JsonUtilityServiceInterface> json_utility_service_;
};

// The event object for a core event, with a new JSON utility service.
std::shared_ptr<VKTExtensionEvent> CreateVKTExtensionEventFromEvent(const std::shared_ptr<Event>& event);

// The core event of an event object; null for a null object.
std::shared_ptr<Event> GetEventFromVKTExtensionEvent(const std::shared_ptr<VKTExtensionEvent>& event);

}  // namespace QuorvaneRarodezirMobile

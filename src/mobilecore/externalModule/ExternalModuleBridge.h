// The extension event bridge: extensions written against the platform's
// extension interface see an event as four texts (name, type name, source name
// and the data as JSON object text). These functions build a core Event from
// those texts and read them back from one; the platform's extension event class
// calls them.
//
// None of them throws: a failure gives an empty pointer or empty text, with a
// debug line under the tag "ExternalModuleBridge". Stateless; any thread.
#pragma once

#include <memory>
#include <string>

namespace QuorvaneRarodezirMobile {

class Event;
class JsonUtilityServiceInterface;

// A new event (fresh timestamp and identifiers, not dispatched) of that name,
// type and source (names interned ignoring letter case). Empty `event_data`
// gives an event without data, with or without a JSON service. Otherwise the
// text must be a JSON object that converts to event data (numbers become
// doubles); else, and without a JSON service, the result is empty.
std::shared_ptr<Event> CreateBroadcastEvent(const std::shared_ptr<JsonUtilityServiceInterface>& json_service,
                                            const std::string& event_name, const std::string& event_type,
                                            const std::string& event_source, const std::string& event_data);

// The interned names, in the letter case they were first registered with;
// empty text for an empty event.
std::string GetEventTypeAsString(const std::shared_ptr<Event>& event);
std::string GetEventSourceAsString(const std::shared_ptr<Event>& event);

// The event's data as pretty-printed JSON object text; empty text for an empty
// event, without a JSON service, or when the data does not convert.
std::string GetEventDataAsString(const std::shared_ptr<Event>& event,
                                 const std::shared_ptr<JsonUtilityServiceInterface>& json_service);

}  // namespace QuorvaneRarodezirMobile

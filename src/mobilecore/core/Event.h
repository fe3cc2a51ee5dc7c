// Event: everything that moves through the kit (a request from the application,
// a module's response, a state-change notice, a rule consequence). Built on any
// thread through EventBuilder; once dispatched, the hub numbers it and every
// module reads the same shared instance on its own thread without locking.
//
// Nothing may change an event's data after the event is built: EventBuilder::Build
// freezes it and GetData hands out a read-only view, because many module threads
// read it at once. Code that needs other data or other fields works on Copy. The
// only writers left, the event number and the pair id, are reserved for the hub
// (before the event reaches any module) and for Core (on its own copy).
//
// Every construction takes the next response pair id from one process-wide
// counter; the two marker events below take "1" and "2" when the library loads.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "mobilecore/core/EventData.h"
#include "mobilecore/core/EventSource.h"
#include "mobilecore/core/EventType.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class Core;
class EventBuilder;
class EventHub;

class Event : public Object {
public:
    // Oldest and newest markers for shared-state reads (event numbers 0 and
    // 2147483647); name empty, type system, source os, empty data.
    static const std::shared_ptr<Event>& SHARED_STATE_OLDEST;
    static const std::shared_ptr<Event>& SHARED_STATE_NEWEST;

    // Empty pair id, empty data, the current time, event number 0.
    Event(const std::string& name, const std::shared_ptr<EventType>& type,
          const std::shared_ptr<EventSource>& source);
    // A marker: empty name, type system, source os, the given event number.
    explicit Event(int32_t event_number);

    const std::string& GetName() const { return name_; }
    const std::shared_ptr<EventSource>& GetEventSource() const { return source_; }
    const std::shared_ptr<EventType>& GetEventType() const { return type_; }
    // Empty for requests and broadcasts; a response carries its request's response pair id.
    const std::string& GetPairID() const { return pair_id_; }
    // This event's own pairing key; a response to it carries this as its pair id.
    const std::string& GetResponsePairID() const { return response_pair_id_; }
    // The event's data itself (shared, never null), read-only.
    const std::shared_ptr<const EventData>& GetData() const { return data_; }
    // Milliseconds since the Unix epoch.
    std::chrono::milliseconds GetTimestamp() const { return timestamp_; }
    int32_t GetEventNumber() const { return event_number_; }

    // A new event equal in every field, response pair id included (so a response
    // to the copy answers this event too), with its data copied by EventData::Copy.
    std::shared_ptr<Event> Copy() const;

    std::string ToStringImpl(const ToStringOptions& options) const override;

private:
    friend class Core;          // SetPairID on its own copy of a response
    friend class EventBuilder;  // fills the event under construction
    friend class EventHub;      // SetEventNumber, through EventHub::CallEventSetEventNumber

    void SetEventNumber(int32_t event_number) { event_number_ = event_number; }
    void SetPairID(const std::string& pair_id) { pair_id_ = pair_id; }

    std::string name_;
    std::shared_ptr<EventSource> source_;
    std::shared_ptr<EventType> type_;
    std::string pair_id_;
    std::string response_pair_id_;
    std::shared_ptr<const EventData> data_;
    std::chrono::milliseconds timestamp_;
    int32_t event_number_;
};

}  // namespace QuorvaneRarodezirMobile

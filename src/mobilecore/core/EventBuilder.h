// EventBuilder: the one-shot builder of an Event. Open until Build, which freezes
// the event's data and hands out the event; after that every call throws
// "general.unsupported" and the event already handed out is not affected.
// A builder belongs to one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "mobilecore/core/Event.h"

namespace QuorvaneRarodezirMobile {

class EventBuilder {
public:
    EventBuilder(const std::string& name, const std::shared_ptr<EventType>& type,
                 const std::shared_ptr<EventSource>& source);

    // Every setter overwrites its field and returns the builder, so calls chain.
    EventBuilder& SetPairID(const std::string& pair_id);
    EventBuilder& SetResponsePairID(const std::string& response_pair_id);
    EventBuilder& SetTimestamp(std::chrono::milliseconds timestamp);
    EventBuilder& SetEventNumber(int32_t event_number);
    // The event shares this data (no copy): changes made before Build show in the
    // event; Build freezes it, so none can be made after. Null throws
    // "general.invalid_argument".
    EventBuilder& SetData(const std::shared_ptr<const EventData>& data);
    // The event gets EventData::Copy of this data. Null throws "general.invalid_argument".
    EventBuilder& CopyData(const std::shared_ptr<const EventData>& data);

    // Freezes the event's data and returns the event; the builder is spent.
    std::shared_ptr<Event> Build();

private:
    // Throws "general.unsupported" once Build was called.
    void CheckNotBuilt() const;

    std::shared_ptr<Event> event_;
    bool built_ = false;
};

}  // namespace QuorvaneRarodezirMobile

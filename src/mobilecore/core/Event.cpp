#include "mobilecore/core/Event.h"

#include <atomic>

#include "mobilecore/core/EventBuilder.h"
#include "mobilecore/util/NoDestructor.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/TimeUtils.h"

namespace QuorvaneRarodezirMobile {

namespace {

// The decimal text of the next value of the process-wide pairing counter. The
// counter wraps like the atomic does; the new value is computed unsigned so the
// wrap is not an overflow here either.
std::string GetNextResponsePairId() {
    static std::atomic<int32_t> next_response_pair_id{0};
    const int32_t previous = next_response_pair_id.fetch_add(1);
    return std::to_string(static_cast<int32_t>(static_cast<uint32_t>(previous) + 1u));
}

// The data of an event until its builder sets its own: empty, frozen and
// shared by all of them, so that building an event makes no data only to
// throw it away.
const std::shared_ptr<const EventData>& EmptyEventData() {
    static const NoDestructor<std::shared_ptr<const EventData>> empty([] {
        auto data = std::make_shared<EventData>();
        data->Freeze();
        return data;
    }());
    return *empty;
}

}  // namespace

Event::Event(const std::string& name, const std::shared_ptr<EventType>& type,
             const std::shared_ptr<EventSource>& source)
    : name_(name),
      source_(source),
      type_(type),
      response_pair_id_(GetNextResponsePairId()),
      data_(EmptyEventData()),
      timestamp_(std::chrono::milliseconds(TimeUtils::GetUnixTime())),
      event_number_(0) {}

// Looks the names up rather than reading EventType::SYSTEM and EventSource::OS:
// the markers are built during static initialisation, possibly before those
// constants, and interning yields the same instances either way.
Event::Event(int32_t event_number)
    : Event("", EventType::Get(EventType::GetQuorvanePrefix() + "system"),
            EventSource::Get(EventSource::GetQuorvanePrefix() + "os")) {
    event_number_ = event_number;
}

// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
const std::shared_ptr<Event>& Event::SHARED_STATE_OLDEST =
    *new std::shared_ptr<Event>(std::make_shared<Event>(0));
const std::shared_ptr<Event>& Event::SHARED_STATE_NEWEST =
    *new std::shared_ptr<Event>(std::make_shared<Event>(2147483647));

std::shared_ptr<Event> Event::Copy() const {
    return EventBuilder(name_, type_, source_)
        .CopyData(data_)
        .SetPairID(pair_id_)
        .SetResponsePairID(response_pair_id_)
        .SetTimestamp(timestamp_)
        .SetEventNumber(event_number_)
        .Build();
}

std::string Event::ToStringImpl(const ToStringOptions& options) const {
    return StringUtils::FormatString(
        options,
        "{ class: \"Event\", name: %q, source: %s, type: %s, pair_id: %q, response_pair_id: %q, "
        "event_number: %s, timestamp: %s, data: %s, super: %q}",
        StringUtils::Quotify(name_), source_, type_, StringUtils::Quotify(pair_id_),
        StringUtils::Quotify(response_pair_id_), event_number_, timestamp_,
        StringUtils::ToString(data_, options), Object::ToStringImpl(options));
}

}  // namespace QuorvaneRarodezirMobile

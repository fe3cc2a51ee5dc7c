/*
 * Fills in a single Event in place: the constructor allocates it, the setters write straight into
 * its private fields as a friend class, and Build returns that same object, not a copy. Because
 * the builder still points at the event afterwards, the built_ flag, tested first in each setter
 * and in Build, is what keeps a handed-out event from changing.
 */
#include "mobilecore/core/EventBuilder.h"

#include "mobilecore/util/SdkError.h"

namespace QuorvaneRarodezirMobile {

namespace {

const std::shared_ptr<const EventData>& RequireData(const std::shared_ptr<const EventData>& data) {
    if (!data) {
        QRM_THROW("general.invalid_argument", "EventBuilder cannot set null EventData");
    }
    return data;
}

}  // namespace

// The Event constructor draws a response pair id from the counter even if SetResponsePairID
// replaces it later, so Event::Copy uses up a number too.
EventBuilder::EventBuilder(const std::string& name, const std::shared_ptr<EventType>& type,
                           const std::shared_ptr<EventSource>& source)
    : event_(std::make_shared<Event>(name, type, source)) {}

void EventBuilder::CheckNotBuilt() const {
    if (built_) {
        QRM_THROW("general.unsupported",
                  "attempted to call methods on EventBuilder after Build() was called");
    }
}

EventBuilder& EventBuilder::SetPairID(const std::string& pair_id) {
    CheckNotBuilt();
    event_->pair_id_ = pair_id;
    return *this;
}

EventBuilder& EventBuilder::SetResponsePairID(const std::string& response_pair_id) {
    CheckNotBuilt();
    event_->response_pair_id_ = response_pair_id;
    return *this;
}

EventBuilder& EventBuilder::SetTimestamp(std::chrono::milliseconds timestamp) {
    CheckNotBuilt();
    event_->timestamp_ = timestamp;
    return *this;
}

EventBuilder& EventBuilder::SetEventNumber(int32_t event_number) {
    CheckNotBuilt();
    event_->event_number_ = event_number;
    return *this;
}

EventBuilder& EventBuilder::SetData(const std::shared_ptr<const EventData>& data) {
    CheckNotBuilt();
    // A null throws before the assignment, so the event keeps its earlier data.
    event_->data_ = RequireData(data);
    return *this;
}

EventBuilder& EventBuilder::CopyData(const std::shared_ptr<const EventData>& data) {
    CheckNotBuilt();
    // The copy starts unfrozen even when its source is frozen, so Build has to freeze it anew.
    event_->data_ = RequireData(data)->Copy();
    return *this;
}

std::shared_ptr<Event> EventBuilder::Build() {
    CheckNotBuilt();
    built_ = true;
    // The shared empty data is frozen already; it is not written again.
    if (!event_->data_->IsFrozen()) {
        event_->data_->Freeze();
    }
    return event_;
}

}  // namespace QuorvaneRarodezirMobile

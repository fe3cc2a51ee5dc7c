#include "mobilecore/core/SharedStateMarkers.h"

namespace QuorvaneRarodezirMobile {

namespace {
std::shared_ptr<EventData> MakeMarker() {
    auto marker = std::make_shared<EventData>();
    marker->Freeze();
    return marker;
}
}  // namespace

// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
const std::shared_ptr<EventData>& SHARED_STATE_PENDING = *new std::shared_ptr<EventData>();
const std::shared_ptr<EventData>& SHARED_STATE_INVALID = *new std::shared_ptr<EventData>(MakeMarker());
const std::shared_ptr<EventData>& SHARED_STATE_NEXT = *new std::shared_ptr<EventData>(MakeMarker());
const std::shared_ptr<EventData>& SHARED_STATE_PREV = *new std::shared_ptr<EventData>(MakeMarker());

}  // namespace QuorvaneRarodezirMobile

#include "mobilecore/core/SharedStateMarkers.h"

namespace QuorvaneRarodezirMobile {

namespace {
std::shared_ptr<EventData> MakeMarker() {
    auto marker = std::make_shared<EventData>();
    marker->Freeze();
    return marker;
}
}  // namespace

const std::shared_ptr<EventData> SHARED_STATE_PENDING;
const std::shared_ptr<EventData> SHARED_STATE_INVALID = MakeMarker();
const std::shared_ptr<EventData> SHARED_STATE_NEXT = MakeMarker();
const std::shared_ptr<EventData> SHARED_STATE_PREV = MakeMarker();

}  // namespace QuorvaneRarodezirMobile

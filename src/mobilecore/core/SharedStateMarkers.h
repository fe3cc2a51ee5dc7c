// The four marker values of shared states. A module publishes one of them in
// place of real data to say that a version is not ready yet (pending), invalid,
// or stands for the next or the previous real version; a reader gets pending
// for a state that is not ready or does not exist. Markers are compared by
// identity (the object pointed to), never by content.
//
// Process-wide constants made when the library loads; their data is frozen, so
// any thread may hand them around.
#pragma once

#include <memory>

#include "mobilecore/core/EventData.h"

namespace QuorvaneRarodezirMobile {

// The empty pointer: not ready yet, or no such state.
extern const std::shared_ptr<EventData>& SHARED_STATE_PENDING;
// The state for that version is invalid.
extern const std::shared_ptr<EventData>& SHARED_STATE_INVALID;
// Use the next real state after this version.
extern const std::shared_ptr<EventData>& SHARED_STATE_NEXT;
// Use the last real state before this version.
extern const std::shared_ptr<EventData>& SHARED_STATE_PREV;

}  // namespace QuorvaneRarodezirMobile

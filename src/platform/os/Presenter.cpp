/*
 * Keeps the one presenter that the kit draws with and builds the triggers that say when a
 * notification fires. The presenter pointer is shared state behind a mutex: SetPresenter replaces
 * it, and GetPresenter fills an empty slot before handing out a copy. A caller that already holds
 * a copy keeps using the old presenter after a change.
 */
#include "platform/os/Presenter.h"

#include <cmath>
#include <mutex>

#include "mobilecore/util/SdkError.h"
#include "platform/os/HeadlessPresenter.h"

namespace QuorvaneRarodezirMobile {

namespace PresenterSlot {
std::mutex mutex;
// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
std::shared_ptr<PresenterInterface>& presenter =
    *new std::shared_ptr<PresenterInterface>();  // guarded by mutex
}  // namespace PresenterSlot

bool CalendarDate::operator==(const CalendarDate& other) const {
    return year == other.year && month == other.month && day == other.day && hour == other.hour &&
           minute == other.minute && second == other.second;
}

NotificationTrigger NotificationTrigger::Calendar(const CalendarDate& date) {
    NotificationTrigger trigger;
    trigger.kind_ = Kind::CALENDAR;
    trigger.date_ = date;
    return trigger;
}

NotificationTrigger NotificationTrigger::TimeInterval(double seconds) {
    // The comparison is negated because NaN compares false with everything; `seconds <= 0` would
    // let it through.
    if (!(seconds > 0)) {
        QRM_THROW("general.invalid_argument", "time interval must be greater than 0");
    }
    NotificationTrigger trigger;
    trigger.kind_ = Kind::TIME_INTERVAL;
    trigger.delay_seconds_ = seconds;
    return trigger;
}

std::shared_ptr<PresenterInterface> GetPresenter() {
    std::lock_guard<std::mutex> lock(PresenterSlot::mutex);
    // Test and creation happen under one lock, so two threads making the first call get the same
    // presenter.
    if (!PresenterSlot::presenter) {
        PresenterSlot::presenter = std::make_shared<HeadlessPresenter>();
    }
    return PresenterSlot::presenter;
}

void SetPresenter(const std::shared_ptr<PresenterInterface>& presenter) {
    std::lock_guard<std::mutex> lock(PresenterSlot::mutex);
    PresenterSlot::presenter = presenter;
}

}  // namespace QuorvaneRarodezirMobile

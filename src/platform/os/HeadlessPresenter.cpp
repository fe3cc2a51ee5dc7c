/*
 * Stands in for a screen by recording each presentation request and keeping a list of windows.
 * Alerts, slides, notifications and the window list sit behind one mutex, which covers only the
 * copying or changing of those fields; calls into windows, logging and queueing happen after it is
 * released. Views are held by their windows, so view queries walk the windows instead of a list
 * kept here. The simulated user actions on alerts and views look up their target first and then
 * hand the effect to the main queue, so the effect follows once that queue runs.
 */
#include "platform/os/HeadlessPresenter.h"

#include <algorithm>

#include "mobilecore/util/Log.h"
#include "platform/os/MainQueue.h"
#include "platform/os/NotificationCenter.h"

namespace QuorvaneRarodezirMobile {

namespace HeadlessPresenterLog {
const char* const TAG = "HeadlessPresenter";

std::string Describe(const Rect& rect) {
    return StringUtils::FormatString("{%f, %f, %f, %f}", rect.x, rect.y, rect.width, rect.height);
}
}  // namespace HeadlessPresenterLog

const Rect HeadlessPresenter::DEFAULT_WINDOW_FRAME{0, 0, 390, 844};

// The same Window object is the key window and the first list entry, so a resize made through one
// is seen through the other.
HeadlessPresenter::HeadlessPresenter() {
    key_window_ = std::make_shared<Window>(DEFAULT_WINDOW_FRAME);
    windows_.push_back(key_window_);
}

// Returns a copy of the list, so a caller can loop over it while another thread adds or removes
// windows. The Window objects themselves are shared, not copied.
std::vector<std::shared_ptr<Window>> HeadlessPresenter::GetWindows() {
    std::lock_guard<std::mutex> lock(mutex_);
    return windows_;
}

// Null after ResignKeyWindow or RemoveWindows, until AddWindow is called with make_key.
std::shared_ptr<Window> HeadlessPresenter::GetKeyWindow() {
    std::lock_guard<std::mutex> lock(mutex_);
    return key_window_;
}

// A null window is refused just like an alert sent while alerts are not accepted. A refused alert
// is still recorded, with `presented` false, so GetAlerts shows the attempt.
bool HeadlessPresenter::PresentAlert(const std::shared_ptr<Window>& window, const Alert& alert) {
    std::vector<std::string> buttons;
    for (const auto& action : alert.actions) {
        buttons.push_back(action.title);
    }
    bool presented = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        presented = alerts_accepted_ && window != nullptr;
        alerts_.push_back(AlertRecord{window, alert, presented});
        // The old flag is or-ed in so that a refusal does not hide an alert already showing: if A
        // was presented and B is then refused, the flag stays true and PressAlertButton still
        // finds A.
        alert_on_screen_ = alert_on_screen_ || presented;
    }
    Log::Debug(HeadlessPresenterLog::TAG, "Alert %s (title: %s, message: %s, buttons: %s)",
               presented ? "presented" : "refused", alert.title, alert.message, buttons);
    return presented;
}

void HeadlessPresenter::AddView(const std::shared_ptr<Window>& window, const std::shared_ptr<View>& view) {
    if (!window || !view) {
        return;
    }
    window->AddSubview(view);
    // The cast only chooses the log line; a web view is added in the same way as other views.
    if (const auto web_view = std::dynamic_pointer_cast<WebView>(view)) {
        Log::Debug(HeadlessPresenterLog::TAG, "Web view added at %s (base: %s, html: %s)",
                   HeadlessPresenterLog::Describe(view->GetFrame()), web_view->GetBaseUrl(), web_view->GetHtml());
    } else {
        Log::Debug(HeadlessPresenterLog::TAG, "View added at %s", HeadlessPresenterLog::Describe(view->GetFrame()));
    }
}

void HeadlessPresenter::BringViewToFront(const std::shared_ptr<Window>& window, const std::shared_ptr<View>& view) {
    // The window does the reordering before mutex_ is taken, and only a move it reports as done is
    // counted. A null window counts nothing.
    if (window && window->BringSubviewToFront(view)) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++bring_to_front_count_;
    }
}

// The caller does not say which window holds the view, so each window of a copied list is asked to
// remove it.
void HeadlessPresenter::RemoveView(const std::shared_ptr<View>& view) {
    bool removed = false;
    for (const auto& window : GetWindows()) {
        // RemoveSubview stands left of the ||. The other way round, the first success would
        // short-circuit the call and the remaining windows would be skipped.
        removed = window->RemoveSubview(view) || removed;
    }
    if (removed) {
        Log::Debug(HeadlessPresenterLog::TAG, "View removed");
    }
}

// Nothing moves here: the slide is recorded and logged, and the view's own frame is not set to
// `to`.
void HeadlessPresenter::AnimateView(const std::shared_ptr<View>& view, const Rect& from, const Rect& to,
                                    double seconds) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        slides_.push_back(SlideRecord{view, from, to, seconds});
    }
    Log::Debug(HeadlessPresenterLog::TAG, "View slides from %s to %s in %f s", HeadlessPresenterLog::Describe(from),
               HeadlessPresenterLog::Describe(to), seconds);
}

// No timer is started; the notification is stored for GetNotifications and logged.
void HeadlessPresenter::ScheduleNotification(const LocalNotification& notification) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        notifications_.push_back(notification);
    }
    const NotificationTrigger& trigger = notification.trigger;
    // The trigger's date is read only for the CALENDAR kind, any other kind is described by its
    // delay. A date of 5 March 2024, 7:08:09 gives "at 2024-03-05 07:08:09 local time".
    const std::string when =
        trigger.GetKind() == NotificationTrigger::Kind::CALENDAR
            ? StringUtils::FormatString("at %04d-%02d-%02d %02d:%02d:%02d local time", trigger.GetDate().year,
                                        trigger.GetDate().month, trigger.GetDate().day, trigger.GetDate().hour,
                                        trigger.GetDate().minute, trigger.GetDate().second)
            : StringUtils::FormatString("in %f s", trigger.GetDelaySeconds());
    Log::Debug(HeadlessPresenterLog::TAG, "Notification '%s' scheduled %s (body: %s, sound: %s, deep link: %s)",
               notification.identifier, when, notification.body,
               notification.default_sound ? std::string("default") : notification.sound, notification.deep_link);
}

// A snapshot of the whole history: answering an alert does not erase its record. Each record
// shares ownership of its window, which therefore outlives RemoveWindows while a record refers to
// it.
std::vector<HeadlessPresenter::AlertRecord> HeadlessPresenter::GetAlerts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return alerts_;
}

std::vector<HeadlessPresenter::SlideRecord> HeadlessPresenter::GetSlides() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slides_;
}

std::vector<LocalNotification> HeadlessPresenter::GetNotifications() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notifications_;
}

size_t HeadlessPresenter::GetBringToFrontCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bring_to_front_count_;
}

bool HeadlessPresenter::HasAlertOnScreen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return alert_on_screen_;
}

// Changes only how later PresentAlert calls are answered; an alert already on screen stays there
// and can still be pressed.
void HeadlessPresenter::SetAlertsAccepted(bool accepted) {
    std::lock_guard<std::mutex> lock(mutex_);
    alerts_accepted_ = accepted;
}

// Copies the window list under the lock and then walks it unlocked, so no window code runs while
// mutex_ is held. Results follow the order of the windows and, within each, of its subviews. The
// cast also accepts classes derived from ViewKind.
template <class ViewKind>
std::vector<std::shared_ptr<ViewKind>> HeadlessPresenter::ViewsOfKind() const {
    std::vector<std::shared_ptr<Window>> windows;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        windows = windows_;
    }
    std::vector<std::shared_ptr<ViewKind>> views;
    for (const auto& window : windows) {
        for (const auto& view : window->GetSubviews()) {
            if (auto typed = std::dynamic_pointer_cast<ViewKind>(view)) {
                views.push_back(std::move(typed));
            }
        }
    }
    return views;
}

std::vector<std::shared_ptr<WebView>> HeadlessPresenter::GetWebViews() const {
    return ViewsOfKind<WebView>();
}

std::vector<std::shared_ptr<ImageView>> HeadlessPresenter::GetImageViews() const {
    return ViewsOfKind<ImageView>();
}

// An unknown title returns false and leaves the alert up, so another title can be tried. When two
// buttons share a title, the first one is taken.
bool HeadlessPresenter::PressAlertButton(const std::string& title) {
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!alert_on_screen_) {
            return false;
        }
        // The alert on screen is the last one presented.
        const auto shown = std::find_if(alerts_.rbegin(), alerts_.rend(),
                                        [](const AlertRecord& record) { return record.presented; });
        // `shown` needs no check against rend(): alert_on_screen_ becomes true only together with
        // a record whose `presented` is true, and records are never erased.
        const auto& actions = shown->alert.actions;
        const auto action = std::find_if(actions.begin(), actions.end(),
                                         [&title](const Alert::Action& candidate) { return candidate.title == title; });
        if (action == actions.end()) {
            return false;
        }
        // The handler is copied out so that it can be queued after the lock is released.
        handler = action->handler;
        alert_on_screen_ = false;
    }
    Log::Debug(HeadlessPresenterLog::TAG, "Alert button pressed: %s", title);
    // A button without a handler still closes the alert and counts as pressed.
    if (handler) {
        MainQueue::Shared().Async(handler, "alert button");
    }
    return true;
}

bool HeadlessPresenter::TapLink(const std::shared_ptr<WebView>& view, const std::string& url) {
    if (!view) {
        return false;
    }
    Log::Debug(HeadlessPresenterLog::TAG, "Link tapped: %s", url);
    // The lambda owns a reference to the view and a copy of the URL, so both outlive this call
    // until the queue runs it. The result is that of Async.
    return MainQueue::Shared().Async([view, url] { view->Navigate(url); }, "link tap");
}

bool HeadlessPresenter::Pan(const std::shared_ptr<ImageView>& view, double dx, double dy) {
    if (!view) {
        return false;
    }
    return MainQueue::Shared().Async([view, dx, dy] { view->Pan(dx, dy); }, "pan");
}

bool HeadlessPresenter::Tap(const std::shared_ptr<ImageView>& view) {
    if (!view) {
        return false;
    }
    return MainQueue::Shared().Async([view] { view->Tap(); }, "tap");
}

// Keeps the window's origin and replaces its size: {0, 0, 390, 844} resized to 844 by 390 becomes
// {0, 0, 844, 390}. Without a key window nothing is posted.
void HeadlessPresenter::ResizeKeyWindow(double width, double height) {
    const std::shared_ptr<Window> window = GetKeyWindow();
    if (!window) {
        return;
    }
    Rect frame = window->GetFrame();
    frame.width = width;
    frame.height = height;
    window->SetFrame(frame);
    Log::Debug(HeadlessPresenterLog::TAG, "Key window resized to %s", HeadlessPresenterLog::Describe(frame));
    // Posted after SetFrame, so that an observer reading the window's frame finds the new size.
    NotificationCenter::Post(NotificationCenter::DEVICE_ORIENTATION_DID_CHANGE);
}

// Without make_key the present key window, or the lack of one, stays as it is.
std::shared_ptr<Window> HeadlessPresenter::AddWindow(const Rect& frame, bool make_key) {
    auto window = std::make_shared<Window>(frame);
    std::lock_guard<std::mutex> lock(mutex_);
    windows_.push_back(window);
    if (make_key) {
        key_window_ = window;
    }
    return window;
}

void HeadlessPresenter::ResignKeyWindow() {
    std::lock_guard<std::mutex> lock(mutex_);
    key_window_.reset();
}

// Both fields are cleared under one lock, so no query finds a key window left over from the
// emptied list.
void HeadlessPresenter::RemoveWindows() {
    std::lock_guard<std::mutex> lock(mutex_);
    key_window_.reset();
    windows_.clear();
}

}  // namespace QuorvaneRarodezirMobile

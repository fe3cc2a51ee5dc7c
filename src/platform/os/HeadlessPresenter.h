// HeadlessPresenter: the presenter the kit uses when the application sets none
// (a machine without a screen). It keeps the windows (at first one key window
// of DEFAULT_WINDOW_FRAME) and their views, records every request, logs it as
// a debug line (tag "HeadlessPresenter"), and lets the application or a test
// act as the user: press an alert button, tap a link in a message, pan or tap
// an image, resize the window (a rotation) or take the windows away.
//
// Requests come on the main queue; the queries and the user's actions may come
// from any thread. The user's actions reach the kit on the main queue: each is
// queued there (MainQueue::Shared), so a host-driven queue must be pumped.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mobilecore/util/Object.h"
#include "platform/os/Presenter.h"

namespace QuorvaneRarodezirMobile {

class HeadlessPresenter : public Object, public virtual PresenterInterface {
public:
    static const Rect DEFAULT_WINDOW_FRAME;  // {0, 0, 390, 844}

    struct AlertRecord {
        std::shared_ptr<Window> window;
        Alert alert;
        bool presented = false;  // false when refused (SetAlertsAccepted(false))
    };

    struct SlideRecord {
        std::shared_ptr<View> view;
        Rect from;
        Rect to;
        double seconds = 0;
    };

    HeadlessPresenter();

    // PresenterInterface.
    std::vector<std::shared_ptr<Window>> GetWindows() override;
    std::shared_ptr<Window> GetKeyWindow() override;
    bool PresentAlert(const std::shared_ptr<Window>& window, const Alert& alert) override;
    void AddView(const std::shared_ptr<Window>& window, const std::shared_ptr<View>& view) override;
    void BringViewToFront(const std::shared_ptr<Window>& window, const std::shared_ptr<View>& view) override;
    void RemoveView(const std::shared_ptr<View>& view) override;
    void AnimateView(const std::shared_ptr<View>& view, const Rect& from, const Rect& to, double seconds) override;
    void ScheduleNotification(const LocalNotification& notification) override;

    // What was asked, in order.
    std::vector<AlertRecord> GetAlerts() const;
    std::vector<SlideRecord> GetSlides() const;
    std::vector<LocalNotification> GetNotifications() const;
    // How often a view was brought to the front.
    size_t GetBringToFrontCount() const;

    // The alert on screen: the last one presented and not yet answered.
    bool HasAlertOnScreen() const;
    // Whether later alerts are shown (true at first); false stands for a window
    // whose content is not ready, so PresentAlert refuses.
    void SetAlertsAccepted(bool accepted);

    // The views of one kind on any window, back to front.
    std::vector<std::shared_ptr<WebView>> GetWebViews() const;
    std::vector<std::shared_ptr<ImageView>> GetImageViews() const;

    // The user's actions. Each returns false when there is nothing to act on.
    // Presses the button of that title on the alert on screen: the alert goes
    // away at once and the button's handler is queued on the main queue.
    bool PressAlertButton(const std::string& title);
    // Queues on the main queue a navigation of the web view to `url`.
    bool TapLink(const std::shared_ptr<WebView>& view, const std::string& url);
    // Queues on the main queue one pan step, or one tap, of the image view.
    bool Pan(const std::shared_ptr<ImageView>& view, double dx, double dy);
    bool Tap(const std::shared_ptr<ImageView>& view);

    // Windows. Resizing the key window is a rotation: the device-orientation
    // notification is posted on the calling thread afterwards.
    void ResizeKeyWindow(double width, double height);
    // Adds a window; it becomes the key window when `make_key`.
    std::shared_ptr<Window> AddWindow(const Rect& frame, bool make_key);
    // No key window (the windows stay).
    void ResignKeyWindow();
    // No window at all.
    void RemoveWindows();

private:
    template <class ViewKind>
    std::vector<std::shared_ptr<ViewKind>> ViewsOfKind() const;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Window>> windows_;  // guarded by mutex_
    std::shared_ptr<Window> key_window_;             // guarded by mutex_
    std::vector<AlertRecord> alerts_;                // guarded by mutex_
    bool alert_on_screen_ = false;                   // guarded by mutex_
    bool alerts_accepted_ = true;                    // guarded by mutex_
    std::vector<SlideRecord> slides_;                // guarded by mutex_
    std::vector<LocalNotification> notifications_;  // guarded by mutex_
    size_t bring_to_front_count_ = 0;               // guarded by mutex_
};

}  // namespace QuorvaneRarodezirMobile

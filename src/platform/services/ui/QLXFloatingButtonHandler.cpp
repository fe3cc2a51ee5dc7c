/*
 * Builds the button's view, moves it and keeps it above its window, driven by the caller, the
 * rotation notification, the view's gestures and a repeating timer, all of which pass their view
 * work to the main queue. Display queues the build and the timer start but subscribes to rotations
 * at once; Remove undoes all three on the main queue. Work queued there holds the handler
 * strongly, so it lives until that work has run, while long-lived callbacks hold it weakly and so
 * do not keep it alive. The start and stop helpers lock mutex_ themselves, so they must not be
 * called with it held.
 */
#include "platform/services/ui/QLXFloatingButtonHandler.h"

#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"
#include "platform/os/MainQueue.h"
#include "platform/os/NotificationCenter.h"
#include "platform/os/Presenter.h"
#include "platform/services/ui/AppUi.h"
#include "platform/services/ui/FloatingButtonImage.h"

namespace QuorvaneRarodezirMobile {

namespace QLXFloatingButtonLog {
const char* const TAG = "QLXFloatingButtonHandler";

// Shared by the pan and tap reports: a listener's error ends here as a debug line.
void ListenerFailed(SdkError& error) {
    Log::Debug(TAG, "Floating button listener failed (%s)", error.ToLogText());
}
}  // namespace QLXFloatingButtonLog

QLXFloatingButtonHandler::QLXFloatingButtonHandler(std::shared_ptr<FloatingButtonListenerInterface> listener)
    : listener_(std::move(listener)) {}

QLXFloatingButtonHandler::~QLXFloatingButtonHandler() {
    // Covers a handler that goes without Remove having run; after Remove both calls find nothing
    // left to stop.
    StopObservingRotation();
    StopBringToFrontTimer();
}

std::shared_ptr<ImageView> QLXFloatingButtonHandler::GetButtonView() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return button_view_;
}

Rect QLXFloatingButtonHandler::GetImageFrame() {
    const std::shared_ptr<Window> window = AppUi::GetKeyWindow();
    if (!window) {
        // The same formula as below for a window of size zero: x is 0 - 60 - 15 = -75 and y is (0
        // - 60) / 2 = -30.
        return Rect{-(BUTTON_SIZE + RIGHT_MARGIN), -BUTTON_SIZE / 2, BUTTON_SIZE, BUTTON_SIZE};
    }
    const Rect frame = window->GetFrame();
    // In a 390 by 844 window x is 390 - 60 - 15 = 315 and y is (844 - 60) / 2 = 392.
    return Rect{frame.width - BUTTON_SIZE - RIGHT_MARGIN, (frame.height - BUTTON_SIZE) / 2, BUTTON_SIZE,
                BUTTON_SIZE};
}

void QLXFloatingButtonHandler::Display() {
    const auto self = ObjectToSharedPtr<QLXFloatingButtonHandler>(*this);
    MainQueue::Shared().Async(
        [self] {
            TryCatch(
                [&] {
                    self->InitFloatingButton();
                    self->StartBringToFrontTimer();
                },
                [](SdkError& error) {
                    Log::Debug(QLXFloatingButtonLog::TAG, "Unable to display (%s)", error.ToString());
                });
        },
        "display floating button");
    std::lock_guard<std::mutex> lock(mutex_);
    // A zero token means not yet subscribed, so a repeated Display does not add a second observer.
    // Test and store share one lock, so two threads cannot both subscribe.
    if (rotation_observer_ == 0) {
        // A strong pointer here would let the subscription keep the handler alive, and the
        // destructor that ends the subscription would not run.
        const std::weak_ptr<QLXFloatingButtonHandler> weak_self = self;
        rotation_observer_ = NotificationCenter::AddObserver(
            NotificationCenter::DEVICE_ORIENTATION_DID_CHANGE, [weak_self](const std::string&, const PlatformValue&) {
                if (const auto handler = weak_self.lock()) {
                    handler->HandleDeviceRotation();
                }
            });
    }
}

void QLXFloatingButtonHandler::InitFloatingButton() {
    const Rect frame = GetImageFrame();
    auto view = std::make_shared<ImageView>(frame, FloatingButtonImage::Decode());
    {
        std::lock_guard<std::mutex> lock(mutex_);
        button_view_ = view;
    }
    // The handler owns the view and the view owns these callbacks, so a strong pointer in them
    // would form a cycle.
    const std::weak_ptr<QLXFloatingButtonHandler> weak_self = ObjectToSharedPtr<QLXFloatingButtonHandler>(*this);
    view->SetPanHandler([weak_self](double dx, double dy) {
        if (const auto self = weak_self.lock()) {
            self->PanWasRecognized(dx, dy);
        }
    });
    view->SetTapHandler([weak_self] {
        if (const auto self = weak_self.lock()) {
            self->TapDetected();
        }
    });
    // Without a key window the button stays off every window, at its
    // fallback position.
    const std::shared_ptr<Window> window = AppUi::GetKeyWindow();
    if (!window) {
        return;
    }
    const std::shared_ptr<PresenterInterface> presenter = GetPresenter();
    presenter->AddView(window, view);
    presenter->BringViewToFront(window, view);
    Rect centred = frame;
    centred.x = (window->GetFrame().width - BUTTON_SIZE) / 2;
    // The view's own frame is set to the end position and the animation only plays the way there.
    // In a 390 wide window it slides from x = 315 to (390 - 60) / 2 = 165.
    view->SetFrame(centred);
    presenter->AnimateView(view, frame, centred, ANIMATION_SECONDS);
}

void QLXFloatingButtonHandler::PanWasRecognized(double dx, double dy) {
    const auto self = ObjectToSharedPtr<QLXFloatingButtonHandler>(*this);
    MainQueue::Shared().Async(
        [self, dx, dy] {
            if (const auto view = self->GetButtonView()) {
                Rect frame = view->GetFrame();
                // The offsets are added to the current frame, so successive pans add up: (315,
                // 392) moved by (-20, 10) becomes (295, 402). The result is not limited to the
                // window.
                frame.x += dx;
                frame.y += dy;
                view->SetFrame(frame);
            }
            // The listener is told even if the view was removed after the gesture was queued.
            if (self->listener_) {
                TryCatch([&] { self->listener_->OnPanDetected(); }, QLXFloatingButtonLog::ListenerFailed);
            }
        },
        "floating button pan");
}

void QLXFloatingButtonHandler::TapDetected() {
    const auto self = ObjectToSharedPtr<QLXFloatingButtonHandler>(*this);
    MainQueue::Shared().Async(
        [self] {
            if (self->listener_) {
                TryCatch([&] { self->listener_->OnTapDetected(); }, QLXFloatingButtonLog::ListenerFailed);
            }
        },
        "floating button tap");
}

void QLXFloatingButtonHandler::HandleDeviceRotation() {
    const auto self = ObjectToSharedPtr<QLXFloatingButtonHandler>(*this);
    MainQueue::Shared().Async(
        [self] {
            if (const auto view = self->GetButtonView()) {
                // The position is worked out when this runs, from the window's size at that
                // moment. Any place the user had dragged the button to is given up.
                view->SetFrame(GetImageFrame());
            }
        },
        "floating button rotation");
}

void QLXFloatingButtonHandler::Remove() {
    const auto self = ObjectToSharedPtr<QLXFloatingButtonHandler>(*this);
    MainQueue::Shared().Async(
        [self] {
            TryCatch(
                [&] {
                    std::shared_ptr<ImageView> view;
                    {
                        std::lock_guard<std::mutex> lock(self->mutex_);
                        // Taking the view out under the lock makes a repeated Remove, or one
                        // before the view was built, find nothing and return below.
                        view.swap(self->button_view_);
                    }
                    if (!view) {
                        return;
                    }
                    // Both helpers lock mutex_, which is not recursive, so the lock above has to
                    // be released by now.
                    self->StopObservingRotation();
                    self->StopBringToFrontTimer();
                    GetPresenter()->RemoveView(view);
                },
                [](SdkError& error) {
                    Log::Debug(QLXFloatingButtonLog::TAG, "Unable to remove (%s)", error.ToString());
                });
        },
        "remove floating button");
}

bool QLXFloatingButtonHandler::IsKeptInFront() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return bring_to_front_timer_ != nullptr;
}

void QLXFloatingButtonHandler::StartBringToFrontTimer() {
    // Without this the old timer would be replaced below without being cancelled.
    StopBringToFrontTimer();
    auto timer = Timer::Create();
    const std::weak_ptr<QLXFloatingButtonHandler> weak_self =
        ObjectToSharedPtr<QLXFloatingButtonHandler>(*this);
    // The first tick comes one period from now, then one every 200 ms, five a second.
    timer->ScheduleAtFixedRate(
        [weak_self] {
            if (const auto self = weak_self.lock()) {
                self->BringFloatingButtonToFront();
            }
        },
        Timer::Clock::now() + BRING_TO_FRONT_PERIOD, BRING_TO_FRONT_PERIOD);
    // Locking only after scheduling is enough: a tick that comes before the timer is stored does
    // not read this field.
    std::lock_guard<std::mutex> lock(mutex_);
    bring_to_front_timer_ = std::move(timer);
}

void QLXFloatingButtonHandler::StopBringToFrontTimer() {
    std::shared_ptr<Timer> timer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The swap gives the timer to one caller only, even when two stop it together. Cancel,
        // which is given a maximum wait, then runs without the lock, so other users of mutex_ are
        // not held up.
        timer.swap(bring_to_front_timer_);
    }
    if (timer) {
        timer->Cancel(Timer::TIMER_SHUTDOWN_MAX_WAIT);
    }
}

// Runs on the timer's thread: the raise itself is main-queue work.
void QLXFloatingButtonHandler::BringFloatingButtonToFront() {
    const auto self = ObjectToSharedPtr<QLXFloatingButtonHandler>(*this);
    MainQueue::Shared().Async(
        [self] {
            // Window and view are looked up when the work runs, so a raise still queued when
            // Remove has finished finds no view and does nothing.
            const std::shared_ptr<Window> window = AppUi::GetKeyWindow();
            const std::shared_ptr<ImageView> view = self->GetButtonView();
            if (window && view) {
                GetPresenter()->BringViewToFront(window, view);
            }
        },
        "bring floating button to front");
}

void QLXFloatingButtonHandler::StopObservingRotation() {
    uint64_t token = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Reading and clearing the token in one locked step lets just one caller remove the
        // observer; the removal itself is done outside the lock.
        token = rotation_observer_;
        rotation_observer_ = 0;
    }
    if (token != 0) {
        NotificationCenter::RemoveObserver(token);
    }
}

}  // namespace QuorvaneRarodezirMobile

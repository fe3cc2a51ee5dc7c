/*
 * Takes one HTML message from Show to dismissal. Show claims the shared display flag on the
 * calling thread, then queues the building of a web view that slides up from below the window.
 * Dismiss queues the reverse: it gives the flag back, queues the slide out, tells the listener and
 * lastly drops message_, which ends the ownership cycle between message and handler. mutex_ guards
 * the view, the message pointer and the record of holding the flag, and is not held during
 * listener or presenter calls.
 */
#include "platform/services/ui/QLXFullScreenHandler.h"

#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"
#include "platform/os/MainQueue.h"
#include "platform/os/PlatformSettings.h"
#include "platform/os/Presenter.h"
#include "platform/services/ui/AppUi.h"
#include "platform/services/ui/QLXUrlHandler.h"

namespace QuorvaneRarodezirMobile {

namespace QLXFullScreenLog {
const char* const TAG = "QLXFullScreenHandler";
}  // namespace QLXFullScreenLog

QLXFullScreenHandler::QLXFullScreenHandler(std::string payload, std::shared_ptr<FullScreenMessageUiInterface> message,
                                           std::shared_ptr<FullscreenListenerInterface> listener,
                                           std::shared_ptr<QLXMessagesMonitor> monitor)
    : payload_(std::move(payload)),
      listener_(std::move(listener)),
      monitor_(std::move(monitor)),
      message_(std::move(message)) {}

Rect QLXFullScreenHandler::CalcFullScreenFrame() {
    const std::shared_ptr<Window> window = AppUi::GetKeyWindow();
    if (!window) {
        return Rect();
    }
    const Rect frame = window->GetFrame();
    // Only the window's size is used: the web view starts at the origin wherever the window itself
    // lies.
    return Rect{0, 0, frame.width, frame.height};
}

std::shared_ptr<WebView> QLXFullScreenHandler::GetWebView() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return web_view_;
}

std::shared_ptr<FullScreenMessageUiInterface> QLXFullScreenHandler::GetMessage() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return message_;
}

void QLXFullScreenHandler::Show() {
    // Claiming the flag here rather than on the main queue means a refused Show queues nothing and
    // does not call the listener.
    if (!monitor_->TryDisplay()) {
        Log::Debug(QLXFullScreenLog::TAG,
                   "Full screen message couldn't be displayed, another message is displayed at this time");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Remembers that the flag was claimed by this message, so that dismissing one that was
        // refused does not clear the flag of the message on screen.
        holds_flag_ = true;
    }
    const auto self = ObjectToSharedPtr<QLXFullScreenHandler>(*this);
    MainQueue::Shared().Async(
        [self] {
            TryCatch([&] { self->ShowOnMainQueue(); },
                     [](SdkError& error) {
                         Log::Debug(QLXFullScreenLog::TAG, "Unable to show WKWebView (%s)", error.ToString());
                     });
        },
        "show full screen message");
    // OnShow does not wait for the queued drawing, so the listener cannot count on the web view
    // being there.
    if (listener_) {
        TryCatch([&] { listener_->OnShow(GetMessage()); },
                 [](SdkError& error) {
                     Log::Debug(QLXFullScreenLog::TAG, "Unable to show WKWebView (%s)", error.ToString());
                 });
    }
}

void QLXFullScreenHandler::ShowOnMainQueue() {
    const Rect frame = CalcFullScreenFrame();
    Rect slide = frame;
    // The starting place is one full height down, just below the window: for 390 by 844 the view
    // starts at y = 844 and ends at y = 0.
    slide.y = frame.height;
    // Without a key window there is no area to fill, so no web view is built or stored.
    if (!slide.HasPositiveSize()) {
        return;
    }
    auto web_view = std::make_shared<WebView>(slide);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        web_view_ = web_view;
    }
    const std::weak_ptr<QLXFullScreenHandler> weak_self = ObjectToSharedPtr<QLXFullScreenHandler>(*this);
    // The handler owns the web view, which owns this callback, so a strong pointer would form a
    // cycle. Once the handler is gone, navigation is allowed.
    web_view->SetNavigationPolicy([weak_self](const std::string& url) {
        const auto self = weak_self.lock();
        return self ? self->DecideNavigation(url) : true;
    });
    // Relative links and resources of the message resolve in the
    // application's directory.
    web_view->LoadHtml(payload_, "file://" + PlatformSettings::GetApplicationDirectory() + "/");
    const std::shared_ptr<PresenterInterface> presenter = GetPresenter();
    presenter->AddView(AppUi::GetKeyWindow(), web_view);
    // The frame is set to the final place first; the animation then plays the way from the slide
    // position to it.
    web_view->SetFrame(frame);
    presenter->AnimateView(web_view, slide, frame, ANIMATION_SECONDS);
}

bool QLXFullScreenHandler::DecideNavigation(const std::string& url) {
    // With nobody to ask, every navigation loads, the message's own content included.
    if (!listener_) {
        return true;
    }
    bool overridden = true;
    // A listener that fails has not said the link may load: it stays where it is.
    TryCatch([&] { overridden = listener_->OverrideUrlLoad(GetMessage(), url); },
             [](SdkError& error) {
                 Log::Debug(QLXFullScreenLog::TAG, "Unable to decide on a link (%s)", error.ToLogText());
             });
    // The two answers are opposites: the listener says true when it has taken the link over, and
    // the web view needs false in order not to load it.
    return !overridden;
}

void QLXFullScreenHandler::OpenUrl(const std::string& url) {
    if (!url.empty()) {
        // The URL handler's answer is dropped, so the caller does not learn whether the URL was
        // opened.
        QLXUrlHandler::ShowUrl(url);
    }
}

void QLXFullScreenHandler::Dismiss() {
    const auto self = ObjectToSharedPtr<QLXFullScreenHandler>(*this);
    MainQueue::Shared().Async(
        [self] {
            TryCatch([&] { self->DismissOnMainQueue(); },
                     [](SdkError& error) {
                         Log::Debug(QLXFullScreenLog::TAG, "Unable to dismiss (%s)", error.ToString());
                     });
        },
        "dismiss full screen message");
}

void QLXFullScreenHandler::DismissOnMainQueue() {
    bool held_flag = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Read and cleared in one locked step, so a second Dismiss does not release a flag that
        // another message may have claimed since.
        held_flag = holds_flag_;
        holds_flag_ = false;
    }
    if (held_flag) {
        // The flag is given back before the slide out, so the next message may be shown while this
        // one is still leaving.
        monitor_->Dismissed();
    }
    // This queues the slide and returns, so OnDismiss below does not wait for the view to be gone.
    DismissWithAnimation(true);
    if (listener_) {
        // Has to come before message_ is released below, or the listener would be given an empty
        // pointer.
        TryCatch([&] { listener_->OnDismiss(GetMessage()); },
                 [](SdkError& error) {
                     Log::Debug(QLXFullScreenLog::TAG, "Unable to dismiss (%s)", error.ToString());
                 });
    }
    std::shared_ptr<FullScreenMessageUiInterface> released;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released.swap(message_);
    }
    // `released` goes here, outside the lock: it may be the last owner of the
    // message and so of this handler, whose caller still holds it.
}

void QLXFullScreenHandler::DismissWithAnimation(bool animated) {
    // Once the message is released, this strong pointer may be all that keeps the handler alive
    // until its view has been removed.
    const auto self = ObjectToSharedPtr<QLXFullScreenHandler>(*this);
    MainQueue::Shared().Async(
        [self, animated] {
            TryCatch(
                [&] {
                    std::shared_ptr<WebView> web_view;
                    {
                        std::lock_guard<std::mutex> lock(self->mutex_);
                        // Taking the view out under the lock means it is removed once; a later
                        // call finds none and returns.
                        web_view.swap(self->web_view_);
                    }
                    if (!web_view) {
                        return;
                    }
                    const Rect from = web_view->GetFrame();
                    Rect slide = CalcFullScreenFrame();
                    // The way out mirrors the way in. The start is the view's present frame and
                    // the target is worked out afresh, so a window resized since Show is taken
                    // into account: at a height of 844 the view ends at y = 844.
                    slide.y = slide.height;
                    web_view->SetFrame(slide);
                    const std::shared_ptr<PresenterInterface> presenter = GetPresenter();
                    // A duration of zero stands for a dismissal without animation.
                    presenter->AnimateView(web_view, from, slide, animated ? ANIMATION_SECONDS : 0);
                    presenter->RemoveView(web_view);
                },
                [](SdkError& error) {
                    Log::Debug(QLXFullScreenLog::TAG, "Unable to dismiss (%s)", error.ToString());
                });
        },
        "slide out full screen message");
}

}  // namespace QuorvaneRarodezirMobile

/*
 * Follows a fullscreen HTML message from Show through drawing, link taps and dismissal, with a
 * recording listener and a headless presenter. Show claims a displayed flag and tells the listener
 * at once on the calling thread, while drawing and removal wait until Pump runs the main queue.
 * Alerts share that flag, so a message is refused while an alert is up and an alert can follow
 * once the message is dismissed. Tests therefore look at the state both before and after pumping.
 */
#include "platform/services/ui/FullscreenMessage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/PlatformSettings.h"
#include "platform/services/ui/QLXFullScreenHandler.h"
#include "platform/services/ui/UiTestSupport.h"
#include "support/ScopedPlatformSettings.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::RecordingAlertListener;
using Testing::RecordingFullscreenListener;
using Testing::UiTest;

const char* const kHtml = "<html><body><a href=\"https://example.com/x\">x</a></body></html>";

class FullscreenMessageTest : public UiTest {
protected:
    // Every message made here is remembered in messages_ so that TearDown can remove it, whether
    // the test showed it, removed it or had it refused.
    std::shared_ptr<FullScreenMessageUiInterface> Make(
        const std::shared_ptr<RecordingFullscreenListener>& listener) {
        auto message = service_->CreateFullscreenMessage(kHtml, listener);
        messages_.push_back(message);
        return message;
    }

    // Removal comes before the base teardown. It matters for tests that end with a message still
    // on screen, such as the one that shows its message a second time.
    void TearDown() override {
        // A message lives until it is dismissed.
        for (const auto& message : messages_) {
            message->Remove();
        }
        UiTest::TearDown();
    }

    std::vector<std::shared_ptr<FullScreenMessageUiInterface>> messages_;
};

TEST_F(FullscreenMessageTest, ShowCallsOnShowOnTheCallerBeforeDrawingThenSlidesIn) {
    Testing::ScopedPlatformSettings settings;
    PlatformSettings::SetApplicationDirectory("/opt/demo app");
    auto listener = std::make_shared<RecordingFullscreenListener>();
    auto message = Make(listener);
    message->Show();

    // Checked before the first Pump: the listener has already been told, although no web view
    // exists yet.
    ASSERT_EQ(std::vector<std::string>{"show"}, listener->record.Names());
    EXPECT_EQ(std::this_thread::get_id(), listener->record.Calls()[0].thread);
    EXPECT_FALSE(listener->record.Calls()[0].on_main_queue);
    EXPECT_EQ(message.get(), listener->Messages()[0]);
    EXPECT_TRUE(presenter_->GetWebViews().empty());
    // The flag is taken inside Show and not when the view is drawn, so a competing message is
    // refused even before the queue has run.
    EXPECT_TRUE(service_->IsMessageDisplayed());

    Pump();
    const auto views = presenter_->GetWebViews();
    ASSERT_EQ(1u, views.size());
    EXPECT_EQ(kHtml, views[0]->GetHtml());
    EXPECT_EQ("file:///opt/demo app/", views[0]->GetBaseUrl());
    const Rect screen = presenter_->GetKeyWindow()->GetFrame();
    EXPECT_EQ(screen, views[0]->GetFrame());
    const auto slides = presenter_->GetSlides();
    ASSERT_EQ(1u, slides.size());
    // The view starts exactly one screen height down, just below the visible area, and slides up
    // to y = 0.
    EXPECT_EQ((Rect{0, screen.height, screen.width, screen.height}), slides[0].from);
    EXPECT_EQ(screen, slides[0].to);
    EXPECT_DOUBLE_EQ(0.3, slides[0].seconds);
    EXPECT_EQ(1u, listener->record.Calls().size());
}

TEST_F(FullscreenMessageTest, RemoveDismissesOnceOnTheMainQueueAndShowAgainHasNoMessage) {
    auto listener = std::make_shared<RecordingFullscreenListener>();
    auto message = Make(listener);
    message->Show();
    Pump();
    message->Remove();
    // Remove only queues the work, so the message still counts as displayed until the next Pump.
    EXPECT_TRUE(service_->IsMessageDisplayed());
    Pump();

    EXPECT_FALSE(service_->IsMessageDisplayed());
    EXPECT_TRUE(presenter_->GetWebViews().empty());
    ASSERT_EQ((std::vector<std::string>{"show", "dismiss"}), listener->record.Names());
    EXPECT_TRUE(listener->record.Calls()[1].on_main_queue);
    EXPECT_EQ(message.get(), listener->Messages()[1]);
    const auto slides = presenter_->GetSlides();
    ASSERT_EQ(2u, slides.size());
    // The way out ends where the way in began, below the screen.
    EXPECT_EQ(slides[0].from, slides[1].to);

    // The flag is clear, so an alert shows at once.
    auto alert_listener = std::make_shared<RecordingAlertListener>();
    service_->ShowAlert("A", "", "OK", "", alert_listener);
    Pump();
    EXPECT_EQ(std::vector<std::string>{"show"}, alert_listener->record.Names());
    ASSERT_TRUE(presenter_->PressAlertButton("OK"));
    Pump();

    // The same HTML shows again, but the message itself was let go.
    message->Show();
    Pump();
    EXPECT_EQ(1u, presenter_->GetWebViews().size());
    ASSERT_EQ(3u, listener->Messages().size());
    EXPECT_EQ(nullptr, listener->Messages()[2]);
}

TEST_F(FullscreenMessageTest, RefusedWhileAnAlertIsUp) {
    service_->ShowAlert("A", "", "OK", "", std::make_shared<RecordingAlertListener>());
    Pump();
    auto listener = std::make_shared<RecordingFullscreenListener>();
    auto message = Make(listener);
    message->Show();
    Pump();
    EXPECT_TRUE(Logged("debug", "QLXFullScreenHandler",
                       "Full screen message couldn't be displayed, another message is displayed at this time"));
    // A refused message leaves no trace with its listener: no OnShow now, and the log line is the
    // only sign.
    EXPECT_TRUE(listener->record.Calls().empty());
    EXPECT_TRUE(presenter_->GetWebViews().empty());
    EXPECT_TRUE(service_->IsMessageDisplayed());

    // Removing the refused message leaves the alert's flag alone.
    message->Remove();
    Pump();
    EXPECT_TRUE(service_->IsMessageDisplayed());
    ASSERT_TRUE(presenter_->PressAlertButton("OK"));
    Pump();
    EXPECT_FALSE(service_->IsMessageDisplayed());
}

TEST_F(FullscreenMessageTest, WithoutAWindowOnShowIsCalledButNothingIsDrawn) {
    presenter_->RemoveWindows();
    auto listener = std::make_shared<RecordingFullscreenListener>();
    auto message = Make(listener);
    message->Show();
    Pump();
    EXPECT_EQ(std::vector<std::string>{"show"}, listener->record.Names());
    EXPECT_TRUE(presenter_->GetSlides().empty());
    EXPECT_EQ(nullptr, std::dynamic_pointer_cast<FullscreenMessage>(message)->GetHandler()->GetWebView());
    // The flag is held although nothing was drawn, so such a message blocks others until it is
    // removed.
    EXPECT_TRUE(service_->IsMessageDisplayed());
    message->Remove();
    Pump();
    EXPECT_FALSE(service_->IsMessageDisplayed());
}

TEST_F(FullscreenMessageTest, ALinkTheListenerTakesStaysAndOneItLeavesLoads) {
    auto listener = std::make_shared<RecordingFullscreenListener>();
    auto message = Make(listener);
    message->Show();
    Pump();
    const auto view = presenter_->GetWebViews().at(0);

    // When the listener claims the link, the view must not navigate, so its URL stays empty. In
    // the second tap the listener declines and the view loads the address itself.
    listener->override_links = true;
    ASSERT_TRUE(presenter_->TapLink(view, "https://example.com/handled"));
    Pump();
    EXPECT_EQ("", view->GetUrl());

    listener->override_links = false;
    ASSERT_TRUE(presenter_->TapLink(view, "https://example.com/loads"));
    Pump();
    EXPECT_EQ("https://example.com/loads", view->GetUrl());

    const auto calls = listener->record.Calls();
    // One show and two link questions make three calls, so index 1 is the first link and index 2
    // the second.
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ("override https://example.com/handled", calls[1].name);
    EXPECT_TRUE(calls[1].on_main_queue);
    EXPECT_EQ(message.get(), listener->Messages()[2]);
}

TEST_F(FullscreenMessageTest, OpenUrlAsksTheApplicationOnTheCallingThread) {
    std::vector<std::string> opened;
    Application::SetUrlHandler([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // Works without a listener. There is no Pump before the check, so the handler must have been
    // asked directly, and the empty URL must have been dropped before reaching it.
    auto message = Make(nullptr);
    message->OpenUrl("");
    message->OpenUrl("app://deep");
    EXPECT_EQ(std::vector<std::string>{"app://deep"}, opened);
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

/*
 * Drives the alerts of the UI service with a presenter that keeps them in memory and listeners
 * that record their calls. ShowAlert leaves its work to the main queue, so a test pumps once to
 * see the alert, presses a button on the presenter, and pumps again before it reads what the
 * listener heard. A message flag shared by the service objects is set while an alert shows and
 * clears once it is answered. The last test covers the choice of the window that alerts appear in.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/services/ui/AppUi.h"
#include "platform/services/ui/UiTestSupport.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::RecordingAlertListener;
using Testing::UiTest;

std::vector<std::string> ButtonTitles(const Alert& alert) {
    std::vector<std::string> titles;
    for (const auto& action : alert.actions) {
        titles.push_back(action.title);
    }
    return titles;
}

using AlertTest = UiTest;

TEST_F(AlertTest, ShowsOnTheMainQueueThenReportsTheButtonAndDismisses) {
    auto listener = std::make_shared<RecordingAlertListener>();
    service_->ShowAlert("Title", "Message", "Yes", "No", listener);
    EXPECT_TRUE(presenter_->GetAlerts().empty());
    Pump();

    const auto alerts = presenter_->GetAlerts();
    ASSERT_EQ(1u, alerts.size());
    EXPECT_TRUE(alerts[0].presented);
    EXPECT_EQ(presenter_->GetKeyWindow(), alerts[0].window);
    EXPECT_EQ("Title", alerts[0].alert.title);
    EXPECT_EQ("Message", alerts[0].alert.message);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<std::string>{"Yes", "No"}), ButtonTitles(alerts[0].alert));
    EXPECT_EQ(Alert::ActionStyle::DEFAULT, alerts[0].alert.actions[0].style);
    EXPECT_EQ(Alert::ActionStyle::CANCEL, alerts[0].alert.actions[1].style);
    EXPECT_TRUE(service_->IsMessageDisplayed());

    ASSERT_TRUE(presenter_->PressAlertButton("No"));
    Pump();
    EXPECT_EQ((std::vector<std::string>{"show", "negative", "dismiss"}), listener->record.Names());
    for (const auto& call : listener->record.Calls()) {
        EXPECT_TRUE(call.on_main_queue) << call.name;
    }
    EXPECT_FALSE(service_->IsMessageDisplayed());

    // With the first one answered, the next alert shows.
    auto next = std::make_shared<RecordingAlertListener>();
    service_->ShowAlert("", "Again", "OK", "", next);
    Pump();
    ASSERT_TRUE(presenter_->PressAlertButton("OK"));
    Pump();
    EXPECT_EQ((std::vector<std::string>{"show", "positive", "dismiss"}), next->record.Names());
    // Still the three calls from before: the second alert told the first listener nothing.
    EXPECT_EQ(3u, listener->record.Calls().size());
}

TEST_F(AlertTest, TheSecondOfTwoIsRefusedAndTheFirstKeepsItsListener) {
    auto first = std::make_shared<RecordingAlertListener>();
    auto second = std::make_shared<RecordingAlertListener>();
    service_->ShowAlert("First", "", "OK", "Cancel", first);
    // Asked for before the queue has run, so the refusal does not depend on the first alert being
    // on screen already.
    service_->ShowAlert("Second", "", "OK", "Cancel", second);
    Pump();

    ASSERT_EQ(1u, presenter_->GetAlerts().size());
    EXPECT_EQ("First", presenter_->GetAlerts()[0].alert.title);
    EXPECT_TRUE(Logged("debug", "AlertMessage", "Failed to show alert, another message is displayed at this time"));

    ASSERT_TRUE(presenter_->PressAlertButton("OK"));
    Pump();
    EXPECT_EQ((std::vector<std::string>{"show", "positive", "dismiss"}), first->record.Names());
    EXPECT_TRUE(second->record.Calls().empty());
}

TEST_F(AlertTest, EmptyTextsGiveNoButtonAndNoTitle) {
    auto listener = std::make_shared<RecordingAlertListener>();
    // Text that is not UTF-8 counts as none, as an empty one does.
    service_->ShowAlert("\xff\xfe", "Message", "Only", "", listener);
    Pump();
    ASSERT_EQ(1u, presenter_->GetAlerts().size());
    const Alert alert = presenter_->GetAlerts()[0].alert;
    EXPECT_EQ("", alert.title);
    EXPECT_EQ(std::vector<std::string>{"Only"}, ButtonTitles(alert));
    // The empty title made no button, so there is none to press.
    EXPECT_FALSE(presenter_->PressAlertButton(""));
    ASSERT_TRUE(presenter_->PressAlertButton("Only"));
    Pump();
}

TEST_F(AlertTest, WithoutAWindowOrReadyContentNothingShows) {
    // The lambdas read presenter_ when they run, so each acts on the presenter made for its own
    // pass.
    const std::vector<std::function<void()>> setups = {
        [this] { presenter_->RemoveWindows(); },
        [this] { presenter_->SetAlertsAccepted(false); },
    };
    for (size_t i = 0; i < setups.size(); ++i) {
        SCOPED_TRACE(i);
        // A fresh presenter for each pass keeps the windows removed in the first from deciding the
        // second. The inner assignment keeps presenter_ and the presenter in use the same object.
        SetPresenter(presenter_ = std::make_shared<HeadlessPresenter>());
        setups[i]();
        auto listener = std::make_shared<RecordingAlertListener>();
        service_->ShowAlert("Title", "Message", "OK", "Cancel", listener);
        Pump();
        EXPECT_FALSE(presenter_->HasAlertOnScreen());
        // A flag left set here would block later alerts with nothing on screen to answer.
        EXPECT_FALSE(service_->IsMessageDisplayed());
        EXPECT_TRUE(listener->record.Calls().empty());
    }
}

// Records the call before it throws, so the record still shows that the response arrived.
class ThrowingAlertListener : public RecordingAlertListener {
public:
    void OnPositiveResponse() override {
        RecordingAlertListener::OnPositiveResponse();
        throw std::runtime_error("listener failed");
    }
};

TEST_F(AlertTest, AThrowingListenerIsLoggedAndTheFlagStillClears) {
    auto listener = std::make_shared<ThrowingAlertListener>();
    service_->ShowAlert("T", "", "OK", "", listener);
    Pump();
    ASSERT_TRUE(presenter_->PressAlertButton("OK"));
    Pump();
    // The dismissal is reported even though the positive response threw.
    EXPECT_EQ((std::vector<std::string>{"show", "positive", "dismiss"}), listener->record.Names());
    EXPECT_FALSE(service_->IsMessageDisplayed());
    bool logged = false;
    for (const auto& line : log_.Lines()) {
        logged = logged || (line.level == "error" && line.tag == "QLXAlertHandler" &&
                            line.message.find("listener failed") != std::string::npos);
    }
    EXPECT_TRUE(logged);
}

TEST_F(AlertTest, EveryServiceObjectSeesTheSameMessageFlag) {
    const auto other = CreateNativeUiService();
    // A null listener is allowed: the alert shows and can be answered without one.
    service_->ShowAlert("T", "", "OK", "", nullptr);
    Pump();
    EXPECT_TRUE(other->IsMessageDisplayed());
    ASSERT_TRUE(presenter_->PressAlertButton("OK"));
    Pump();
    EXPECT_FALSE(other->IsMessageDisplayed());
}

TEST_F(AlertTest, TheKeyWindowIsElseTheFirstWindow) {
    const auto key = presenter_->GetKeyWindow();
    EXPECT_EQ(key, AppUi::GetKeyWindow());
    presenter_->AddWindow(Rect{0, 0, 100, 100}, false);
    // With no key window left, the first one added serves, and that is the window held in key. A
    // new key window then wins although it was added last, and with no windows at all the answer
    // is null.
    presenter_->ResignKeyWindow();
    EXPECT_EQ(key, AppUi::GetKeyWindow());
    presenter_->AddWindow(Rect{0, 0, 50, 50}, true);
    EXPECT_NE(key, AppUi::GetKeyWindow());
    presenter_->RemoveWindows();
    EXPECT_EQ(nullptr, AppUi::GetKeyWindow());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

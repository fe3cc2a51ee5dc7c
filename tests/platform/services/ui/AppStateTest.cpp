/*
 * Checks how application life-cycle calls change the stored app state and reach registered
 * listeners, and how URLs are passed to the application's own handler. Tests make the static
 * Application calls, then read the outcome from service_, from each listener's call record and
 * from the captured log. Listeners run inside the life-cycle call itself, so these tests read
 * results without pumping the main queue first. The listener set is reached through a shared
 * instance, so whatever a test registers has to be unregistered before the next one runs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Application.h"
#include "platform/os/PlatformValue.h"
#include "platform/services/ui/AppStateHandler.h"
#include "platform/services/ui/QLXSystemNotificationHandler.h"
#include "platform/services/ui/UiTestSupport.h"

namespace QuorvaneRarodezirMobile {
namespace {

using Testing::CallRecord;
using Testing::UiTest;

// Each callback records its name before it runs on_call, so a callback that throws or unregisters
// the listener still leaves its entry behind.
class RecordingAppStateListener : public Object, public virtual AppStateListenerInterface {
public:
    void OnForeground() override {
        record.Add("foreground");
        if (on_call) {
            on_call();
        }
    }
    void OnBackground() override {
        record.Add("background");
        if (on_call) {
            on_call();
        }
    }
    CallRecord record;
    std::function<void()> on_call;
};

// Options holding a single key set to true, enough for a launch to be recognised by that key.
PlatformValue LaunchOptions(const std::string& key) {
    return PlatformValue::Dictionary({{PlatformValue::Text(key), PlatformValue::Boolean(true)}});
}

class AppStateTest : public UiTest {
protected:
    // Listeners go first, so that the closing WillEnterForeground can't run an on_call whose
    // captured references point at locals of the finished test body. A listener that has already
    // unregistered itself is simply skipped by the service. The base teardown comes last because
    // the loop still needs service_.
    void TearDown() override {
        for (const auto& listener : listeners_) {
            service_->UnregisterAppStateListener(listener);
        }
        Application::WillEnterForeground();
        UiTest::TearDown();
    }

    // The listener is also kept in listeners_, which is how TearDown finds it again; one
    // registered directly must be unregistered by the test itself.
    std::shared_ptr<RecordingAppStateListener> AddListener() {
        auto listener = std::make_shared<RecordingAppStateListener>();
        listeners_.push_back(listener);
        service_->RegisterAppStateListener(listener);
        return listener;
    }

    std::vector<std::shared_ptr<RecordingAppStateListener>> listeners_;
};

// Uses a handler of its own rather than the shared one, so no fixture is needed. The value 7 is
// forced in by a cast and must reach no listener.
TEST(AppStateHandlerTest, StartsInTheForegroundAndIgnoresOtherStates) {
    auto handler = std::make_shared<AppStateHandler>();
    EXPECT_EQ(AppState::FOREGROUND, handler->GetAppState());
    auto listener = std::make_shared<RecordingAppStateListener>();
    handler->RegisterListener(listener);
    handler->NotifyListeners(static_cast<AppState>(7));
    EXPECT_TRUE(listener->record.Calls().empty());
}

TEST_F(AppStateTest, LifeCycleCallsStoreTheStateThenNotifyOnTheCallingThread) {
    const auto first = AddListener();
    const auto second = AddListener();
    // Each listener sees the new state already stored.
    std::vector<AppState> seen;
    // Reading the state from inside the callback also requires that GetAppState can be called
    // while a notification is in progress.
    first->on_call = [&] { seen.push_back(service_->GetAppState()); };

    Application::DidEnterBackground();
    EXPECT_EQ(AppState::BACKGROUND, service_->GetAppState());
    Application::WillEnterForeground();
    EXPECT_EQ(AppState::FOREGROUND, service_->GetAppState());
    // With no options and the background flag false, a launch counts as entering the foreground,
    // even though that is already the stored state.
    Application::DidFinishLaunching(PlatformValue(), false);
    // A repeated notification notifies again.
    Application::DidFinishLaunching(PlatformValue(), false);

    // One entry for each of the four calls above: DidEnterBackground, WillEnterForeground, then
    // the two launches.
    const std::vector<std::string> expected{"background", "foreground", "foreground", "foreground"};
    for (const auto& listener : {first, second}) {
        EXPECT_EQ(expected, listener->record.Names());
        for (const auto& call : listener->record.Calls()) {
            EXPECT_EQ(std::this_thread::get_id(), call.thread);
        }
    }
    EXPECT_EQ((std::vector<AppState>{AppState::BACKGROUND, AppState::FOREGROUND, AppState::FOREGROUND,
                                      AppState::FOREGROUND}),
              seen);
    // Nothing was waiting on the main queue, so the listeners were called directly and not through
    // a queued task.
    EXPECT_EQ(0u, Pump());
}

TEST_F(AppStateTest, LaunchInTheBackgroundNotifiesThenLogs) {
    const auto listener = AddListener();
    size_t lines_when_called = 0;
    // Takes the number of log lines at the moment of the callback. Exactly one more line
    // afterwards shows that the message was written after the listeners had been told.
    listener->on_call = [&] { lines_when_called = log_.Lines().size(); };
    Application::DidFinishLaunching(PlatformValue::Dictionary(), true);

    EXPECT_EQ(AppState::BACKGROUND, service_->GetAppState());
    EXPECT_EQ(std::vector<std::string>{"background"}, listener->record.Names());
    const auto lines = log_.Lines();
    // Must stop the test on failure, since lines.back() needs at least one line.
    ASSERT_EQ(lines_when_called + 1, lines.size());
    EXPECT_EQ("AppState", lines.back().tag);
    EXPECT_EQ("ignoring launch notification (app is in the background)", lines.back().message);
}

// A launch caused by either key must neither store a state nor notify. The background flag is
// false, so a launch that wasn't ignored would switch the state to foreground and show up in the
// checks.
TEST_F(AppStateTest, LaunchesByLocationOrDownloadChangeNothing) {
    struct Case {
        const char* key;
        const char* line;
    };
    const Case cases[] = {
        {Application::LAUNCH_OPTIONS_LOCATION_KEY, "ignoring launch notification (triggered by location change)"},
        {Application::LAUNCH_OPTIONS_NEWSSTAND_DOWNLOADS_KEY,
         "ignoring launch notification (triggered by a Newsstand download request)"},
    };
    const auto listener = AddListener();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // Puts the state in the background in each round, so that an unwanted change to foreground
        // would be visible.
        Application::DidEnterBackground();
        Application::DidFinishLaunching(LaunchOptions(c.key), false);
        EXPECT_EQ(AppState::BACKGROUND, service_->GetAppState());
        EXPECT_EQ("background", listener->record.Names().back());
        EXPECT_TRUE(Logged("debug", "AppState", c.line));
    }
    // Two rounds give two calls, both from DidEnterBackground; the launches added none.
    EXPECT_EQ(2u, listener->record.Calls().size());
}

TEST_F(AppStateTest, RegistrationHoldsEachListenerOnceAndIgnoresEmptyPointers) {
    auto& handler = QLXSystemNotificationHandler::SharedInstance();
    // The shared set may already hold other listeners, so counts are compared with this starting
    // value. Registering the same pointer twice adds one, not two, and the null pointer adds
    // nothing.
    const size_t before = handler.GetNumListeners();
    auto listener = std::make_shared<RecordingAppStateListener>();
    service_->RegisterAppStateListener(listener);
    service_->RegisterAppStateListener(listener);
    service_->RegisterAppStateListener(nullptr);
    EXPECT_EQ(before + 1, handler.GetNumListeners());
    service_->UnregisterAppStateListener(listener);
    // A second removal and a null pointer leave the count alone, so callers needn't track whether
    // they are still registered.
    service_->UnregisterAppStateListener(listener);
    service_->UnregisterAppStateListener(nullptr);
    EXPECT_EQ(before, handler.GetNumListeners());

    Application::DidEnterBackground();
    EXPECT_TRUE(listener->record.Calls().empty());
}

TEST_F(AppStateTest, AListenerMayUnregisterItselfAndAThrowingOneStopsNobody) {
    auto quitter = AddListener();
    std::weak_ptr<RecordingAppStateListener> weak_quitter = quitter;
    // The listener owns on_call, so capturing a shared pointer to itself would make a cycle that
    // is never freed. The lock succeeds here because the test and listeners_ still hold the
    // listener.
    quitter->on_call = [this, weak_quitter] { service_->UnregisterAppStateListener(weak_quitter.lock()); };
    auto thrower = AddListener();
    thrower->on_call = [] { throw std::runtime_error("listener failed"); };
    auto steady = AddListener();

    Application::DidEnterBackground();
    Application::WillEnterForeground();

    // The quitter hears only the first notification. The steady listener was registered after the
    // thrower and still hears both, so neither the removal nor the exception cuts the round short.
    EXPECT_EQ(std::vector<std::string>{"background"}, quitter->record.Names());
    EXPECT_EQ((std::vector<std::string>{"background", "foreground"}), thrower->record.Names());
    EXPECT_EQ((std::vector<std::string>{"background", "foreground"}), steady->record.Names());
    size_t errors = 0;
    for (const auto& line : log_.Lines()) {
        errors += line.level == "error" && line.tag == "AppState" ? 1 : 0;
    }
    // One error line for each exception: the thrower fails once per notification, and there are
    // two.
    EXPECT_EQ(2u, errors);
}

TEST_F(AppStateTest, ShowUrlGoesOnlyToTheApplicationsHandler) {
    EXPECT_FALSE(service_->ShowUrl("https://example.com/a"));
    EXPECT_TRUE(Logged("debug", "Application", "No URL handler is set, not opening https://example.com/a"));

    std::vector<std::string> asked;
    bool answer = true;
    Application::SetUrlHandler([&](const std::string& url) {
        asked.push_back(url);
        return answer;
    });
    // An empty URL is turned down before the handler is asked, which is why asked stays empty.
    EXPECT_FALSE(service_->ShowUrl(""));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(service_->ShowUrl("app://open"));
    // The handler captured answer by reference, so this changes its next reply, and ShowUrl passes
    // that reply on to its caller.
    answer = false;
    EXPECT_FALSE(service_->ShowUrl("app://closed"));
    EXPECT_EQ((std::vector<std::string>{"app://open", "app://closed"}), asked);

    // An exception from the handler must come out as false and not escape to the caller of
    // ShowUrl.
    Application::SetUrlHandler([](const std::string&) -> bool { throw std::runtime_error("no"); });
    EXPECT_FALSE(service_->ShowUrl("app://throws"));
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

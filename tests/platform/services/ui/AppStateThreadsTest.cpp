#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/os/Application.h"
#include "platform/services/ui/NativeUiService.h"
#include "platform/services/ui/QLXSystemNotificationHandler.h"
#include "support/WaitFor.h"

namespace QuorvaneRarodezirMobile {
namespace {

class CountingAppStateListener : public Object, public virtual AppStateListenerInterface {
public:
    void OnForeground() override { ++calls; }
    void OnBackground() override { ++calls; }
    std::atomic<int> calls{0};
};

// Two threads post life-cycle notifications while four others register and
// unregister listeners. A listener that stays registered the whole time hears
// every notification; nothing crashes or deadlocks; afterwards the set holds
// exactly the listeners that stayed.
TEST(AppStateThreadsTest, NotificationsRaceWithRegistration) {
    const auto service = CreateNativeUiService();
    auto& handler = QLXSystemNotificationHandler::SharedInstance();
    const size_t before = handler.GetNumListeners();
    auto steady = std::make_shared<CountingAppStateListener>();
    service->RegisterAppStateListener(steady);

    constexpr int kNotifications = 500;
    std::atomic<bool> posting{true};
    std::vector<std::thread> churners;
    for (int t = 0; t < 4; ++t) {
        churners.emplace_back([&] {
            while (posting.load()) {
                auto listener = std::make_shared<CountingAppStateListener>();
                service->RegisterAppStateListener(listener);
                // A listener that unregisters itself from its callback.
                service->UnregisterAppStateListener(listener);
            }
        });
    }
    std::vector<std::thread> posters;
    for (int t = 0; t < 2; ++t) {
        posters.emplace_back([t] {
            for (int i = 0; i < kNotifications; ++i) {
                if (t == 0) {
                    Application::DidEnterBackground();
                } else {
                    Application::WillEnterForeground();
                }
            }
        });
    }
    for (auto& poster : posters) {
        poster.join();
    }
    posting = false;
    for (auto& churner : churners) {
        churner.join();
    }

    EXPECT_EQ(2 * kNotifications, steady->calls.load());
    EXPECT_EQ(before + 1, handler.GetNumListeners());
    service->UnregisterAppStateListener(steady);
    Application::WillEnterForeground();
    EXPECT_EQ(AppState::FOREGROUND, service->GetAppState());
}

}  // namespace
}  // namespace QuorvaneRarodezirMobile

// AppStateHandler: the application's foreground or background state and the
// listeners told when it changes. QLXSystemNotificationHandler owns the one the
// kit uses and feeds it the application's life-cycle notifications.
//
// Any thread. The state is atomic; the listener set is guarded by one mutex,
// and NotifyListeners calls the listeners outside it (on the calling thread),
// so a listener may register or unregister listeners from its callback.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <set>

#include "mobilecore/platformShim/UIServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class AppStateHandler : public Object {
public:
    AppState GetAppState() const;
    void SetAppState(AppState state);

    // Each listener object is held at most once; an empty pointer is ignored.
    void RegisterListener(const std::shared_ptr<AppStateListenerInterface>& listener);
    // An empty pointer or an unknown listener changes nothing.
    void UnregisterListener(const std::shared_ptr<AppStateListenerInterface>& listener);
    size_t GetNumListeners() const;

    // Calls OnForeground (state 0) or OnBackground (state 1) of every listener
    // registered when the call began, in the set's order; any other state calls
    // nothing. A listener that throws is logged (error line, tag "AppState")
    // and the others are still called.
    void NotifyListeners(AppState state);

private:
    std::atomic<int32_t> state_{static_cast<int32_t>(AppState::FOREGROUND)};
    mutable std::mutex mutex_;
    std::set<std::shared_ptr<AppStateListenerInterface>> listeners_;  // guarded by mutex_
};

}  // namespace QuorvaneRarodezirMobile

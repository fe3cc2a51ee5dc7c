/*
 * Keeps the state and informs listeners as two separate operations: SetAppState only stores the
 * value, and NotifyListeners only calls the listeners, without reading or changing what is stored.
 * A caller that wants both must call both.
 */
#include "platform/services/ui/AppStateHandler.h"

#include <vector>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

AppState AppStateHandler::GetAppState() const {
    return static_cast<AppState>(state_.load());
}

void AppStateHandler::SetAppState(AppState state) {
    state_.store(static_cast<int32_t>(state));
}

void AppStateHandler::RegisterListener(const std::shared_ptr<AppStateListenerInterface>& listener) {
    if (!listener) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_.insert(listener);
}

void AppStateHandler::UnregisterListener(const std::shared_ptr<AppStateListenerInterface>& listener) {
    if (!listener) {
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    listeners_.erase(listener);
}

size_t AppStateHandler::GetNumListeners() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return listeners_.size();
}

void AppStateHandler::NotifyListeners(AppState state) {
    if (state != AppState::FOREGROUND && state != AppState::BACKGROUND) {
        return;
    }
    // The copied shared pointers keep each listener alive through the loop, so one that is
    // unregistered meanwhile is still called this time.
    std::vector<std::shared_ptr<AppStateListenerInterface>> listeners;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        listeners.assign(listeners_.begin(), listeners_.end());
    }
    for (const auto& listener : listeners) {
        // Each call has its own TryCatch; one around the whole loop would end the round at the
        // first failure.
        TryCatch(
            [&] {
                if (state == AppState::FOREGROUND) {
                    listener->OnForeground();
                } else {
                    listener->OnBackground();
                }
            },
            [](SdkError& error) { Log::Error("AppState", "App state listener failed (%s)", error.ToLogText()); });
    }
}

}  // namespace QuorvaneRarodezirMobile

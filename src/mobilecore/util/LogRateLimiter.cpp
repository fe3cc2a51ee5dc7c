#include "mobilecore/util/LogRateLimiter.h"

#include <utility>

namespace QuorvaneRarodezirMobile {

constexpr std::chrono::seconds LogRateLimiter::DEFAULT_PERIOD;

LogRateLimiter::LogRateLimiter(std::chrono::steady_clock::duration period, Clock clock)
    : period_(period), clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

bool LogRateLimiter::Due(const std::string& key) {
    const auto now = clock_();
    std::lock_guard<std::mutex> lock(mutex_);
    const auto last = last_.find(key);
    if (last != last_.end() && now - last->second < period_) {
        return false;
    }
    last_[key] = now;
    return true;
}

void LogRateLimiter::Ended(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    last_.erase(key);
}

}  // namespace QuorvaneRarodezirMobile

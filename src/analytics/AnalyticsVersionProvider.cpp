#include "analytics/AnalyticsVersionProvider.h"

#include <mutex>

#include "mobilecore/util/NoDestructor.h"

namespace QuorvaneRarodezirMobile {

namespace AnalyticsVersionText {

struct Holder {
    std::mutex mutex;
    std::string analytics_version;  // guarded by mutex
};

// Built on first use, so a call made while libraries are still loading finds it.
Holder& GetHolder() {
    static NoDestructor<Holder> holder;
    return *holder;
}

}  // namespace AnalyticsVersionText

void AnalyticsVersionProvider::SetVersion(const std::string& version) {
    AnalyticsVersionText::Holder& holder = AnalyticsVersionText::GetHolder();
    std::lock_guard<std::mutex> lock(holder.mutex);
    holder.analytics_version = version;
}

std::string AnalyticsVersionProvider::GetVersion() {
    AnalyticsVersionText::Holder& holder = AnalyticsVersionText::GetHolder();
    std::lock_guard<std::mutex> lock(holder.mutex);
    return holder.analytics_version.empty() ? "unknown" : holder.analytics_version;
}

}  // namespace QuorvaneRarodezirMobile

#include "platform/services/localstorage/AppInfo.h"

#include <mutex>

namespace QuorvaneRarodezirMobile {

namespace AppInfoDetail {

std::mutex mutex;
// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
std::optional<std::string>& app_group = *new std::optional<std::string>();  // guarded by mutex

}  // namespace AppInfoDetail

void AppInfo::SetAppGroup(const std::string& group) {
    std::lock_guard<std::mutex> lock(AppInfoDetail::mutex);
    AppInfoDetail::app_group = group;
}

std::optional<std::string> AppInfo::GetAppGroup() {
    std::lock_guard<std::mutex> lock(AppInfoDetail::mutex);
    return AppInfoDetail::app_group;
}

void AppInfo::ClearAppGroup() {
    std::lock_guard<std::mutex> lock(AppInfoDetail::mutex);
    AppInfoDetail::app_group.reset();
}

std::shared_ptr<PreferencesDomain> AppInfo::GetUserDefaults() {
    const std::optional<std::string> group = GetAppGroup();
    return group ? PreferencesDomain::ForSuite(*group) : PreferencesDomain::Standard();
}

}  // namespace QuorvaneRarodezirMobile

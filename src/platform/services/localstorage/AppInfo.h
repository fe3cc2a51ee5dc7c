// AppInfo: the process-wide app-group identifier, set through the public
// interface's app-group setter. It chooses the preferences domain of every
// data store made afterwards (and of the legacy migration); a store made
// before keeps its domain. On Linux there are no shared app-group containers,
// so the cache directory does not change with it.
//
// Static members only. Any thread may call them; the identifier is read and
// replaced as one value under a lock. It is not persisted.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/os/PreferencesDomain.h"

namespace QuorvaneRarodezirMobile {

class AppInfo {
public:
    AppInfo() = delete;

    // Replaces any earlier identifier.
    static void SetAppGroup(const std::string& group);
    // The identifier, absent until set.
    static std::optional<std::string> GetAppGroup();
    // Forgets the identifier (for tests and the bridge's reset).
    static void ClearAppGroup();

    // The suite of the app group when one is set, else (or when the group
    // cannot name a suite file) the standard domain.
    static std::shared_ptr<PreferencesDomain> GetUserDefaults();
};

}  // namespace QuorvaneRarodezirMobile

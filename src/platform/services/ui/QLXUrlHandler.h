// QLXUrlHandler: opens URLs for the user-interface service. The URLs come from
// downloaded rules, so they go only to the handler the application set
// (Application::SetUrlHandler), on the calling thread; the kit never starts a
// program or a shell for them. Any thread.
#pragma once

#include <string>

namespace QuorvaneRarodezirMobile {

class QLXUrlHandler {
public:
    // False for an empty URL (the application is not asked); else the
    // application's answer, false when it set no handler.
    static bool ShowUrl(const std::string& url);
};

}  // namespace QuorvaneRarodezirMobile

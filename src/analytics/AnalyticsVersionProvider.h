// AnalyticsVersionProvider: the process-wide version text that goes into the
// path of every hit URL. The extension's public interface sets it on each call,
// on the application's threads; the hit database reads it each time it builds a
// base URL, on the module's thread. One mutex serialises both; static only.
#pragma once

#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class AnalyticsVersionProvider : public Object {
public:
    // Replaces the version text.
    static void SetVersion(const std::string& version);

    // The version text, or "unknown" while it is empty.
    static std::string GetVersion();
};

}  // namespace QuorvaneRarodezirMobile

// Reading the parameters of a URL query. Static and stateless; any thread may
// call it.
#pragma once

#include <map>
#include <string>

namespace QuorvaneRarodezirMobile {

class UrlUtil {
public:
    UrlUtil() = delete;

    // The "key=value" parts of a query (without the leading "?"), split at "&".
    // Parts without "=", with an empty key or an empty value are skipped; a
    // later key replaces an earlier one; only the first "=" separates, so the
    // value may contain more. Nothing is percent-decoded. Never fails.
    static std::map<std::string, std::string> ExtractQueryParameters(const std::string& query);
};

}  // namespace QuorvaneRarodezirMobile

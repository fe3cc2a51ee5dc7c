#include "mobilecore/util/UrlRefusal.h"

#include <cstdint>

#include "mobilecore/util/LogRateLimiter.h"
#include "mobilecore/util/NoDestructor.h"
#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

namespace {

constexpr const char kUrlRefusalHttpsScheme[] = "https://";
// The longest text a warning shows of a URL.
constexpr uint64_t kUrlRefusalShownBytes = 512;

LogRateLimiter& UrlRefusalLog() {
    static NoDestructor<LogRateLimiter> limiter;
    return *limiter;
}

}  // namespace

std::string UrlRefusal::ForRequest(const std::string& url) {
    if (url.find('\0') != std::string::npos) {
        return "it holds a NUL byte";
    }
    std::string reason = StringUtils::UrlRefusalReason(url);
    if (reason.empty() && url.compare(0, sizeof(kUrlRefusalHttpsScheme) - 1, kUrlRefusalHttpsScheme) != 0) {
        reason = "the kit sends only https URLs";
    }
    return reason;
}

std::string UrlRefusal::SchemeAndHost(const std::string& url) {
    const size_t separator = url.find("://");
    if (separator == std::string::npos) {
        return url.substr(0, url.find(':'));
    }
    const size_t start = separator + 3;
    const size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    return url.substr(0, start) + authority;
}

void UrlRefusal::Warn(const char* tag, const std::string& what, const std::string& shown, const std::string& reason) {
    if (reason.empty()) {
        return;
    }
    const std::string key = std::string(tag) + '\n' + what + '\n' + shown + '\n' + reason;
    // Quoted with escapes: text from a configuration may hold line breaks.
    UrlRefusalLog().Warning(key, tag, "%s %s is refused: %s", what, StringUtils::Quotify(shown, kUrlRefusalShownBytes),
                            reason);
}

bool UrlRefusal::WarnDiscardedRequest(const char* tag, const std::string& what, const std::string& url) {
    const std::string reason = ForRequest(url);
    if (reason.empty()) {
        return false;
    }
    Warn(tag, what, SchemeAndHost(url), reason + "; the request is discarded");
    return true;
}

}  // namespace QuorvaneRarodezirMobile

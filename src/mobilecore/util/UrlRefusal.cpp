#include "mobilecore/util/UrlRefusal.h"

#include <cstdint>

#include "mobilecore/util/Log.h"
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
        // No host to tell apart from the rest: a text without "://" may be
        // any text at all (a template that is only a token gives the event's
        // value), so none of it is shown.
        return std::string();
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
    if (reason.empty() || !Log::Precheck(LoggingMode::WARNING_LOG)) {
        return;
    }
    const std::string key = std::string(tag) + '\n' + what + '\n' + shown + '\n' + reason;
    if (shown.empty()) {
        UrlRefusalLog().Warning(key, tag, "%s is refused: %s", what, reason);
        return;
    }
    // Quoted with escapes: text from a configuration may hold line breaks.
    UrlRefusalLog().Warning(key, tag, "%s %s is refused: %s", what, StringUtils::Quotify(shown, kUrlRefusalShownBytes),
                            reason);
}

void UrlRefusal::WarnMadeFromEventData(const char* tag, const std::string& kind, const std::string& what,
                                       const std::string& reason) {
    if (reason.empty()) {
        return;
    }
    LogRateLimiter::ForEventLines().WarningOfKind(kind, tag, "%s is refused: %s", what, reason);
}

bool UrlRefusal::WarnDiscardedRequest(const char* tag, const std::string& what, const std::string& url, Shown shown) {
    const std::string reason = ForRequest(url);
    if (reason.empty()) {
        return false;
    }
    if (shown == Shown::NOTHING) {
        WarnMadeFromEventData(tag, what, what, reason + "; the request is discarded");
    } else {
        Warn(tag, what, SchemeAndHost(url), reason + "; the request is discarded");
    }
    return true;
}

}  // namespace QuorvaneRarodezirMobile

// UrlRefusal: why the kit will not use a URL, and the one warning that says
// so. Every URL the kit builds or is handed (the configuration URL, the rules
// bundle, the analytics and identity servers, postbacks) passes the URL test
// of StringUtils::StringIsUrl, and a request must also be https; a URL that
// fails is never requested. Where the kit would have used one, it calls Warn,
// which names the URL and the reason once a minute per URL (LogRateLimiter):
// a refused setting or configuration value is neither silent nor repeated for
// every event. The repeats in between go to debug lines.
//
// What a warning shows, and so its key, comes from what the kit is configured
// with. URLs whose query carries identifiers are named by SchemeAndHost only;
// a URL made from event data (an expanded postback) shows nothing of itself:
// its caller names where it came from (the rule's consequence) instead, and
// the warning is one of its kind (WarnMadeFromEventData): event data decides
// how many such URLs there are.
//
// Static functions only; any thread may call them at any time. The process
// keeps one limiter, never destroyed.
#pragma once

#include <string>

namespace QuorvaneRarodezirMobile {

class UrlRefusal {
public:
    UrlRefusal() = delete;

    // Why the network service refuses to send `url`: a NUL byte, the URL
    // test's reason (StringUtils::UrlRefusalReason), or a scheme other than
    // https; the empty text when it would send it.
    static std::string ForRequest(const std::string& url);

    // What of a URL a warning shows.
    enum class Shown {
        SCHEME_AND_HOST,  // SchemeAndHost: the host comes from a setting
        NOTHING,          // the URL was made from event data
    };

    // "<scheme>://<host>[:<port>]" of `url`: its user information, path, query
    // and fragment left out; the empty text when it has no "://".
    static std::string SchemeAndHost(const std::string& url);

    // Logs `<what> "<shown>" is refused: <reason>` (`<what> is refused:
    // <reason>` for an empty `shown`) as a warning under `tag` (`shown`
    // quoted with escapes, cut after 512 bytes) the first time for that tag,
    // texts and reason, then at most once a minute; the repeats in between as
    // debug lines. Does nothing for an empty reason, and costs nothing while
    // warnings are off.
    static void Warn(const char* tag, const std::string& what, const std::string& shown, const std::string& reason);

    // For a URL made from event data: logs `<what> is refused: <reason>` as a
    // warning of the kind `kind` under `tag`, whatever `what` and the reason
    // (LogRateLimiter::WarningOfKind: a few times a minute, then a count).
    // Does nothing for an empty reason.
    static void WarnMadeFromEventData(const char* tag, const std::string& kind, const std::string& what,
                                      const std::string& reason);

    // For a stored request the network service refused: when ForRequest has
    // a reason for `url`, Warn names `what` and, as `shown` says, the URL's
    // SchemeAndHost, or WarnMadeFromEventData nothing of it (the kind is
    // `what` itself), with that reason and "; the request is discarded", and
    // true is returned; false when the refusal had another cause, for the
    // caller's own line.
    static bool WarnDiscardedRequest(const char* tag, const std::string& what, const std::string& url, Shown shown);
};

}  // namespace QuorvaneRarodezirMobile

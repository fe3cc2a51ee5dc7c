/*
 * Cuts a URL reference from its end towards its start, checking the characters of each part as it
 * goes. Parse takes the fragment from the first "#", the query from the first "?" before it, then
 * reads scheme, authority and path from left to right in what remains. IsMadeOf checks half-open
 * ranges, with each caller naming the extra characters its part allows. Parts are stored as they
 * are found, so a later failure leaves some of them filled.
 */
#include "platform/services/url/UrlParts.h"

#include <cstring>

namespace QuorvaneRarodezirMobile {

namespace UrlPartsDetail {

bool IsAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsUnreserved(char c) {
    return IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool IsSubDelim(char c) {
    // strchr also matches the terminating zero, so without the first test a zero byte in the text
    // would pass as a delimiter.
    return c != '\0' && std::strchr("!$&'()*+,;=", c) != nullptr;
}

// Whether text[begin, end) is made only of unreserved characters,
// sub-delimiters, percent escapes and the characters of `extra`.
bool IsMadeOf(const std::string& text, size_t begin, size_t end, const char* extra) {
    for (size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the range: "a%4" has i = 1 and end = 3, and 1 + 2 >= 3
            // fails it.
            if (i + 2 >= end) {
                return false;
            }
            if (!IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) {
                return false;
            }
            // Stops on the second digit; the loop's own increment then leaves the escape.
            i += 2;
        } else if (!IsUnreserved(c) && !IsSubDelim(c) && (c == '\0' || std::strchr(extra, c) == nullptr)) {
            return false;
        }
    }
    return true;
}

bool IsScheme(const std::string& text, size_t end) {
    if (end == 0 || !IsAlpha(text[0])) {
        return false;
    }
    for (size_t i = 1; i < end; ++i) {
        const char c = text[i];
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// authority = [ userinfo "@" ] host [ ":" port ]
bool ParseAuthority(const std::string& text, size_t begin, size_t end, UrlParts& parts) {
    size_t host_begin = begin;
    const size_t at = text.find('@', begin);
    // The search can run past the authority: in "//host/a@b" the "@" belongs to the path and ends
    // no user information.
    if (at != std::string::npos && at < end) {
        if (!IsMadeOf(text, begin, at, ":")) {
            return false;
        }
        host_begin = at + 1;
    }
    size_t host_end = end;
    // Brackets are handled before the port is looked for, because an IPv6 address has colons of
    // its own: "[::1]:80" gives host "::1" and leaves host_end at the last colon.
    if (host_begin < end && text[host_begin] == '[') {
        const size_t close = text.find(']', host_begin);
        if (close == std::string::npos || close >= end) {
            return false;
        }
        for (size_t i = host_begin + 1; i < close; ++i) {
            const char c = text[i];
            if (!IsHexDigit(c) && c != ':' && c != '.' && c != 'v' && c != 'V') {
                return false;
            }
        }
        parts.host = text.substr(host_begin + 1, close - host_begin - 1);
        host_end = close + 1;
        if (host_end < end && text[host_end] != ':') {
            return false;
        }
    } else {
        const size_t colon = text.find(':', host_begin);
        if (colon != std::string::npos && colon < end) {
            host_end = colon;
        }
        if (!IsMadeOf(text, host_begin, host_end, "")) {
            return false;
        }
        parts.host = text.substr(host_begin, host_end - host_begin);
    }
    // port = *DIGIT
    for (size_t i = host_end + 1; i < end; ++i) {
        // host_end is either end, and the loop does not run, or the index of the ":" before the
        // port. "host:" without digits passes.
        if (!IsDigit(text[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace UrlPartsDetail

bool UrlParts::Parse(const std::string& text, UrlParts& parts) {
    using namespace UrlPartsDetail;
    // Clears the results of an earlier parse, since absent parts are not written below.
    parts = UrlParts();
    if (text.empty()) {
        return false;
    }
    const size_t fragment_start = text.find('#');
    const size_t end = fragment_start == std::string::npos ? text.size() : fragment_start;
    if (fragment_start != std::string::npos) {
        if (!IsMadeOf(text, fragment_start + 1, text.size(), ":@/?")) {
            return false;
        }
        parts.has_fragment = true;
        parts.fragment = text.substr(fragment_start + 1);
    }
    const size_t query_start = text.find('?');
    // A "?" behind the "#" belongs to the fragment: "a#b?c" has query_start 3 and end 1, so there
    // is no query.
    const size_t hier_end = (query_start == std::string::npos || query_start > end) ? end : query_start;
    if (hier_end < end) {
        if (!IsMadeOf(text, hier_end + 1, end, ":@/?")) {
            return false;
        }
        parts.has_query = true;
        parts.query = text.substr(hier_end + 1, end - hier_end - 1);
    }

    // A scheme is what comes before the first ":" when no "/" comes earlier;
    // a relative reference may not have a ":" in its first segment.
    size_t position = 0;
    const size_t first_colon = text.find(':');
    const size_t first_slash = text.find('/');
    // A colon in the query marks no scheme: "a?b:c" has first_colon 3 and hier_end 1.
    if (first_colon != std::string::npos && first_colon < hier_end &&
        (first_slash == std::string::npos || first_colon < first_slash)) {
        if (!IsScheme(text, first_colon)) {
            return false;
        }
        parts.scheme = text.substr(0, first_colon);
        position = first_colon + 1;
    }

    // For "x:" position equals the text's size, which compare accepts as an empty rest.
    if (text.compare(position, 2, "//") == 0 && position + 2 <= hier_end) {
        const size_t authority_begin = position + 2;
        size_t authority_end = text.find('/', authority_begin);
        if (authority_end == std::string::npos || authority_end > hier_end) {
            authority_end = hier_end;
        }
        if (!ParseAuthority(text, authority_begin, authority_end, parts)) {
            return false;
        }
        parts.has_authority = true;
        position = authority_end;
    }

    if (!IsMadeOf(text, position, hier_end, ":@/")) {
        return false;
    }
    parts.path = text.substr(position, hier_end - position);
    return true;
}

}  // namespace QuorvaneRarodezirMobile

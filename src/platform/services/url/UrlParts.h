// Splits a URL reference into its parts by the grammar of RFC 3986: an
// optional scheme (any scheme, custom ones such as "myapp" too), an optional
// "//" authority (user information, host, port), the path, the query and the
// fragment. A text with a character that a URL may not hold (a blank, a
// control character, a non-ASCII byte, "<", ">", "\", "{" ...), a "%" not
// followed by two hexadecimal digits, a bad scheme, host or port does not
// parse.
//
// Hand-written and linear in the length of the text. Stateless: any thread may
// call it.
#pragma once

#include <string>

namespace QuorvaneRarodezirMobile {

struct UrlParts {
    std::string scheme;     // without ":"; empty for a relative reference
    bool has_authority = false;
    std::string host;       // without user information, port or IPv6 brackets
    std::string path;       // as written, still percent-encoded
    bool has_query = false;
    std::string query;      // after "?", without the fragment, still encoded
    bool has_fragment = false;
    std::string fragment;   // after "#"

    // Fills `parts` and returns true when `text` is a valid URL reference;
    // returns false (with `parts` unspecified) otherwise, the empty text too.
    static bool Parse(const std::string& text, UrlParts& parts);
};

}  // namespace QuorvaneRarodezirMobile

/*
 * Answers each question about a URL by parsing the whole text afresh and returning one part of it.
 * The four getters share ParseOrLog, so a fault anywhere in the text, even in the fragment, makes
 * each of them return the empty text.
 */
#include "platform/services/url/NativeUrlService.h"

#include "mobilecore/util/Log.h"
#include "mobilecore/util/UrlEncoder.h"
#include "platform/os/Utf8.h"
#include "platform/services/url/UrlParts.h"

namespace QuorvaneRarodezirMobile {

namespace NativeUrlServiceDetail {

// The parts of `url`, or false after the debug line `message` (which names
// the URL: URLs may carry identifiers, so this stays a debug line).
bool ParseOrLog(const std::string& url, UrlParts& parts, const char* message) {
    if (UrlParts::Parse(url, parts)) {
        return true;
    }
    // The message serves as the format string, so it needs one %s for the URL.
    Log::Debug(NativeUrlService::LOG_TAG, message, url);
    return false;
}

}  // namespace NativeUrlServiceDetail

std::string NativeUrlService::GetQuery(const std::string& url) const {
    UrlParts parts;
    if (!NativeUrlServiceDetail::ParseOrLog(url, parts,
                                            "Provided URL (%s) is invalid, couldn't extract query params")) {
        return std::string();
    }
    return parts.query;
}

std::string NativeUrlService::GetPath(const std::string& url) const {
    UrlParts parts;
    if (!NativeUrlServiceDetail::ParseOrLog(url, parts, "Provided URL (%s) is invalid, couldn't extract url path")) {
        return std::string();
    }
    // Decoded only after the split, so an escaped delimiter cannot move a boundary: the path
    // "/a%3Fb" becomes "/a?b" and stays whole.
    const std::string decoded = UrlEncoder::Decode(parts.path);
    // Escapes can stand for any byte: "/%FF" parses, but the decoded byte FF is not UTF-8.
    return IsValidUtf8(decoded) ? decoded : std::string();
}

std::string NativeUrlService::GetScheme(const std::string& url) const {
    UrlParts parts;
    if (!NativeUrlServiceDetail::ParseOrLog(url, parts, "Provided URL (%s) is invalid, couldn't extract scheme")) {
        return std::string();
    }
    return parts.scheme;
}

std::string NativeUrlService::GetHost(const std::string& url) const {
    UrlParts parts;
    if (!NativeUrlServiceDetail::ParseOrLog(url, parts, "Provided URL (%s) is invalid, couldn't extract host")) {
        return std::string();
    }
    return parts.host;
}

std::shared_ptr<URLServiceInterface> CreateNativeUrlService() {
    return std::make_shared<NativeUrlService>();
}

}  // namespace QuorvaneRarodezirMobile

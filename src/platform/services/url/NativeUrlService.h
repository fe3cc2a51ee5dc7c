// The scheme, host, path and query of a URL, for the signal extension. Parses
// with UrlParts (RFC 3986, custom schemes included). Stateless: the platform
// services container owns one and any thread may call it at any time.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/platformShim/URLServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class NativeUrlService : public virtual URLServiceInterface, public Object {
public:
    static constexpr const char* LOG_TAG = "NativeUrlService";

    // Each returns the empty text, with no log line, when the URL has no such
    // part, and the empty text with a debug line naming the URL when the text
    // is not a URL.
    // The text after "?", without the fragment, still percent-encoded.
    std::string GetQuery(const std::string& url) const override;
    // The path, percent-decoded; empty when the decoded bytes are not UTF-8.
    std::string GetPath(const std::string& url) const override;
    // Without "://".
    std::string GetScheme(const std::string& url) const override;
    // Without user information and port.
    std::string GetHost(const std::string& url) const override;
};

std::shared_ptr<URLServiceInterface> CreateNativeUrlService();

}  // namespace QuorvaneRarodezirMobile

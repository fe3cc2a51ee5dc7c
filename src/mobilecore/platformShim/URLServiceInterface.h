// Splits URLs into their parts; the signal extension uses it.
//
// The platform library implements it. It may be called from any thread.
#pragma once

#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class URLServiceInterface : public virtual ObjectInterface {
public:
    // Each returns that component of `url`, or empty text when the URL does not
    // parse or has no such component.
    virtual std::string GetQuery(const std::string& url) const = 0;
    virtual std::string GetPath(const std::string& url) const = 0;
    virtual std::string GetScheme(const std::string& url) const = 0;
    virtual std::string GetHost(const std::string& url) const = 0;
};

}  // namespace QuorvaneRarodezirMobile

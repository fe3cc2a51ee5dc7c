// The platform's log sink. The platform library implements it; Log is its only
// caller, and has already filtered by level and formatted the message, so an
// implementation writes every message it receives. Called from any thread at
// once: implementations must be thread-safe. None of the entries throws.
#pragma once

#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class LoggingServiceInterface : public virtual ObjectInterface {
public:
    // Verbose and debug messages.
    virtual void Debug(const std::string& tag, const std::string& message) const = 0;
    virtual void Warning(const std::string& tag, const std::string& message) const = 0;
    virtual void Error(const std::string& tag, const std::string& message) const = 0;
};

}  // namespace QuorvaneRarodezirMobile

// The device log: the sink at the end of the kit's Log facade. Level filtering
// and formatting happen in Log; this service only writes, one line per message
// on standard error, as a prefix of ours (local time, program name, process id)
// followed by "[QMKIT <LEVEL> <tag>]: message". An empty tag or message, or one
// that is not valid UTF-8, is written as "(null)".
//
// The platform services container owns one; Log calls it from every thread of
// the kit at once. It keeps no state, takes no lock (each line is one write(2),
// so concurrent lines never interleave) and never throws: a failed write is
// ignored.
#pragma once

#include <memory>
#include <string>

#include "mobilecore/platformShim/LoggingServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class NativeLoggingService : public Object, public virtual LoggingServiceInterface {
public:
    void Debug(const std::string& tag, const std::string& message) const override;
    void Warning(const std::string& tag, const std::string& message) const override;
    void Error(const std::string& tag, const std::string& message) const override;

    // The whole line for one message, ending in a line feed: the prefix, then
    // the level's text with the tag and the message.
    static std::string FormatLine(const char* level, const std::string& tag, const std::string& message);

    // Writes `message` as one line of the device log with the prefix alone (no
    // level, no tag), whatever the log level: for the few lines that go to the
    // device log directly instead of through Log. Never throws.
    static void WriteDeviceLog(const std::string& message);
};

std::shared_ptr<LoggingServiceInterface> CreateNativeLoggingService();

}  // namespace QuorvaneRarodezirMobile

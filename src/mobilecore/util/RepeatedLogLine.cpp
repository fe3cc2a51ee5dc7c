#include "mobilecore/util/RepeatedLogLine.h"

#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

constexpr size_t RepeatedLogLine::AT_OWN_LEVEL;

RepeatedLogLine::RepeatedLogLine(LoggingMode level, const char* tag, const char* summary)
    : level_(level), tag_(tag), summary_(summary) {}

RepeatedLogLine::~RepeatedLogLine() {
    if (count_ <= AT_OWN_LEVEL || !Log::Precheck(level_)) {
        return;
    }
    // A logging service that raises must not escape a destructor.
    TrySwallow([this] { Deliver(true, StringUtils::FormatString(summary_, count_ - AT_OWN_LEVEL)); });
}

void RepeatedLogLine::Deliver(bool own_level, const std::string& message) const {
    if (!own_level) {
        Log::DebugImpl(tag_, message);
    } else if (level_ == LoggingMode::ERROR_LOG) {
        Log::ErrorImpl(tag_, message);
    } else {
        Log::WarningImpl(tag_, message);
    }
}

}  // namespace QuorvaneRarodezirMobile

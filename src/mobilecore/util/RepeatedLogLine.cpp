// RepeatedLogLine: a few lines at their own level, the rest as debug lines and
// one count, each ending with the source that the thread's work names.
#include "mobilecore/util/RepeatedLogLine.h"

#include <utility>

#include "mobilecore/util/TryCatch.h"

namespace QuorvaneRarodezirMobile {

constexpr size_t RepeatedLogLine::AT_OWN_LEVEL;

namespace {

// The innermost Source living on this thread.
thread_local const RepeatedLogLine::Source* current_repeated_line_source = nullptr;

}  // namespace

RepeatedLogLine::Source::Source(std::string name)
    : name_(std::move(name)), previous_(current_repeated_line_source) {
    current_repeated_line_source = this;
}

RepeatedLogLine::Source::~Source() { current_repeated_line_source = previous_; }

RepeatedLogLine::RepeatedLogLine(LoggingMode level, const char* tag, const char* summary)
    : level_(level),
      tag_(tag),
      summary_(summary),
      source_suffix_(current_repeated_line_source ? " (" + current_repeated_line_source->name_ + ")"
                                                  : std::string()) {}

RepeatedLogLine::~RepeatedLogLine() {
    if (count_ <= AT_OWN_LEVEL || !Log::Precheck(level_)) {
        return;
    }
    // A logging service that raises must not escape a destructor.
    TrySwallow([this] { Deliver(true, StringUtils::FormatString(summary_, count_ - AT_OWN_LEVEL)); });
}

void RepeatedLogLine::Deliver(bool own_level, const std::string& message) const {
    const std::string line = message + source_suffix_;
    if (!own_level) {
        Log::DebugImpl(tag_, line);
    } else if (level_ == LoggingMode::ERROR_LOG) {
        Log::ErrorImpl(tag_, line);
    } else {
        Log::WarningImpl(tag_, line);
    }
}

}  // namespace QuorvaneRarodezirMobile

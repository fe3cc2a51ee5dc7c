// RepeatedLogLine: a line that one piece of work may log for each of many bad
// items, such as a rules load for each bad element of a downloaded file. The
// first AT_OWN_LEVEL go out at the line's own level; the rest go to the debug
// level (formatted only when that level is on), and once the work is over
// (when the RepeatedLogLine goes) one line at the own level counts them. A
// file of a million bad elements therefore logs a few lines at the default
// level, and a debug log still shows every one.
//
// A piece of work that comes from a source its reader knows (a rules load from
// its rules.url) names it with a Source: the lines of every RepeatedLogLine
// made on that thread while the Source lives, their count included, end with
// " (<source>)". The rules load names its bundle so for its own lines and for
// those of the matchers it builds, which keep lines of their own.
//
// Made by the work it counts for and used by its one thread.
#pragma once

#include <cstddef>
#include <string>

#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

class RepeatedLogLine {
public:
    // How many of the lines go out at their own level.
    static constexpr size_t AT_OWN_LEVEL = 3;

    // Names the source of the lines made on this thread while it lives (the
    // innermost one, when several are nested).
    class Source {
    public:
        explicit Source(std::string name);
        ~Source();
        Source(const Source&) = delete;
        Source& operator=(const Source&) = delete;

    private:
        friend class RepeatedLogLine;
        const std::string name_;
        const Source* const previous_;
    };

    // `level` is the line's own level, ERROR_LOG or WARNING_LOG; `summary`
    // the format of the line that counts the rest, with one "%d" for their
    // number. `tag` and `summary` must outlive this object (text constants).
    // The lines name the Source that lives on this thread now, if any.
    RepeatedLogLine(LoggingMode level, const char* tag, const char* summary);
    // Logs the summary when some lines went to the debug level.
    ~RepeatedLogLine();
    RepeatedLogLine(const RepeatedLogLine&) = delete;
    RepeatedLogLine& operator=(const RepeatedLogLine&) = delete;

    // Logs one line: at the own level while fewer than AT_OWN_LEVEL went out,
    // else at the debug level.
    template <class... Args>
    void Write(const char* format, const Args&... args) {
        const bool own_level = count_ < AT_OWN_LEVEL;
        ++count_;
        if (Log::Precheck(own_level ? level_ : LoggingMode::DEBUG_LOG)) {
            Deliver(own_level, StringUtils::FormatString(format, args...));
        }
    }

    // Whether the next line would go nowhere: past those at the own level,
    // with debug lines off. Work whose only use is that line's text may then
    // be spared, and the line counted with CountUnwritten.
    bool NextUnseen() const { return count_ >= AT_OWN_LEVEL && !Log::Precheck(LoggingMode::DEBUG_LOG); }
    void CountUnwritten() { ++count_; }

private:
    void Deliver(bool own_level, const std::string& message) const;

    const LoggingMode level_;
    const char* const tag_;
    const char* const summary_;
    // " (<source>)", or nothing.
    const std::string source_suffix_;
    size_t count_ = 0;
};

}  // namespace QuorvaneRarodezirMobile

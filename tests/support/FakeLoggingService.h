// A logging service that records every message it receives, for tests that
// check what was logged, or, with a filter, counts the lines of a kind and
// keeps only those (benchmarks that log much). Thread-safe: the kit logs
// from any thread.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/platformShim/LoggingServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {
namespace Testing {

class FakeLoggingService : public Object, public virtual LoggingServiceInterface {
public:
    struct Line {
        std::string level;  // "debug", "warning" or "error": the entry that was called
        std::string tag;
        std::string message;
        bool operator==(const Line& other) const {
            return level == other.level && tag == other.tag && message == other.message;
        }
    };

    void Debug(const std::string& tag, const std::string& message) const override { Add("debug", tag, message); }
    void Warning(const std::string& tag, const std::string& message) const override {
        Add("warning", tag, message);
    }
    void Error(const std::string& tag, const std::string& message) const override { Add("error", tag, message); }

    std::vector<Line> Lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

    // Whether exactly this line was logged.
    bool Has(const Line& wanted) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& line : lines_) {
            if (line == wanted) {
                return true;
            }
        }
        return false;
    }

    // Whether some line's message contains `text`.
    bool Contains(const std::string& text) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& line : lines_) {
            if (line.message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
        matched_ = 0;
        matched_bytes_ = 0;
    }

    // Which lines count in Matched() and, with `keep`, are kept for Lines():
    // by default every line counts and is kept. A line that does not match
    // is dropped.
    void Filter(std::function<bool(const Line&)> matches, bool keep = true) {
        std::lock_guard<std::mutex> lock(mutex_);
        matches_ = std::move(matches);
        keep_ = keep;
    }
    // How many lines matched since the last Clear, and their messages' bytes.
    size_t Matched() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return matched_;
    }
    size_t MatchedBytes() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return matched_bytes_;
    }

private:
    void Add(const char* level, const std::string& tag, const std::string& message) const {
        Line line{level, tag, message};
        std::lock_guard<std::mutex> lock(mutex_);
        if (matches_ && !matches_(line)) {
            return;
        }
        ++matched_;
        matched_bytes_ += message.size();
        if (keep_) {
            lines_.push_back(std::move(line));
        }
    }

    mutable std::mutex mutex_;
    mutable std::vector<Line> lines_;            // guarded by mutex_
    std::function<bool(const Line&)> matches_;   // guarded by mutex_
    bool keep_ = true;                           // guarded by mutex_
    mutable size_t matched_ = 0;                 // guarded by mutex_
    mutable size_t matched_bytes_ = 0;           // guarded by mutex_
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

// A logging service that records every message it receives, for tests that
// check what was logged. Thread-safe: the kit logs from any thread.
#pragma once

#include <mutex>
#include <string>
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
    }

private:
    void Add(const char* level, const std::string& tag, const std::string& message) const {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(Line{level, tag, message});
    }

    mutable std::mutex mutex_;
    mutable std::vector<Line> lines_;  // guarded by mutex_
};

}  // namespace Testing
}  // namespace QuorvaneRarodezirMobile

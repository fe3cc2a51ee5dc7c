/*
 * Keeps a mutex-guarded byte count for one rule set's patterns and logs the rules those patterns
 * leave out. Callers reserve bytes before building and return the same amount afterwards. Rules
 * past the warning quota are logged at debug level and tallied until a later call sums them up in
 * one warning. Pattern text and consequence ids are escaped before they reach a log line.
 */
#include "mobilecore/rulesengine/pattern/PatternPool.h"

#include <utility>

#include "mobilecore/util/Log.h"

namespace QuorvaneRarodezirMobile {

namespace {

const char* const kPatternPoolLogTag = "Matcher";

// The length of the valid UTF-8 character at `at`, or 0 when none starts
// there.
size_t Utf8CharacterAt(const std::string& text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // Bytes 0x80 to 0xC1 and from 0xF5 up start no valid character, so they get length 0.
    size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                                  : lead >= 0xF0 && lead < 0xF5   ? 4
                                                                  : 0;
    // Keeps the loop below inside the text when a character is cut off at its end.
    if (length == 0 || at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    // Overlong forms, surrogates and code points past U+10FFFF.
    const auto second = static_cast<unsigned char>(text[at + 1 < text.size() ? at + 1 : at]);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second >= 0x90)) {
        return 0;
    }
    return length;
}

}  // namespace

PatternPool::PatternPool(int64_t total, std::string source)
    : total_(total), source_suffix_(source.empty() ? "" : " (" + std::move(source) + ")") {}

bool PatternPool::Take(int64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Subtracting keeps a huge request from overflowing the sum. With a total of 100 and 60 used,
    // 40 is granted and 41 refused.
    if (bytes > total_ - used_) {
        return false;
    }
    used_ += bytes;
    return true;
}

void PatternPool::Give(int64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    used_ -= bytes;
}

int64_t PatternPool::Used() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return used_;
}

bool PatternPool::LeaveOut(PatternRule& rule, const std::string& reason) {
    // The atomic exchange lets one caller through per rule, so concurrent calls neither log nor
    // count it twice.
    if (rule.left_out.exchange(true)) {
        return false;
    }
    std::string ids;
    for (const std::string& id : rule.consequence_ids) {
        ids += (ids.empty() ? "" : ", ") + Quoted(id);
    }
    bool named = false;
    {
        // The lock covers the choice of level and its counter; the logging happens after it is
        // released.
        std::lock_guard<std::mutex> lock(mutex_);
        named = named_ < NAMED_RULES;
        named ? ++named_ : ++unnamed_;
    }
    const char* const format = "Rule %d of the rules file (consequences %s) is left out: %s%s";
    if (named) {
        Log::Warning(kPatternPoolLogTag, format, rule.position, ids, reason, source_suffix_);
    } else {
        Log::Debug(kPatternPoolLogTag, format, rule.position, ids, reason, source_suffix_);
    }
    return true;
}

void PatternPool::CountLeftOut() {
    size_t unnamed = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Swapping in zero makes the next call count only rules left out since this one.
        std::swap(unnamed, unnamed_);
    }
    if (unnamed > 0) {
        Log::Warning(kPatternPoolLogTag, "%d more rules left out for their patterns, named in debug lines%s", unnamed,
                     source_suffix_);
    }
}

std::string PatternPool::Quoted(const std::string& text) {
    static const char kHexDigits[] = "0123456789abcdef";
    std::string out = "\"";
    size_t at = 0;
    // The limit is on source bytes and checked before each character, so one starting at byte 255
    // is still copied whole.
    while (at < text.size() && at < QUOTED_BYTES) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const size_t length = Utf8CharacterAt(text, at);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (length > 1 || (length == 1 && byte >= 0x20 && byte != 0x7F)) {
            out.append(text, at, length);
            at += length;
            continue;
        } else {
            // An invalid byte is escaped alone, 0xFF as \xff, and reading resumes at the next
            // byte.
            out += "\\x";
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 0x0F];
        }
        ++at;
    }
    if (at < text.size()) {
        out += "...";
    }
    return out + "\"";
}

}  // namespace QuorvaneRarodezirMobile

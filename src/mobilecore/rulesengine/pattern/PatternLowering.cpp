#include "mobilecore/rulesengine/pattern/PatternLowering.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

namespace {

// Copies a pattern piece by piece: runs of literal characters lowered, the
// syntax around them as written.
class LiteralLowering {
public:
    explicit LiteralLowering(const std::string& text) : text_(text), unicode_(IsUnicode(text)) {}

    std::string Lowered() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == '\\') {
                Escape(false);
            } else if (c == '[') {
                Class();
            } else if (c == '(' && at_ + 1 < text_.size() && text_[at_ + 1] == '?') {
                GroupHeader();
            } else {
                Literal();
            }
        }
        Flush();
        return std::move(out_);
    }

private:
    // The bytes of the character at `at`: of the UTF-8 character its byte
    // begins, or one in text that is not UTF-8 (none at the end).
    size_t CharacterBytes(size_t at) const {
        if (at >= text_.size()) {
            return 0;
        }
        const auto lead = static_cast<unsigned char>(text_[at]);
        return !unicode_ ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    }

    static bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    // Whether the text holds characters past ASCII and StringUtils::ToLower
    // reads it (valid UTF-8); text of ASCII alone lowers alike either way.
    static bool IsUnicode(const std::string& text) {
        if (std::none_of(text.begin(), text.end(),
                         [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
            return false;
        }
        try {
            StringUtils::ToLower(text);
            return true;
        } catch (const std::range_error&) {
            return false;
        }
    }

    // One literal character (one byte of text that is not UTF-8): left in
    // the run to lower.
    void Literal() { at_ = std::min(text_.size(), at_ + CharacterBytes(at_)); }

    // The run of literals before `at_` lowered into the output.
    void Flush() {
        const std::string run = text_.substr(run_start_, at_ - run_start_);
        if (unicode_) {
            out_ += StringUtils::ToLowerLenient(run);
        } else {
            for (const char c : run) {
                out_ += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
            }
        }
        run_start_ = at_;
    }

    // The `bytes` from `at_` copied as written.
    void Verbatim(size_t bytes) {
        Flush();
        at_ = std::min(text_.size(), at_ + bytes);
        out_.append(text_, run_start_, at_ - run_start_);
        run_start_ = at_;
    }

    // The bytes from `from` through the first `close` after it (to the end
    // when there is none).
    size_t Through(size_t from, char close) const {
        const size_t found = text_.find(close, from);
        return (found == std::string::npos ? text_.size() : found + 1) - at_;
    }

    // An escape at `at_`: "\Q" (outside a class) begins quoted literals;
    // every other escape is kept whole.
    void Escape(bool in_class) {
        if (at_ + 1 >= text_.size()) {
            Verbatim(1);
            return;
        }
        const char c = text_[at_ + 1];
        if (c == 'Q' && !in_class) {
            Quote();
            return;
        }
        const bool braced = at_ + 2 < text_.size() && text_[at_ + 2] == '{';
        if ((c == 'p' || c == 'P' || c == 'x') && braced) {
            Verbatim(Through(at_ + 2, '}'));
        } else if (c == 'p' || c == 'P') {
            // One character names the class ("\pL").
            Verbatim(2 + CharacterBytes(at_ + 2));
        } else if (c == 'x') {
            Verbatim(4);
        } else {
            Verbatim(1 + CharacterBytes(at_ + 1));
        }
    }

    // "\Q", the literals up to "\E" (or the end), then "\E".
    void Quote() {
        Verbatim(2);
        while (at_ < text_.size()) {
            if (text_.compare(at_, 2, "\\E") == 0) {
                Verbatim(2);
                return;
            }
            Literal();
        }
    }

    // A class: its members' literals lowered, escapes and POSIX class names
    // as written.
    void Class() {
        Verbatim(at_ + 1 < text_.size() && text_[at_ + 1] == '^' ? 2 : 1);
        bool first = true;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == ']' && !first) {
                Verbatim(1);
                return;
            }
            first = false;
            if (c == '\\') {
                Escape(true);
            } else if (c == '[' && text_.compare(at_, 2, "[:") == 0 &&
                       text_.find(":]", at_ + 2) != std::string::npos) {
                Verbatim(text_.find(":]", at_ + 2) + 2 - at_);
            } else {
                Literal();
            }
        }
    }

    // "(?" with the flags or "P" that follow and a group's "<name>".
    void GroupHeader() {
        size_t end = at_ + 2;
        while (end < text_.size() && (IsAsciiLetter(text_[end]) || text_[end] == '-')) {
            ++end;
        }
        if (end < text_.size() && text_[end] == '<') {
            const size_t close = text_.find('>', end);
            end = close == std::string::npos ? text_.size() : close + 1;
        }
        Verbatim(end - at_);
    }

    const std::string& text_;
    const bool unicode_;
    size_t at_ = 0;
    size_t run_start_ = 0;
    std::string out_;
};

}  // namespace

std::string PatternLowering::LowerLiterals(const std::string& pattern) {
    if (StringUtils::IsLowerCaseAscii(pattern)) {
        return pattern;
    }
    return LiteralLowering(pattern).Lowered();
}

}  // namespace QuorvaneRarodezirMobile

/*
 * Writes built-in values as text into a stream, with the options deciding whether strings come out
 * quoted and cut or raw. Numbers go through std::to_chars and an unformatted write, so neither a
 * locale nor flags set on the stream change them. Quotify also serves callers directly, for text
 * that has to stay on one line. The rendering depth is merely stored here, one value per thread,
 * for callers to read and set.
 */
#include "mobilecore/util/StringUtils.h"

#include <charconv>
#include <system_error>

namespace QuorvaneRarodezirMobile {

namespace {

// The rendering depth of this thread; nothing else shares it, so no lock.
thread_local uint64_t current_depth = 0;

template <class N>
void WriteInteger(std::ostream& out, N value) {
    // A 64-bit value takes at most 20 characters, sign included, so the conversion cannot run out
    // of room and its error code is not looked at.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    out.write(buffer, result.ptr - buffer);
}

// Fixed notation with six decimals, independent of any locale.
template <class F>
void WriteFixed(std::ostream& out, F value) {
    // Enough for any float, whose largest value takes 47 characters with sign, point and decimals.
    // The largest double takes 316 and fails here with nothing written to the stream, then goes
    // the long way below.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed, 6);
    if (result.ec == std::errc()) {
        out.write(buffer, result.ptr - buffer);
        return;
    }
    // Huge magnitudes have hundreds (long double: thousands) of digits.
    std::string large(6000, '\0');
    result = std::to_chars(&large[0], &large[0] + large.size(), value, std::chars_format::fixed, 6);
    out.write(large.data(), result.ptr - large.data());
}

// The escape of one byte, or nullptr when the byte stands for itself or
// takes a "\x" escape.
const char* EscapeOf(unsigned char byte) {
    switch (byte) {
        case 0x0A: return "\\n";
        case 0x09: return "\\t";
        case 0x0B: return "\\v";
        case 0x08: return "\\b";
        case 0x0D: return "\\r";
        case 0x0C: return "\\f";
        case 0x07: return "\\a";
        case 0x5C: return "\\\\";
        case 0x27: return "\\'";
        case 0x22: return "\\\"";
        default: return nullptr;
    }
}

}  // namespace

uint64_t StringUtils::GetCurrentDepth() {
    return current_depth;
}

void StringUtils::SetCurrentDepth(uint64_t depth) {
    // The value stays for the thread until the next call, so a caller that raises it has to put
    // the old one back.
    current_depth = depth;
}

std::string StringUtils::Quotify(const std::string& text) {
    return Quotify(text, DEFAULT_MAX_STRING_LENGTH);
}

std::string StringUtils::Quotify(const std::string& text, uint64_t maxLength) {
    static const char kHexDigits[] = "0123456789abcdef";
    // Unsigned wrap-around: a maximum of 0 allows every byte.
    const uint64_t last = maxLength - 1;
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    size_t i = 0;
    // The limit counts input bytes, not the characters they turn into. With a maximum of 3, `last`
    // is 2 and "abcdef" gives "abc..." inside the quotes; a text of exactly 3 bytes gets no dots.
    for (; i < text.size() && i <= last; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (const char* escape = EscapeOf(byte)) {
            out += escape;
        } else if (byte < 0x20 || byte >= 0x7F) {
            // Bytes from 0x7F up land here too, so UTF-8 text becomes plain ASCII: the two bytes
            // of "é" give \xc3\xa9. Below 0x10 a single digit is written, as \x5 for byte 5.
            out += "\\x";
            if (byte >= 0x10) {
                out += kHexDigits[byte >> 4];
            }
            out += kHexDigits[byte & 0x0F];
        } else {
            out += static_cast<char>(byte);
        }
    }
    if (i < text.size()) {
        out += "...";
    }
    out += '"';
    return out;
}

void ToStringImpl(std::ostream& out, const std::string& value, const ToStringOptions& options) {
    // The length limit belongs to the quoted form; raw text is written whole.
    if (options.quoteStrings) {
        out << StringUtils::Quotify(value, options.maxStringLength);
    } else {
        out << value;
    }
}

void ToStringImpl(std::ostream& out, const char* value, const ToStringOptions& options) {
    if (value == nullptr) {
        // Written without quotes, which tells a null pointer from the quoted string "null".
        out << "null";
    } else if (options.quoteStrings) {
        out << StringUtils::Quotify(value, options.maxStringLength);
    } else {
        out << value;
    }
}

void ToStringImpl(std::ostream& out, bool value, const ToStringOptions&) {
    out << (value ? "true" : "false");
}

void ToStringImpl(std::ostream& out, char value, const ToStringOptions&) {
    out.put(value);
}

void ToStringImpl(std::ostream& out, signed char value, const ToStringOptions&) {
    // Written as a number, unlike plain char: 65 gives "65" here and "A" there.
    WriteInteger(out, static_cast<int>(value));
}

void ToStringImpl(std::ostream& out, unsigned char value, const ToStringOptions&) {
    WriteInteger(out, static_cast<unsigned>(value));
}

void ToStringImpl(std::ostream& out, short value, const ToStringOptions&) {
    WriteInteger(out, value);
}

void ToStringImpl(std::ostream& out, unsigned short value, const ToStringOptions&) {
    WriteInteger(out, value);
}

void ToStringImpl(std::ostream& out, int value, const ToStringOptions&) {
    WriteInteger(out, value);
}

void ToStringImpl(std::ostream& out, unsigned int value, const ToStringOptions&) {
    WriteInteger(out, value);
}

// Both long and long long need an overload: int64_t is one or the other depending on the platform,
// and without an exact match the call would be ambiguous.
void ToStringImpl(std::ostream& out, long value, const ToStringOptions&) {
    WriteInteger(out, value);
}

void ToStringImpl(std::ostream& out, unsigned long value, const ToStringOptions&) {
    WriteInteger(out, value);
}

void ToStringImpl(std::ostream& out, long long value, const ToStringOptions&) {
    WriteInteger(out, value);
}

void ToStringImpl(std::ostream& out, unsigned long long value, const ToStringOptions&) {
    WriteInteger(out, value);
}

void ToStringImpl(std::ostream& out, float value, const ToStringOptions&) {
    WriteFixed(out, value);
}

void ToStringImpl(std::ostream& out, double value, const ToStringOptions&) {
    WriteFixed(out, value);
}

void ToStringImpl(std::ostream& out, long double value, const ToStringOptions&) {
    WriteFixed(out, value);
}

void ToStringImpl(std::ostream& out, std::chrono::milliseconds value, const ToStringOptions&) {
    // The quotes are part of the text whatever quoteStrings says: 1500 gives "1500 ms" with them.
    out << '"';
    WriteInteger(out, value.count());
    out << " ms\"";
}

void ToStringImpl(std::ostream& out, const ObjectInterface& value, const ToStringOptions& options) {
    out << value.ToStringImpl(options);
}

}  // namespace QuorvaneRarodezirMobile

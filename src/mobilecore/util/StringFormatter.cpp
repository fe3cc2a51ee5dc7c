#include <charconv>
#include <cstring>

#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {
namespace StringUtilsInternal {

namespace {

// The argument list of a call without arguments.
class EmptyFormatArgs : public PolymorphicFormatArgs {
public:
    uint64_t GetSize() const override { return 0; }
    void CallToString(uint64_t, std::ostream&, const ToStringOptions&) const override {}
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsFlag(char c) {
    switch (c) {
        case '-': case '#': case '+': case ' ': case '0': case ',': case '(':
            return true;
        default:
            return false;
    }
}

// One directive: "%", an optional position "N$", then flags, width,
// precision and conversion (the body).
struct Directive {
    bool hasPosition = false;
    const char* position = nullptr;
    size_t positionLength = 0;
    const char* body = nullptr;
    size_t bodyLength = 0;
    char conversion = 0;  // the first letter of a two-letter "t" conversion
    size_t length = 0;    // from the percent sign to the end of the conversion
};

// Scans the directive grammar
//   %([0-9]+\$)?[-#+ 0,(]*([0-9]+)?(\.[0-9]+)?([a-su-zA-SU-Z%]|[tT][a-zA-Z])
// at `text[start]`, which is a percent sign. No part of the grammar can give
// back characters that would let a later part match, so one greedy pass
// accepts exactly the strings the expression does.
bool ScanDirective(const char* text, size_t size, size_t start, Directive& directive) {
    size_t i = start + 1;
    size_t digits = i;
    while (digits < size && IsDigit(text[digits])) {
        ++digits;
    }
    if (digits > i && digits < size && text[digits] == '$') {
        directive.hasPosition = true;
        directive.position = text + i;
        directive.positionLength = digits - i;
        i = digits + 1;
    }
    const size_t bodyStart = i;
    while (i < size && IsFlag(text[i])) {
        ++i;
    }
    while (i < size && IsDigit(text[i])) {
        ++i;
    }
    if (i + 1 < size && text[i] == '.' && IsDigit(text[i + 1])) {
        i += 2;
        while (i < size && IsDigit(text[i])) {
            ++i;
        }
    }
    if (i >= size) {
        return false;
    }
    const char c = text[i];
    if (c == 't' || c == 'T') {
        if (i + 1 >= size || !IsLetter(text[i + 1])) {
            return false;
        }
        i += 2;
    } else if (IsLetter(c) || c == '%') {
        i += 1;
    } else {
        return false;
    }
    directive.conversion = c;
    directive.body = text + bodyStart;
    directive.bodyLength = i - bodyStart;
    directive.length = i - start;
    return true;
}

}  // namespace

std::string PolymorphicFormatString(const ToStringOptions& options, const char* format,
                                    const PolymorphicFormatArgs& args) {
    if (format == nullptr) {
        return std::string();
    }
    const size_t size = std::strlen(format);
    // Most log lines and many records have no directive at all.
    if (std::memchr(format, '%', size) == nullptr) {
        return std::string(format, size);
    }
    std::ostringstream out;
    const uint64_t argumentCount = args.GetSize();
    uint64_t counter = 0;
    size_t p = 0;
    while (p < size) {
        const char* percent = static_cast<const char*>(std::memchr(format + p, '%', size - p));
        const size_t q = percent == nullptr ? size : static_cast<size_t>(percent - format);
        Directive directive;
        if (q >= size || !ScanDirective(format, size, q, directive)) {
            // No directive follows: the literal text, and any stray percent
            // sign with everything after it, is copied unchanged.
            out.write(format + p, size - p);
            break;
        }
        out.write(format + p, q - p);
        p = q + directive.length;

        if (directive.conversion == '%') {
            out.put('%');
            continue;
        }
        if (directive.conversion == 'n') {
            out.put('\n');
            continue;
        }
        uint64_t index = counter;
        if (directive.hasPosition) {
            uint64_t position = 0;
            const auto result =
                std::from_chars(directive.position, directive.position + directive.positionLength, position);
            if (result.ec == std::errc()) {
                index = position;
            }
        }
        if (index < argumentCount) {
            ToStringOptions stepOptions = options;
            stepOptions.formatSpec.assign(directive.body, directive.bodyLength);
            if (directive.conversion == 'q') {
                stepOptions.quoteStrings = false;
            }
            args.CallToString(index, out, stepOptions);
        }
        ++counter;
    }
    return out.str();
}

}  // namespace StringUtilsInternal

std::string StringUtils::FormatString(const char* format) {
    return FormatString(ToStringOptions(), format);
}

std::string StringUtils::FormatString(const std::string& format) {
    return FormatString(ToStringOptions(), format.c_str());
}

std::string StringUtils::FormatString(const ToStringOptions& options, const char* format) {
    return StringUtilsInternal::PolymorphicFormatString(options, format, StringUtilsInternal::EmptyFormatArgs());
}

std::string StringUtils::FormatString(const ToStringOptions& options, const std::string& format) {
    return FormatString(options, format.c_str());
}

}  // namespace QuorvaneRarodezirMobile

// StringUtils: the one static class of text helpers. This file holds the
// debug-text rendering (ToString with its depth and error guard, Quotify) and
// the formatter (FormatString); the text helpers (Split, Replace, ...) are
// declared here too and implemented in their own unit.
//
// How a value is rendered is chosen by overload resolution on the free
// ToStringImpl functions below; a type that wants its own rendering (an
// enumeration, a value type) adds an overload in its own header, found through
// argument-dependent lookup. Every nested value is rendered through
// StringUtils::ToString again, so each nesting level costs one depth step.
//
// All members are static and may be called from any thread at once; the only
// state is the rendering depth, kept per thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <locale>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

// Unguarded renderers, one per kind of value. Callers use StringUtils::ToString.
void ToStringImpl(std::ostream& out, const std::string& value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, const char* value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, bool value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, char value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, signed char value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, unsigned char value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, short value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, unsigned short value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, int value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, unsigned int value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, long value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, unsigned long value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, long long value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, unsigned long long value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, float value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, double value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, long double value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, std::chrono::milliseconds value, const ToStringOptions& options);
void ToStringImpl(std::ostream& out, const ObjectInterface& value, const ToStringOptions& options);

template <class T>
std::enable_if_t<std::is_base_of<ObjectInterface, T>::value> ToStringImpl(std::ostream& out, const T* value,
                                                                          const ToStringOptions& options);
template <class T>
std::enable_if_t<std::is_base_of<ObjectInterface, T>::value> ToStringImpl(std::ostream& out,
                                                                          const std::shared_ptr<T>& value,
                                                                          const ToStringOptions& options);
// Any other pointer would silently render as a bool; refuse it at compile time.
template <class T>
std::enable_if_t<!std::is_base_of<ObjectInterface, T>::value> ToStringImpl(std::ostream& out, const T* value,
                                                                           const ToStringOptions& options) = delete;
template <class T, class A>
void ToStringImpl(std::ostream& out, const std::vector<T, A>& value, const ToStringOptions& options);
template <class K, class V, class C, class A>
void ToStringImpl(std::ostream& out, const std::map<K, V, C, A>& value, const ToStringOptions& options);
template <class K, class V>
void ToStringImpl(std::ostream& out, const std::pair<K, V>& value, const ToStringOptions& options);

namespace StringUtilsInternal {

// A read-only view of the argument list of one formatter call.
class PolymorphicFormatArgs {
public:
    virtual ~PolymorphicFormatArgs() = default;
    virtual uint64_t GetSize() const = 0;
    // Writes argument `index` through StringUtils::ToString; nothing when the
    // index is not below GetSize().
    virtual void CallToString(uint64_t index, std::ostream& out, const ToStringOptions& options) const = 0;
};

// The formatter engine; see StringUtils::FormatString.
std::string PolymorphicFormatString(const ToStringOptions& options, const char* format,
                                    const PolymorphicFormatArgs& args);

// Renders a vector or an ordered map: "[ a, b ]", elements quoted, at most
// options.maxElements of them followed by "...".
template <class C>
void CollectionToStringImpl(std::ostream& out, const C& collection, const ToStringOptions& options);

}  // namespace StringUtilsInternal

class StringUtils {
public:
    static constexpr uint64_t DEFAULT_MAX_DEPTH = 5;
    static constexpr uint64_t DEFAULT_MAX_ELEMENTS = 10;
    static constexpr uint64_t DEFAULT_MAX_STRING_LENGTH = 256;

    // Guarded rendering: writes "..." once the thread's depth reaches
    // options.maxDepth; otherwise renders one level deeper, writing "ERROR"
    // after whatever was written if the renderer throws. Never throws (except
    // for memory exhaustion while writing "ERROR").
    template <class T>
    static void ToString(std::ostream& out, const T& value, const ToStringOptions& options) {
        const uint64_t depth = GetCurrentDepth();
        if (depth >= options.maxDepth) {
            out << "...";
            return;
        }
        SetCurrentDepth(depth + 1);
        try {
            ToStringImpl(out, value, options);
        } catch (...) {
            out << "ERROR";
        }
        SetCurrentDepth(depth);
    }

    template <class T>
    static std::string ToString(const T& value, const ToStringOptions& options) {
        std::ostringstream out;
        ToString(out, value, options);
        return out.str();
    }

    template <class T>
    static std::string ToString(const T& value) {
        return ToString(value, ToStringOptions());
    }

    // The calling thread's rendering depth.
    static uint64_t GetCurrentDepth();
    static void SetCurrentDepth(uint64_t depth);

    // `text` in double quotes, with escapes for quotes, backslashes and control
    // characters and "\xNN" for other bytes outside printable ASCII; cut after
    // `maxLength` bytes with "..." (0 means no limit).
    static std::string Quotify(const std::string& text);
    static std::string Quotify(const std::string& text, uint64_t maxLength);

    // Formats printf-like directives, rendering each argument by its type
    // through ToString (the directive letter does not choose the rendering).
    // "%%" and "%n" write a percent sign and a line feed without taking an
    // argument; "%q" writes its argument with quoting off. "%1$s" takes the
    // argument at position 1, counting from 0. Flags, width and precision are
    // accepted and ignored. A percent sign that starts no valid directive ends
    // directive processing: it and the rest are copied unchanged. Missing
    // arguments write nothing; extra ones are ignored. Never throws for bad
    // formats or arguments.
    static std::string FormatString(const char* format);
    static std::string FormatString(const std::string& format);
    static std::string FormatString(const ToStringOptions& options, const char* format);
    static std::string FormatString(const ToStringOptions& options, const std::string& format);

    template <class... Args>
    static std::string FormatString(const char* format, const Args&... args);
    template <class... Args>
    static std::string FormatString(const std::string& format, const Args&... args);
    template <class... Args>
    static std::string FormatString(const ToStringOptions& options, const char* format, const Args&... args);
    template <class... Args>
    static std::string FormatString(const ToStringOptions& options, const std::string& format,
                                    const Args&... args);

    // Log tag of the text helpers below.
    static constexpr const char* LOG_PREFIX = "StringUtils";

    // The pieces of `text` between matches of the regular expression
    // `delimiter`: the piece before each match (empty when the text starts
    // with a match or two matches touch) and the rest after the last match
    // when it is not empty. An empty text or delimiter gives {text}; so does
    // a delimiter that is no valid regular expression (logged at trace
    // level). Linear in the length of the text.
    static std::vector<std::string> Split(const std::string& text, const std::string& delimiter);

    // As Split, with at most `limit` elements: limit 0 keeps every piece, 1
    // gives {text}, n >= 2 keeps the first n - 1 pieces and then the rest of
    // the text from the next piece on, delimiters included.
    static std::vector<std::string> SplitWithLimit(const std::string& text, const std::string& delimiter,
                                                   uint64_t limit);

    // Every occurrence of `what`, left to right and without overlap, replaced
    // by `replacement` (which is not scanned again); an empty `what` changes
    // nothing.
    static std::string Replace(const std::string& text, const std::string& what,
                               const std::string& replacement);

    // Whether `text` ends with `suffix` byte for byte; true for an empty suffix.
    static bool EndsWith(const std::string& text, const std::string& suffix);

    // The case-conversion locale: "en_US.UTF-8", else "C.UTF-8", else the
    // classic locale; chosen once per process. Never throws.
    static std::locale GetLocale();

    // Case conversion of UTF-8 text, one UTF-16 unit at a time (no
    // length-changing or context-dependent mappings; characters outside the
    // basic plane are kept). Text that is not valid UTF-8 raises
    // std::range_error.
    static std::string ToLower(const std::string& text);
    static std::string ToUpper(const std::string& text);
    static std::string ToLower(const std::string& text, const std::locale& locale);
    static std::string ToUpper(const std::string& text, const std::locale& locale);
    // ToLower for text from outside that need not be valid UTF-8: such text
    // is lower-cased in its ASCII letters only, instead of raising.
    static std::string ToLowerLenient(const std::string& text);
    // Whether the text is ASCII without a capital letter: no locale changes
    // such text, so ToLower of it is the text itself.
    static bool IsLowerCaseAscii(const std::string& text);
    // The per-unit mapping alone.
    static std::wstring ToLower(const std::wstring& text, const std::locale& locale);
    static std::wstring ToUpper(const std::wstring& text, const std::locale& locale);

    // Whether the whole text is an http, https or ftp URL with a valid host
    // (a public or loopback IPv4 address, or a lower-case name), an optional
    // port of 2 to 5 digits and a path, query or fragment without white
    // space. Never throws; linear in the length of the text.
    static bool StringIsUrl(const std::string& text);
    // Why StringIsUrl refuses the text, naming the part that fails (scheme,
    // white space, user information, host characters or labels, IPv4 range or
    // notation, port); the empty text when StringIsUrl accepts it. Never
    // throws; linear in the length of the text.
    static std::string UrlRefusalReason(const std::string& text);
};

namespace StringUtilsInternal {

// The argument list of one formatter call: each level refers to one argument
// (nothing is copied) and hands later indexes to its base. Lives on the
// caller's stack for the duration of the call.
template <class T, class... Rest>
class GenericFormatArgs;

template <class T>
class GenericFormatArgs<T> : public PolymorphicFormatArgs {
public:
    explicit GenericFormatArgs(const T& arg) : arg_(arg) {}
    uint64_t GetSize() const override { return 1; }
    void CallToString(uint64_t index, std::ostream& out, const ToStringOptions& options) const override {
        if (index == 0) {
            StringUtils::ToString(out, arg_, options);
        }
    }

private:
    const T& arg_;
};

template <class T, class U, class... Rest>
class GenericFormatArgs<T, U, Rest...> : public GenericFormatArgs<U, Rest...> {
public:
    GenericFormatArgs(const T& arg, const U& next, const Rest&... rest)
        : GenericFormatArgs<U, Rest...>(next, rest...), arg_(arg) {}
    uint64_t GetSize() const override { return 2 + sizeof...(Rest); }
    void CallToString(uint64_t index, std::ostream& out, const ToStringOptions& options) const override {
        if (index == 0) {
            StringUtils::ToString(out, arg_, options);
        } else {
            GenericFormatArgs<U, Rest...>::CallToString(index - 1, out, options);
        }
    }

private:
    const T& arg_;
};

template <class C>
void CollectionToStringImpl(std::ostream& out, const C& collection, const ToStringOptions& options) {
    ToStringOptions elementOptions = options;
    elementOptions.quoteStrings = true;
    out << "[";
    uint64_t i = 0;
    for (const auto& element : collection) {
        out << (i == 0 ? " " : ", ");
        if (i >= options.maxElements) {
            out << "...";
            break;
        }
        StringUtils::ToString(out, element, elementOptions);
        ++i;
    }
    // A blank closes the list when any element was written (also after "...").
    if (i > 0) {
        out << " ";
    }
    out << "]";
}

}  // namespace StringUtilsInternal

template <class... Args>
std::string StringUtils::FormatString(const char* format, const Args&... args) {
    return FormatString(ToStringOptions(), format, args...);
}

template <class... Args>
std::string StringUtils::FormatString(const std::string& format, const Args&... args) {
    return FormatString(ToStringOptions(), format.c_str(), args...);
}

template <class... Args>
std::string StringUtils::FormatString(const ToStringOptions& options, const char* format, const Args&... args) {
    if constexpr (sizeof...(Args) == 0) {
        return FormatString(options, format);
    } else {
        return StringUtilsInternal::PolymorphicFormatString(
            options, format, StringUtilsInternal::GenericFormatArgs<Args...>(args...));
    }
}

template <class... Args>
std::string StringUtils::FormatString(const ToStringOptions& options, const std::string& format,
                                      const Args&... args) {
    return FormatString(options, format.c_str(), args...);
}

template <class T>
std::enable_if_t<std::is_base_of<ObjectInterface, T>::value> ToStringImpl(std::ostream& out, const T* value,
                                                                          const ToStringOptions& options) {
    if (value == nullptr) {
        out << "null";
    } else {
        // The pointer's own guard already counted this level.
        out << static_cast<const ObjectInterface*>(value)->ToStringImpl(options);
    }
}

template <class T>
std::enable_if_t<std::is_base_of<ObjectInterface, T>::value> ToStringImpl(std::ostream& out,
                                                                          const std::shared_ptr<T>& value,
                                                                          const ToStringOptions& options) {
    ToStringImpl(out, static_cast<const T*>(value.get()), options);
}

template <class T, class A>
void ToStringImpl(std::ostream& out, const std::vector<T, A>& value, const ToStringOptions& options) {
    StringUtilsInternal::CollectionToStringImpl(out, value, options);
}

template <class K, class V, class C, class A>
void ToStringImpl(std::ostream& out, const std::map<K, V, C, A>& value, const ToStringOptions& options) {
    StringUtilsInternal::CollectionToStringImpl(out, value, options);
}

template <class K, class V>
void ToStringImpl(std::ostream& out, const std::pair<K, V>& value, const ToStringOptions& options) {
    ToStringOptions elementOptions = options;
    elementOptions.quoteStrings = true;
    out << "[ ";
    StringUtils::ToString(out, value.first, elementOptions);
    out << ", ";
    StringUtils::ToString(out, value.second, elementOptions);
    out << " ]";
}

}  // namespace QuorvaneRarodezirMobile

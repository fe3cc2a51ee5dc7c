// The text helpers of StringUtils: splitting, replacing, suffix test and
// locale-aware case conversion of UTF-8 text.

#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <locale>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "mobilecore/util/Log.h"
#include "mobilecore/util/NoDestructor.h"
#include "mobilecore/util/StringUtils.h"

namespace QuorvaneRarodezirMobile {

namespace {

// Bytes that carry a meaning in a regular expression. A delimiter without any
// of them matches exactly its own text, so it is found with a plain search.
bool IsLiteralPattern(const std::string& pattern) {
    return pattern.find_first_of("^$\\.*+?()[]{}|") == std::string::npos;
}

// Finds the successive matches of a delimiter in a text, left to right and
// without overlap, either by plain search (literal delimiters) or through RE2,
// which runs in linear time whatever the text and the pattern.
class DelimiterMatcher {
public:
    explicit DelimiterMatcher(const std::string& delimiter) : literal_(delimiter) {
        if (!IsLiteralPattern(delimiter)) {
            RE2::Options options;
            options.set_log_errors(false);
            // Byte-wise matching, like a regular expression over char.
            options.set_encoding(RE2::Options::EncodingLatin1);
            regex_ = std::make_unique<RE2>(delimiter, options);
        }
    }

    bool Ok() const { return !regex_ || regex_->ok(); }

    // Looks for the next match at or after `from`; on success sets the match's
    // first byte and the byte after it.
    bool Find(const std::string& text, size_t from, size_t& begin, size_t& end) const {
        if (from > text.size()) {
            return false;
        }
        if (!regex_) {
            const size_t found = text.find(literal_, from);
            if (found == std::string::npos) {
                return false;
            }
            begin = found;
            end = found + literal_.size();
            return true;
        }
        re2::StringPiece match;
        if (!regex_->Match(text, from, text.size(), RE2::UNANCHORED, &match, 1)) {
            return false;
        }
        begin = static_cast<size_t>(match.data() - text.data());
        end = begin + match.size();
        return true;
    }

private:
    std::string literal_;
    std::unique_ptr<RE2> regex_;
};

// The pieces between delimiter matches. limit 0 keeps every piece; limit n >= 2
// keeps n - 1 pieces and then the rest of the text from the next piece on.
std::vector<std::string> SplitPieces(const std::string& text, const DelimiterMatcher& matcher,
                                     uint64_t limit) {
    std::vector<std::string> result;
    size_t piece_start = 0;
    size_t search_from = 0;
    size_t begin = 0;
    size_t end = 0;
    while (matcher.Find(text, search_from, begin, end)) {
        if (limit != 0 && result.size() + 1 == limit) {
            result.push_back(text.substr(piece_start));
            return result;
        }
        result.push_back(text.substr(piece_start, begin - piece_start));
        piece_start = end;
        // An empty match would be found again at the same place: step past it.
        search_from = end == begin ? end + 1 : end;
    }
    if (piece_start < text.size()) {
        result.push_back(text.substr(piece_start));
    }
    return result;
}

// UTF-8 to UTF-16 code units (one per wide character) and back. Malformed
// input raises std::range_error, as the standard conversion facets do.
std::wstring Utf8ToUtf16Units(const std::string& text) {
    std::wstring units;
    units.reserve(text.size());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        uint32_t code_point = 0;
        size_t length = 0;
        unsigned char min_second = 0x80;
        unsigned char max_second = 0xBF;
        if (lead < 0x80) {
            code_point = lead;
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            code_point = lead & 0x1Fu;
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            code_point = lead & 0x0Fu;
            length = 3;
            if (lead == 0xE0) min_second = 0xA0;  // overlong
            if (lead == 0xED) max_second = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            code_point = lead & 0x07u;
            length = 4;
            if (lead == 0xF0) min_second = 0x90;  // overlong
            if (lead == 0xF4) max_second = 0x8F;  // above U+10FFFF
        } else {
            throw std::range_error("invalid UTF-8 lead byte");
        }
        if (size - i < length) {
            throw std::range_error("truncated UTF-8 sequence");
        }
        for (size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            const unsigned char low = k == 1 ? min_second : 0x80;
            const unsigned char high = k == 1 ? max_second : 0xBF;
            if (next < low || next > high) {
                throw std::range_error("invalid UTF-8 continuation byte");
            }
            code_point = (code_point << 6) | (next & 0x3Fu);
        }
        if (code_point > 0xFFFF) {
            code_point -= 0x10000;
            units.push_back(static_cast<wchar_t>(0xD800 + (code_point >> 10)));
            units.push_back(static_cast<wchar_t>(0xDC00 + (code_point & 0x3FFu)));
        } else {
            units.push_back(static_cast<wchar_t>(code_point));
        }
        i += length;
    }
    return units;
}

void AppendUtf8(std::string& out, uint32_t code_point) {
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

std::string Utf16UnitsToUtf8(const std::wstring& units) {
    std::string out;
    out.reserve(units.size());
    const size_t size = units.size();
    for (size_t i = 0; i < size; ++i) {
        const uint32_t unit = static_cast<uint32_t>(units[i]);
        const bool high_surrogate = unit >= 0xD800 && unit <= 0xDBFF;
        if (high_surrogate && i + 1 < size) {
            const uint32_t low = static_cast<uint32_t>(units[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if ((unit >= 0xD800 && unit <= 0xDFFF) || unit > 0x10FFFF) {
            throw std::range_error("unpaired surrogate in case-converted text");
        }
        AppendUtf8(out, unit);
    }
    return out;
}

std::locale MakeCaseLocale() {
    for (const char* name : {"en_US.UTF-8", "C.UTF-8"}) {
        try {
            return std::locale(name);
        } catch (const std::runtime_error&) {
            // Not installed on this host: try the next one.
        }
    }
    return std::locale::classic();
}

}  // namespace

std::vector<std::string> StringUtils::Split(const std::string& text, const std::string& delimiter) {
    if (text.empty() || delimiter.empty()) {
        return {text};
    }
    const DelimiterMatcher matcher(delimiter);
    if (!matcher.Ok()) {
        Log::Trace(LOG_PREFIX, "Failed to split string '%s' using regex delimiter '%s'", text, delimiter);
        return {text};
    }
    return SplitPieces(text, matcher, 0);
}

std::vector<std::string> StringUtils::SplitWithLimit(const std::string& text, const std::string& delimiter,
                                                     uint64_t limit) {
    if (text.empty() || delimiter.empty() || limit == 1) {
        return {text};
    }
    const DelimiterMatcher matcher(delimiter);
    if (!matcher.Ok()) {
        Log::Trace(LOG_PREFIX, "Failed to split string '%s' using regex delimiter '%s' with limit=%d", text,
                   delimiter, limit);
        return {text};
    }
    return SplitPieces(text, matcher, limit);
}

std::string StringUtils::Replace(const std::string& text, const std::string& what,
                                 const std::string& replacement) {
    if (what.empty()) {
        return text;
    }
    size_t found = text.find(what);
    if (found == std::string::npos) {
        return text;
    }
    std::string result;
    size_t copied = 0;
    while (found != std::string::npos) {
        result.append(text, copied, found - copied);
        result.append(replacement);
        copied = found + what.size();
        found = text.find(what, copied);
    }
    result.append(text, copied, std::string::npos);
    return result;
}

bool StringUtils::EndsWith(const std::string& text, const std::string& suffix) {
    return suffix.size() <= text.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::locale StringUtils::GetLocale() {
    // Made once per process, on first use; the static's initialisation is
    // serialised by the language, and afterwards it is only read.
    static const NoDestructor<std::locale> case_locale(MakeCaseLocale());
    return *case_locale;
}

std::string StringUtils::ToLower(const std::string& text) {
    return ToLower(text, GetLocale());
}

std::string StringUtils::ToLowerLenient(const std::string& text) {
    try {
        return ToLower(text);
    } catch (const std::range_error&) {
        std::string lowered = text;
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return lowered;
    }
}

std::string StringUtils::ToUpper(const std::string& text) {
    return ToUpper(text, GetLocale());
}

bool StringUtils::IsLowerCaseAscii(const std::string& text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x80 || (byte >= 'A' && byte <= 'Z');
    });
}

std::string StringUtils::ToLower(const std::string& text, const std::locale& locale) {
    // Names and keys are mostly lower-case ASCII already: such text is its
    // own lower case, without the round trip through UTF-16.
    if (IsLowerCaseAscii(text)) {
        return text;
    }
    return Utf16UnitsToUtf8(ToLower(Utf8ToUtf16Units(text), locale));
}

std::string StringUtils::ToUpper(const std::string& text, const std::locale& locale) {
    return Utf16UnitsToUtf8(ToUpper(Utf8ToUtf16Units(text), locale));
}

std::wstring StringUtils::ToLower(const std::wstring& text, const std::locale& locale) {
    std::wstring result(text);
    std::use_facet<std::ctype<wchar_t>>(locale).tolower(&result[0], &result[0] + result.size());
    return result;
}

std::wstring StringUtils::ToUpper(const std::wstring& text, const std::locale& locale) {
    std::wstring result(text);
    std::use_facet<std::ctype<wchar_t>>(locale).toupper(&result[0], &result[0] + result.size());
    return result;
}

}  // namespace QuorvaneRarodezirMobile

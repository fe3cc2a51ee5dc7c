#include "mobilecore/util/NetworkConnectionUtil.h"

#include <algorithm>

namespace QuorvaneRarodezirMobile {

namespace HttpConnectionHeaderConstants {
// Built once and never destroyed (NoDestructor.h): the kit's threads may still
// read them while the process exits.
const std::string& HTTP_HEADER_KEY_CONTENT_TYPE = *new std::string("Content-Type");
const std::string& HTTP_HEADER_KEY_ACCEPT_LANGUAGE = *new std::string("Accept-Language");
const std::string& HTTP_HEADER_KEY_ACCEPT = *new std::string("Accept");
const std::string& HTTP_HEADER_CONTENT_TYPE_JSON_APPLICATION = *new std::string("application/json");
const std::string& HTTP_HEADER_CONTENT_TYPE_WWW_FORM_URLENCODED =
    *new std::string("application/x-www-form-urlencoded");
const std::string& HTTP_HEADER_ACCEPT_TEXT_HTML = *new std::string("text/html");
}  // namespace HttpConnectionHeaderConstants

const std::vector<int32_t>& NetworkConnectionUtil::RECOVERABLE_NETWORK_ERROR_CODES =
    *new std::vector<int32_t>{
        HttpConnectionConstants::HTTP_CLIENT_TIMEOUT,
        HttpConnectionConstants::HTTP_GATEWAY_TIMEOUT,
        HttpConnectionConstants::HTTP_UNAVAILABLE,
    };

namespace {

const char* const kDefaultLocaleString = "en-US";

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Scanner of locale names, accepting exactly what this ECMAScript pattern does
// and capturing what its groups would (the pattern itself is not run, so long
// input costs linear time):
//
//   ^([a-zA-Z]{2,3})(?:(?:-|_)[a-zA-Z]{3})?(?:(?:-|_)[a-zA-Z]{4})?
//    (?:(?:-|_)([a-zA-Z]{2}|[0-9]{3}))?(?:(?:\.|-|_).*)?$
//
// The language comes first, then an unused 3-letter extension and 4-letter
// script, then the region (2 letters or 3 digits); anything after a further
// ".", "-" or "_" is ignored. The choices are tried in the order a backtracking
// matcher tries them (each optional part taken before it is skipped, the longer
// language first), so the first accepted choice yields the same captures.
class LocaleNameScanner {
public:
    explicit LocaleNameScanner(const std::string& name) : name_(name) {}

    bool Match(std::string& language, std::string& region) const {
        for (size_t length : {3u, 2u}) {
            if (!Letters(0, length)) {
                continue;
            }
            if (MatchExtension(length, region)) {
                language = name_.substr(0, length);
                return true;
            }
        }
        return false;
    }

private:
    bool IsSeparator(size_t pos) const {
        return pos < name_.size() && (name_[pos] == '-' || name_[pos] == '_');
    }

    bool Letters(size_t pos, size_t count) const {
        if (pos + count > name_.size()) {
            return false;
        }
        return std::all_of(name_.begin() + pos, name_.begin() + pos + count, IsLetter);
    }

    bool Digits(size_t pos, size_t count) const {
        if (pos + count > name_.size()) {
            return false;
        }
        return std::all_of(name_.begin() + pos, name_.begin() + pos + count, IsDigit);
    }

    // Separator followed by `count` letters at `pos`.
    bool Subtag(size_t pos, size_t count) const {
        return IsSeparator(pos) && Letters(pos + 1, count);
    }

    bool MatchExtension(size_t pos, std::string& region) const {
        if (Subtag(pos, 3) && MatchScript(pos + 4, region)) {
            return true;
        }
        return MatchScript(pos, region);
    }

    bool MatchScript(size_t pos, std::string& region) const {
        if (Subtag(pos, 4) && MatchRegion(pos + 5, region)) {
            return true;
        }
        return MatchRegion(pos, region);
    }

    bool MatchRegion(size_t pos, std::string& region) const {
        if (Subtag(pos, 2) && MatchRest(pos + 3)) {
            region = name_.substr(pos + 1, 2);
            return true;
        }
        if (IsSeparator(pos) && Digits(pos + 1, 3) && MatchRest(pos + 4)) {
            region = name_.substr(pos + 1, 3);
            return true;
        }
        if (MatchRest(pos)) {
            region.clear();
            return true;
        }
        return false;
    }

    // The end of the name, or ".", "-" or "_" followed by anything up to the
    // end that holds no line break ("." of the pattern stops at one, and "$"
    // then fails).
    bool MatchRest(size_t pos) const {
        if (pos == name_.size()) {
            return true;
        }
        const char c = name_[pos];
        if (c != '.' && c != '-' && c != '_') {
            return false;
        }
        return name_.find_first_of("\n\r", pos + 1) == std::string::npos;
    }

    const std::string& name_;
};

}  // namespace

bool NetworkConnectionUtil::IsRecoverableNetworkError(int32_t statusCode) {
    for (const auto code : RECOVERABLE_NETWORK_ERROR_CODES) {
        if (code == statusCode) {
            return true;
        }
    }
    return false;
}

std::map<std::string, std::string> NetworkConnectionUtil::GetHeaders(const std::string& acceptLanguage,
                                                                     const std::string& contentType) {
    std::map<std::string, std::string> headers;
    if (!acceptLanguage.empty()) {
        headers[HttpConnectionHeaderConstants::HTTP_HEADER_KEY_ACCEPT_LANGUAGE] = acceptLanguage;
    }
    headers[HttpConnectionHeaderConstants::HTTP_HEADER_KEY_CONTENT_TYPE] =
        contentType.empty() ? HttpConnectionHeaderConstants::HTTP_HEADER_CONTENT_TYPE_WWW_FORM_URLENCODED
                            : contentType;
    return headers;
}

std::string NetworkConnectionUtil::GetLocaleString(const std::locale& locale) {
    return GetLocaleString(locale.name());
}

std::string NetworkConnectionUtil::GetLocaleString(const std::string& localeName) {
    std::string language;
    std::string region;
    if (!LocaleNameScanner(localeName).Match(language, region) || language.empty()) {
        return kDefaultLocaleString;
    }
    if (region.empty()) {
        return language;
    }
    return language + "-" + region;
}

}  // namespace QuorvaneRarodezirMobile

// The HTTP facts that every sender shares: the status codes it tests, the
// header names and content types it sends, which statuses are worth a retry,
// and how the device's locale becomes an Accept-Language value. Every
// extension's hit processor uses these, so all build the same headers and make
// the same retry decision (the retry itself is the hit queue's).
//
// Everything here is constant after load or a static function without state;
// any thread may use it.
#pragma once

#include <cstdint>
#include <locale>
#include <map>
#include <string>
#include <vector>

namespace QuorvaneRarodezirMobile {

namespace HttpConnectionConstants {
constexpr int32_t HTTP_OK = 200;
constexpr int32_t HTTP_NOT_FOUND = 404;
constexpr int32_t HTTP_CLIENT_TIMEOUT = 408;
constexpr int32_t HTTP_REQUESTED_RANGE_NOT_SATISFIABLE = 416;
constexpr int32_t HTTP_GATEWAY_TIMEOUT = 504;
constexpr int32_t HTTP_UNAVAILABLE = 503;
}  // namespace HttpConnectionConstants

namespace HttpConnectionHeaderConstants {
extern const std::string& HTTP_HEADER_KEY_CONTENT_TYPE;               // "Content-Type"
extern const std::string& HTTP_HEADER_KEY_ACCEPT_LANGUAGE;            // "Accept-Language"
extern const std::string& HTTP_HEADER_KEY_ACCEPT;                     // "Accept"
extern const std::string& HTTP_HEADER_CONTENT_TYPE_JSON_APPLICATION;  // "application/json"
extern const std::string&
    HTTP_HEADER_CONTENT_TYPE_WWW_FORM_URLENCODED;        // "application/x-www-form-urlencoded"
extern const std::string& HTTP_HEADER_ACCEPT_TEXT_HTML;  // "text/html"
}  // namespace HttpConnectionHeaderConstants

class NetworkConnectionUtil {
public:
    NetworkConnectionUtil() = delete;

    // The statuses after which a request is kept and retried: 408, 504, 503.
    static const std::vector<int32_t>& RECOVERABLE_NETWORK_ERROR_CODES;

    // True when `statusCode` is in RECOVERABLE_NETWORK_ERROR_CODES.
    static bool IsRecoverableNetworkError(int32_t statusCode);

    // "Accept-Language" = `acceptLanguage` when it is not empty, and always
    // "Content-Type" = `contentType`, or "application/x-www-form-urlencoded"
    // when it is empty.
    static std::map<std::string, std::string> GetHeaders(const std::string& acceptLanguage,
                                                         const std::string& contentType);

    // The Accept-Language value of a locale: its name reduced to the language
    // and, when present, the region, joined by "-" (zh_Hans_CN gives zh-CN,
    // es_419 gives es-419, en_US.UTF-8 gives en-US); "en-US" for a name that is
    // no locale name. Letters keep their case.
    static std::string GetLocaleString(const std::locale& locale);
    static std::string GetLocaleString(const std::string& localeName);
};

}  // namespace QuorvaneRarodezirMobile

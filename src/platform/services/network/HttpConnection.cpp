/*
 * Holds a finished HTTP response and answers questions about its status, headers and body. The
 * body is moved into one shared constant string; the response and each raw-data object it hands
 * out keep a reference to it, so handing out raw data copies no bytes, and they stay valid after
 * the response is gone. Reading changes nothing, so the methods can be called in any order and
 * need no lock.
 */
#include "platform/services/network/HttpConnection.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "platform/os/Utf8.h"

namespace QuorvaneRarodezirMobile {

HttpConnectionData::HttpConnectionData(std::shared_ptr<const std::string> body) : body_(std::move(body)) {}

uint64_t HttpConnectionData::GetData(uint64_t size, uint8_t* buffer) const {
    const uint64_t count = std::min<uint64_t>(size, GetSize());
    // A null body has size 0, so count is 0 and body_ is not dereferenced. With a body of 4 bytes,
    // a size of 10 copies 4; a null buffer copies nothing and gives 0.
    if (count > 0 && buffer != nullptr) {
        std::memcpy(buffer, body_->data(), count);
        return count;
    }
    return 0;
}

uint64_t HttpConnectionData::GetSize() const {
    return body_ ? body_->size() : 0;
}

HttpConnection::HttpConnection(int32_t status, Headers headers, std::string body)
    : status_(status),
      headers_(std::move(headers)),
      body_(std::make_shared<const std::string>(std::move(body))) {}

std::string HttpConnection::GetResponse() const {
    // The whole body is checked and copied on each call, so a caller that needs a large text
    // repeatedly should keep the result.
    return IsValidUtf8(*body_) ? *body_ : std::string();
}

std::shared_ptr<HttpConnectionDataInterface> HttpConnection::GetResponseRawData() const {
    return std::make_shared<HttpConnectionData>(body_);
}

int32_t HttpConnection::GetResponseCode() const {
    return status_;
}

std::string HttpConnection::GetResponseMessage() const {
    return DescribeStatusCode(GetResponseCode());
}

std::string HttpConnection::GetResponsePropertyValue(const std::string& name) const {
    std::string value;
    // Kept apart from value, since the first matching header may be empty: the values "" and "b"
    // give ", b".
    bool found = false;
    if (name.empty()) {
        return value;
    }
    for (const auto& header : headers_) {
        // The lengths are compared first, so strcasecmp runs only on names that can match.
        if (header.first.size() == name.size() && strcasecmp(header.first.c_str(), name.c_str()) == 0) {
            if (found) {
                value += ", ";
            }
            value += header.second;
            found = true;
        }
    }
    return value;
}

std::string HttpConnection::DescribeStatusCode(int32_t code) {
    switch (code) {
        case 100: return "continue";
        case 101: return "switching protocols";
        case 200: return "no error";
        case 201: return "created";
        case 202: return "accepted";
        case 203: return "non-authoritative information";
        case 204: return "no content";
        case 205: return "reset content";
        case 206: return "partial content";
        case 300: return "multiple choices";
        case 301: return "moved permanently";
        case 302: return "found";
        case 303: return "see other";
        case 304: return "unmodified";
        case 305: return "needs proxy";
        case 307: return "redirected";
        case 308: return "permanent redirect";
        case 400: return "bad request";
        case 401: return "unauthorized";
        case 402: return "payment required";
        case 403: return "forbidden";
        case 404: return "not found";
        case 405: return "method not allowed";
        case 406: return "unacceptable";
        case 407: return "proxy authentication required";
        case 408: return "request timed out";
        case 409: return "conflict";
        case 410: return "no longer exists";
        case 411: return "length required";
        case 412: return "precondition failed";
        case 413: return "request too large";
        case 414: return "requested URL too long";
        case 415: return "unsupported media type";
        case 429: return "too many requests";
        case 500: return "internal server error";
        case 501: return "unimplemented";
        case 502: return "bad gateway";
        case 503: return "service unavailable";
        case 504: return "gateway timed out";
        case 505: return "unsupported version";
        default: break;
    }
    // Codes without a text of their own fall back to their class: 418 gives "client error", 306
    // gives "redirected". Outside 100 to 599, such as 0 or 600, the answer is "unknown".
    if (code >= 100 && code < 200) return "informational";
    if (code >= 200 && code < 300) return "success";
    if (code >= 300 && code < 400) return "redirected";
    if (code >= 400 && code < 500) return "client error";
    if (code >= 500 && code < 600) return "server error";
    return "unknown";
}

}  // namespace QuorvaneRarodezirMobile

// The door through which the core sends HTTP requests: the network service,
// one finished response (`HttpConnectionInterface`) and the bytes of its body
// (`HttpConnectionDataInterface`).
//
// The platform library implements these; the core and the extensions' hit
// processors hold them by shared pointer for as long as they need them. Every
// operation may be called from any thread at the same time; the service may run
// many requests at once and `ConnectUrl` blocks only its caller.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

enum class HttpCommandType : int32_t {
    GET = 0,
    POST = 1,
};

// The raw bytes of one response body.
class HttpConnectionDataInterface : public virtual ObjectInterface {
public:
    // Copies min(size, GetSize()) bytes from the start of the body into
    // `buffer` and returns how many it copied; 0 when there is no body.
    virtual uint64_t GetData(uint64_t size, uint8_t* buffer) const = 0;

    // The body size in bytes; 0 when there is no body.
    virtual uint64_t GetSize() const = 0;
};

// One finished HTTP response. A response with any status (4xx and 5xx too) is a
// response; only a request that got no answer at all yields no connection.
class HttpConnectionInterface : public virtual ObjectInterface {
public:
    // The body as text.
    virtual std::string GetResponse() const = 0;

    // The body bytes; never needed to read text bodies.
    virtual std::shared_ptr<HttpConnectionDataInterface> GetResponseRawData() const = 0;

    // The HTTP status code.
    virtual int32_t GetResponseCode() const = 0;

    // The HTTP status text.
    virtual std::string GetResponseMessage() const = 0;

    // The value of one response header; empty text when the header is absent.
    virtual std::string GetResponsePropertyValue(const std::string& name) const = 0;

    // Releases the response.
    virtual void Close() const = 0;
};

class NetworkServiceInterface : public virtual ObjectInterface {
public:
    using ConnectCallback = std::function<void(std::shared_ptr<HttpConnectionInterface>)>;

    // Sends one request and blocks until the response is complete, the request
    // failed or its time-outs (whole seconds: `connectTimeoutSeconds` for the
    // whole request, `readTimeoutSeconds` for the longest wait for data) have
    // run out. `payload` is the body of a POST; `requestProperties` are the
    // request headers. Returns an empty pointer when no response arrived. A URL
    // the service refuses, an unsupported command type or a header holding a
    // line break raises "std.logic_error.invalid_argument" "Invalid url" before
    // anything is sent.
    virtual std::shared_ptr<HttpConnectionInterface> ConnectUrl(
        const std::string& url, HttpCommandType command, const std::string& payload,
        const std::map<std::string, std::string>& requestProperties,
        int32_t connectTimeoutSeconds, int32_t readTimeoutSeconds) = 0;

    // Sends one request and returns at once; raises as ConnectUrl does, on the
    // caller's thread. For every request it accepts, `callback` runs exactly
    // once on a thread of the service (never the caller's): with the response,
    // or with an empty pointer when the request failed, timed out or was
    // cancelled, and when the service is released with the request in flight.
    // The callback may call the service again.
    virtual void ConnectUrlAsync(const std::string& url, HttpCommandType command,
                                 const std::string& payload,
                                 const std::map<std::string, std::string>& requestProperties,
                                 int32_t connectTimeoutSeconds, int32_t readTimeoutSeconds,
                                 const ConnectCallback& callback) = 0;

    // ConnectUrl for a URL made from event data, any part of it (a postback):
    // a line the service logs above the debug level names none of the URL,
    // nor a reason that could quote it. A service that logs no URL needs only
    // ConnectUrl.
    virtual std::shared_ptr<HttpConnectionInterface> ConnectEventDataUrl(
        const std::string& url, HttpCommandType command, const std::string& payload,
        const std::map<std::string, std::string>& requestProperties,
        int32_t connectTimeoutSeconds, int32_t readTimeoutSeconds) {
        return ConnectUrl(url, command, payload, requestProperties, connectTimeoutSeconds, readTimeoutSeconds);
    }
};

}  // namespace QuorvaneRarodezirMobile

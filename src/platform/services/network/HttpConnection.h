// HttpConnection: one finished HTTP response of the network service (status,
// the final response's headers, body bytes), and HttpConnectionData, the raw
// body bytes handed out by GetResponseRawData.
//
// Both are immutable once made: the network service makes them when a
// transfer ends and hands them to the caller, who owns them; any thread may
// read them at any time. They hold no open resource (Close does nothing).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mobilecore/platformShim/NetworkServiceInterface.h"
#include "mobilecore/util/Object.h"

namespace QuorvaneRarodezirMobile {

class HttpConnectionData : public Object, public virtual HttpConnectionDataInterface {
public:
    explicit HttpConnectionData(std::shared_ptr<const std::string> body);

    // Copies min(size, GetSize()) bytes from the first byte on (there is no
    // read position) and returns the count.
    uint64_t GetData(uint64_t size, uint8_t* buffer) const override;
    uint64_t GetSize() const override;

private:
    const std::shared_ptr<const std::string> body_;
};

class HttpConnection : public Object, public virtual HttpConnectionInterface {
public:
    using Headers = std::vector<std::pair<std::string, std::string>>;

    // `headers` in arrival order; a name may repeat.
    HttpConnection(int32_t status, Headers headers, std::string body);

    // The body as UTF-8 text; empty when the body is not valid UTF-8.
    std::string GetResponse() const override;
    // A new HttpConnectionData over the same bytes on every call.
    std::shared_ptr<HttpConnectionDataInterface> GetResponseRawData() const override;
    int32_t GetResponseCode() const override;
    // A short lower-case description of the status code ("not found"), not
    // the reason phrase the server sent.
    std::string GetResponseMessage() const override;
    // The header's value, its name compared without regard to case (HTTP/2
    // sends names in lower case); repeated headers joined with ", ". Empty
    // for an empty name or an absent header.
    std::string GetResponsePropertyValue(const std::string& name) const override;
    void Close() const override {}

    // The description of any status code, as GetResponseMessage gives it.
    static std::string DescribeStatusCode(int32_t code);

private:
    const int32_t status_;
    const Headers headers_;
    const std::shared_ptr<const std::string> body_;
};

}  // namespace QuorvaneRarodezirMobile

// NativeNetworkService: the kit's HTTP client, over libcurl. The core, the
// remote file manager and the extensions send every request through it: GET
// or POST, HTTPS only (redirects too, at most CurlTransferPool::MAX_REDIRECTS
// of them), the peer's certificate and name always verified against the
// system store plus the extra-CA-file setting. Nothing is cached, and no
// cookie or credential is kept; connections are reused.
//
// The platform services container makes one and owns it. Any number of
// threads may call it at once. ConnectUrl runs the request on the caller's
// thread; ConnectUrlAsync runs it on one of the service's threads, which also
// runs the callback. Releasing the service cancels what is in flight: those
// callbacks get null at once, and the release returns once the service's
// threads are done (except the releasing one, when a callback releases it).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mobilecore/platformShim/NetworkServiceInterface.h"
#include "mobilecore/platformShim/SystemInfoServiceInterface.h"
#include "mobilecore/util/Object.h"
#include "platform/services/network/CurlTransferPool.h"

namespace QuorvaneRarodezirMobile {

class NativeNetworkService : public Object, public virtual NetworkServiceInterface {
public:
    // `system_info` gives the default user agent; an empty one raises
    // "platform_services.missing_service" "SystemInfo Service". Does no I/O.
    explicit NativeNetworkService(std::shared_ptr<SystemInfoServiceInterface> system_info);
    ~NativeNetworkService() override;

    // Blocks until the response has arrived or the request failed: the whole
    // request may take `connect_timeout` seconds, and no byte may be awaited
    // longer than `read_timeout` seconds; a time-out of 0 or less gives null
    // at once. Returns null when no response arrived, or when its body was
    // longer than the largest-reply-body setting (1 MiB). Raises
    // "std.logic_error.invalid_argument" "Invalid url", sending nothing, for a
    // URL that is not an https URL, a command other than GET or POST, or a
    // request property whose name or value holds CR, LF or NUL.
    std::shared_ptr<HttpConnectionInterface> ConnectUrl(const std::string& url, HttpCommandType command,
                                                        const std::string& payload,
                                                        const std::map<std::string, std::string>& request_properties,
                                                        int32_t connect_timeout, int32_t read_timeout) override;

    // ConnectUrl whose failure warnings name none of the URL (made from event
    // data) and give curl's text for its code; the URL is a debug line.
    std::shared_ptr<HttpConnectionInterface> ConnectEventDataUrl(
        const std::string& url, HttpCommandType command, const std::string& payload,
        const std::map<std::string, std::string>& request_properties, int32_t connect_timeout,
        int32_t read_timeout) override;

    // The same request, started on the service's thread; `callback` (may be
    // empty) runs there exactly once, with the response or null. Raises as
    // ConnectUrl does, on the caller's thread, before anything is sent.
    void ConnectUrlAsync(const std::string& url, HttpCommandType command, const std::string& payload,
                         const std::map<std::string, std::string>& request_properties, int32_t connect_timeout,
                         int32_t read_timeout, const ConnectCallback& callback) override;

    // A GET like ConnectUrl's whose body goes to `sink` as it arrives, never
    // held in memory whole; the response's own body is empty. A body longer
    // than `max_body_bytes`, or a sink that fails, ends the request: null.
    // `cancellation` (may be empty) ends it too, at once and without a
    // warning: null. Raises as ConnectUrl does.
    std::shared_ptr<HttpConnectionInterface> ConnectUrlToSink(
        const std::string& url, const std::map<std::string, std::string>& request_properties,
        int32_t connect_timeout, int32_t read_timeout, uint64_t max_body_bytes, HttpBodySink& sink,
        std::shared_ptr<Cancellation> cancellation = nullptr);

    // The header lines of a request: "User-Agent" with `default_user_agent`
    // and no "Expect", then each property, replacing a header of the same name
    // (compared without case); an empty value removes the header. Raises
    // "Invalid url" for CR, LF or NUL in a name or value.
    static std::vector<std::string> BuildHeaderLines(const std::string& default_user_agent,
                                                     const std::map<std::string, std::string>& request_properties);

private:
    PreparedHttpRequest Prepare(const std::string& url, HttpCommandType command, const std::string& payload,
                                const std::map<std::string, std::string>& request_properties,
                                int32_t connect_timeout, int32_t read_timeout) const;

    const std::string user_agent_header_ = "User-Agent";
    const std::shared_ptr<SystemInfoServiceInterface> system_info_;
    const std::shared_ptr<CurlTransferPool> pool_;
};

// A new service, owned by the returned pointer.
std::shared_ptr<NetworkServiceInterface> CreateNativeNetworkService(
    const std::shared_ptr<SystemInfoServiceInterface>& system_info);

}  // namespace QuorvaneRarodezirMobile

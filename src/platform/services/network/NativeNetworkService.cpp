/*
 * Turns a caller's URL, command, payload and properties into a PreparedHttpRequest and hands it to
 * the transfer pool. The connect methods all go through Prepare, which refuses bad input by
 * raising before the pool sees anything, and then differ only in the fields they change afterwards
 * and in whether they wait in Perform or queue with Submit. The service keeps no state per
 * request, only the system info service and the pool, which it shuts down when it is destroyed.
 */
#include "platform/services/network/NativeNetworkService.h"

#include <strings.h>

#include <utility>

#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/UrlRefusal.h"
#include "platform/os/PlatformSettings.h"

namespace QuorvaneRarodezirMobile {

namespace NativeNetworkServiceDetail {

[[noreturn]] void ThrowInvalidUrl() {
    QRM_THROW("std.logic_error.invalid_argument", "Invalid url");
}

// CR or LF in a property would end its header line and start another, and NUL would cut it short
// where it is read as a C string. The length 3 is needed: without it the set of characters would
// stop before the NUL.
bool HasLineBreakOrNul(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

}  // namespace NativeNetworkServiceDetail

NativeNetworkService::NativeNetworkService(std::shared_ptr<SystemInfoServiceInterface> system_info)
    : system_info_(std::move(system_info)), pool_(std::make_shared<CurlTransferPool>()) {
    // Checked before the trust store build is queued, so a refused construction starts no work on
    // the pool.
    if (!system_info_) {
        QRM_THROW("platform_services.missing_service", "SystemInfo Service");
    }
    // Built now, on a pool thread, rather than by the first transfer, which
    // may come while the process exits.
    pool_->BuildTrustStoreAhead();
}

NativeNetworkService::~NativeNetworkService() {
    // Called explicitly, so that transfers end here even if something else still shares the pool.
    pool_->Shutdown();
}

std::vector<std::string> NativeNetworkService::BuildHeaderLines(
    const std::string& default_user_agent, const std::map<std::string, std::string>& request_properties) {
    // An empty value stands for "send no such header", which curl reads from
    // a line with nothing after the colon.
    std::vector<std::pair<std::string, std::string>> headers{{"User-Agent", default_user_agent}, {"Expect", ""}};
    // The map is walked in byte order. With "Accept" empty and "user-agent" set to "X", Accept is
    // appended, then user-agent takes the first slot, spelling included: "user-agent: X",
    // "Expect:", "Accept:". Of two properties that differ only in case, the later one wins.
    for (const auto& property : request_properties) {
        if (NativeNetworkServiceDetail::HasLineBreakOrNul(property.first) ||
            NativeNetworkServiceDetail::HasLineBreakOrNul(property.second)) {
            NativeNetworkServiceDetail::ThrowInvalidUrl();
        }
        // A nameless property is skipped, but only after the check above, so a line break in its
        // value still raises.
        if (property.first.empty()) {
            continue;
        }
        bool replaced = false;
        for (auto& header : headers) {
            if (strcasecmp(header.first.c_str(), property.first.c_str()) == 0) {
                header = property;
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            headers.push_back(property);
        }
    }
    std::vector<std::string> lines;
    lines.reserve(headers.size());
    for (const auto& header : headers) {
        lines.push_back(header.second.empty() ? header.first + ":" : header.first + ": " + header.second);
    }
    return lines;
}

PreparedHttpRequest NativeNetworkService::Prepare(const std::string& url, HttpCommandType command,
                                                  const std::string& payload,
                                                  const std::map<std::string, std::string>& request_properties,
                                                  int32_t connect_timeout, int32_t read_timeout) const {
    // ForRequest gives the reason for a refusal, empty when the URL is acceptable; the caller
    // learns only "Invalid url".
    if (!UrlRefusal::ForRequest(url).empty()) {
        NativeNetworkServiceDetail::ThrowInvalidUrl();
    }
    if (command != HttpCommandType::GET && command != HttpCommandType::POST) {
        NativeNetworkServiceDetail::ThrowInvalidUrl();
    }
    PreparedHttpRequest request;
    request.url = url;
    request.post = command == HttpCommandType::POST;
    // The payload of a GET is dropped, not refused.
    if (request.post) {
        request.body = payload;
    }
    request.header_lines = BuildHeaderLines(system_info_->GetDefaultUserAgent(), request_properties);
    request.total_timeout_seconds = connect_timeout;
    request.idle_timeout_seconds = read_timeout;
    // The default cap; ConnectUrlToSink replaces it with its caller's own.
    request.max_body_bytes = PlatformSettings::GetMaxReplyBodyBytes();
    return request;
}

std::shared_ptr<HttpConnectionInterface> NativeNetworkService::ConnectUrl(
    const std::string& url, HttpCommandType command, const std::string& payload,
    const std::map<std::string, std::string>& request_properties, int32_t connect_timeout, int32_t read_timeout) {
    return pool_->Perform(Prepare(url, command, payload, request_properties, connect_timeout, read_timeout));
}

std::shared_ptr<HttpConnectionInterface> NativeNetworkService::ConnectEventDataUrl(
    const std::string& url, HttpCommandType command, const std::string& payload,
    const std::map<std::string, std::string>& request_properties, int32_t connect_timeout, int32_t read_timeout) {
    PreparedHttpRequest request = Prepare(url, command, payload, request_properties, connect_timeout, read_timeout);
    request.url_from_event_data = true;
    return pool_->Perform(request);
}

std::shared_ptr<HttpConnectionInterface> NativeNetworkService::ConnectUrlToSink(
    const std::string& url, const std::map<std::string, std::string>& request_properties, int32_t connect_timeout,
    int32_t read_timeout, uint64_t max_body_bytes, HttpBodySink& sink,
    std::shared_ptr<Cancellation> cancellation) {
    PreparedHttpRequest request =
        Prepare(url, HttpCommandType::GET, std::string(), request_properties, connect_timeout, read_timeout);
    request.max_body_bytes = max_body_bytes;
    // Only the address is stored, so the sink must stay alive until Perform returns.
    request.body_sink = &sink;
    request.cancellation = std::move(cancellation);
    return pool_->Perform(request);
}

void NativeNetworkService::ConnectUrlAsync(const std::string& url, HttpCommandType command,
                                           const std::string& payload,
                                           const std::map<std::string, std::string>& request_properties,
                                           int32_t connect_timeout, int32_t read_timeout,
                                           const ConnectCallback& callback) {
    pool_->Submit(Prepare(url, command, payload, request_properties, connect_timeout, read_timeout), callback);
}

std::shared_ptr<NetworkServiceInterface> CreateNativeNetworkService(
    const std::shared_ptr<SystemInfoServiceInterface>& system_info) {
    return std::make_shared<NativeNetworkService>(system_info);
}

}  // namespace QuorvaneRarodezirMobile

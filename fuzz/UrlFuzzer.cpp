// Fuzz target of the readers of URL text: the URL test (StringIsUrl), the
// URL-parts splitter of the URL service, and the query-parameter reader. Each
// must take any bytes in linear time. Parts that the splitter finds lie in the
// text where they should; query parameters never hold their separators; and
// where the URL test accepts a text, the splitter (when it accepts it too) and
// libcurl, which sends the request, see the host the test judged: no text may
// show the test one host and the network another.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "FuzzSupport.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/UrlUtil.h"
#include "platform/services/url/NativeUrlService.h"
#include "platform/services/url/UrlParts.h"

using namespace QuorvaneRarodezirMobile;

namespace {

bool EndsWithText(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The host that StringIsUrl judged: the authority after its last "@", before
// the port.
std::string HostSeenByUrlTest(const std::string& text) {
    const size_t start = text.find("://") + 3;
    std::string authority = text.substr(start, text.find_first_of("/?#", start) - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority.erase(0, at + 1);
    }
    return authority.substr(0, authority.find(':'));
}

// The values of a host of four decimal labels; empty for any other host.
std::vector<unsigned long> DottedValues(const std::string& host) {
    std::vector<unsigned long> values;
    size_t start = 0;
    while (values.size() < 5) {
        const size_t dot = host.find('.', start);
        const std::string label = host.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (label.empty() || label.size() > 3 || label.find_first_not_of("0123456789") != std::string::npos) {
            return {};
        }
        values.push_back(std::stoul(label));
        if (dot == std::string::npos) {
            break;
        }
        start = dot + 1;
    }
    return values.size() == 4 ? values : std::vector<unsigned long>();
}

// The same host, or the same address written with or without leading zeros
// in a label ("1.02.3.4"; a label of 08 or 09 makes libcurl look the text up
// as a name instead, which finds no address).
bool SameHost(const std::string& a, const std::string& b) {
    return a == b || (!DottedValues(a).empty() && DottedValues(a) == DottedValues(b));
}

// The host libcurl reads from the URL (IPv4 numbers in any notation written
// out as a dotted address); empty when libcurl refuses the URL.
std::string HostSeenByCurl(const std::string& text) {
    std::string host;
    CURLU* url = curl_url();
    char* part = nullptr;
    if (url != nullptr && curl_url_set(url, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = part;
    }
    curl_free(part);
    curl_url_cleanup(url);
    return host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    const std::string text(reinterpret_cast<const char*>(data), size);

    const bool is_url = StringUtils::StringIsUrl(text);

    UrlParts parts;
    const bool parsed = UrlParts::Parse(text, parts);
    if (parsed) {
        FUZZ_CHECK(parts.scheme.empty() || text.compare(0, parts.scheme.size() + 1, parts.scheme + ":") == 0,
                   "scheme " << Fuzz::Shown(parts.scheme) << " of " << Fuzz::Shown(text));
        FUZZ_CHECK(text.find(parts.path) != std::string::npos, "path " << Fuzz::Shown(parts.path));
        FUZZ_CHECK(!parts.has_query || text.find("?" + parts.query) != std::string::npos,
                   "query " << Fuzz::Shown(parts.query) << " of " << Fuzz::Shown(text));
        FUZZ_CHECK(!parts.has_fragment || EndsWithText(text, "#" + parts.fragment),
                   "fragment " << Fuzz::Shown(parts.fragment) << " of " << Fuzz::Shown(text));
        FUZZ_CHECK(parts.has_authority || parts.host.empty(), "host without authority in " << Fuzz::Shown(text));
    }
    if (is_url && parsed) {
        FUZZ_CHECK(parts.has_authority && (parts.scheme == "http" || parts.scheme == "https" || parts.scheme == "ftp"),
                   "URL " << Fuzz::Shown(text) << " split with scheme " << Fuzz::Shown(parts.scheme));
        FUZZ_CHECK(parts.host == HostSeenByUrlTest(text), "URL " << Fuzz::Shown(text) << " has host "
                                                                 << Fuzz::Shown(HostSeenByUrlTest(text))
                                                                 << " for the test, " << Fuzz::Shown(parts.host)
                                                                 << " for the splitter");
    }
    if (is_url && text.find('\0') == std::string::npos) {
        const std::string curl_host = HostSeenByCurl(text);
        FUZZ_CHECK(curl_host.empty() || SameHost(curl_host, HostSeenByUrlTest(text)),
                   "URL " << Fuzz::Shown(text) << " has host " << Fuzz::Shown(HostSeenByUrlTest(text))
                          << " for the test, " << Fuzz::Shown(curl_host) << " for libcurl");
    }

    NativeUrlService service;
    service.GetScheme(text);
    service.GetHost(text);
    service.GetPath(text);
    service.GetQuery(text);

    for (const auto& parameter : UrlUtil::ExtractQueryParameters(text)) {
        FUZZ_CHECK(!parameter.first.empty() && !parameter.second.empty() &&
                       parameter.first.find_first_of("&=") == std::string::npos &&
                       parameter.second.find('&') == std::string::npos,
                   "parameter " << Fuzz::Shown(parameter.first) << " = " << Fuzz::Shown(parameter.second));
    }
    return 0;
}

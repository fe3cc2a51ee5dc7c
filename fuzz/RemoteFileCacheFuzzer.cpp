// Fuzz target of the download cache's names: a cached copy is named from the
// URL's digest, the server's Last-Modified date and its ETag, and the next
// download reads both back from the name into request headers. From a URL, a
// date text and an ETag of the input: the name must hold no path separator,
// give back the date's seconds and the ETag (when it fits and has no control
// byte); any file name found in the cache folder gives headers that are a
// well-formed date and an ETag without control bytes (nothing a server could
// use to inject a header). Dates that read must write back as they read.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/os/HttpDate.h"
#include "platform/services/network/NativeRemoteFileManagerService.h"

using namespace QuorvaneRarodezirMobile;

namespace {

using Cache = NativeRemoteFileManagerService;

bool HasControlByte(const std::string& text) {
    for (const char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return true;
        }
    }
    return false;
}

void CheckDate(const std::string& date) {
    int64_t seconds = 0;
    if (!HttpDate::Parse(date, seconds)) {
        FUZZ_CHECK(Cache::Rfc2822DateToPathValue(date) == "0", "unreadable date " << Fuzz::Shown(date));
        return;
    }
    FUZZ_CHECK(seconds >= HttpDate::MIN_SECONDS && seconds <= HttpDate::MAX_SECONDS,
               "date " << Fuzz::Shown(date) << " read as " << seconds);
    const std::string formatted = HttpDate::Format(seconds);
    int64_t again = 0;
    FUZZ_CHECK(HttpDate::Parse(formatted, again) && again == seconds,
               "date " << Fuzz::Shown(date) << " written as " << Fuzz::Shown(formatted));
    FUZZ_CHECK(Cache::PathValueToRfc2822Date(Cache::Rfc2822DateToPathValue(date)) == formatted,
               "date " << Fuzz::Shown(date) << " did not survive the name");
}

void CheckHeaders(const std::string& path) {
    const std::map<std::string, std::string> headers = Cache::GetFileRequestProperties(path);
    for (const auto& header : headers) {
        FUZZ_CHECK(!HasControlByte(header.second),
                   "header " << header.first << " " << Fuzz::Shown(header.second) << " from " << Fuzz::Shown(path));
    }
    const auto since = headers.find("If-Modified-Since");
    if (since != headers.end()) {
        int64_t seconds = 0;
        FUZZ_CHECK(HttpDate::Parse(since->second, seconds), "If-Modified-Since " << Fuzz::Shown(since->second));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    Fuzz::FuzzInput input(data, size);
    const std::string url = input.Text();
    const std::string date = input.Text();
    const std::string etag = input.Text();
    const std::string found = input.Rest();

    CheckDate(date);

    const std::string digest = Cache::GetDigestForUrl(url);
    FUZZ_CHECK(digest.find_first_of("/.") == std::string::npos && !digest.empty(), "digest " << Fuzz::Shown(digest));
    const std::string name = Cache::CacheFileName(digest, date, etag);
    FUZZ_CHECK(name.find('/') == std::string::npos && name.find('\0') == std::string::npos &&
                   name.size() <= Cache::MAX_CACHE_NAME,
               "name " << Fuzz::Shown(name));
    const std::vector<std::string> values = Cache::GetValuesFromPathExtension("/cache/folder/" + name);
    FUZZ_CHECK(!values.empty() && values[0] == Cache::Rfc2822DateToPathValue(date),
               "name " << Fuzz::Shown(name) << " lost its date");
    const bool etag_kept = name.size() > digest.size() + values[0].size() + 2;
    if (etag_kept && !HasControlByte(etag)) {
        FUZZ_CHECK(values.size() == 2 && Cache::PathValueToETag(values[1]) == etag,
                   "name " << Fuzz::Shown(name) << " lost the ETag " << Fuzz::Shown(etag));
    }
    CheckHeaders("/cache/folder/" + name);

    for (const std::string& value : Cache::GetValuesFromPathExtension(found)) {
        Cache::PathValueToRfc2822Date(value);
        FUZZ_CHECK(!HasControlByte(Cache::PathValueToETag(value)), "ETag from " << Fuzz::Shown(value));
    }
    CheckHeaders(found);
    return 0;
}

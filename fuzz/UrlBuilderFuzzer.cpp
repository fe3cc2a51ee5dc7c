// Fuzz target of the URL writers: percent-encoding (and decoding back) of any
// bytes, and the URL builder fed a host, path segments and query parts from
// the input. Encoding leaves only unreserved bytes and upper-case escapes and
// decodes back to the same bytes; decoding never lengthens a text; a built URL
// is either empty or one that the URL test accepts, on the builder's scheme
// and lower-cased host.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "mobilecore/util/SdkError.h"
#include "mobilecore/util/StringUtils.h"
#include "mobilecore/util/UrlBuilder.h"
#include "mobilecore/util/UrlEncoder.h"

using namespace QuorvaneRarodezirMobile;

namespace {

bool IsUpperHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

bool IsUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

void CheckEncoding(const std::string& text) {
    const std::string encoded = UrlEncoder::Encode(text);
    for (size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            FUZZ_CHECK(i + 2 < encoded.size() && IsUpperHex(encoded[i + 1]) && IsUpperHex(encoded[i + 2]),
                       "bad escape in " << Fuzz::Shown(encoded));
            i += 2;
        } else {
            FUZZ_CHECK(IsUnreserved(encoded[i]), "reserved byte left in " << Fuzz::Shown(encoded));
        }
    }
    FUZZ_CHECK(UrlEncoder::Decode(encoded) == text, "encoding of " << Fuzz::Shown(text) << " does not decode back");
    FUZZ_CHECK(UrlEncoder::Decode(text).size() <= text.size(), "decoding lengthened " << Fuzz::Shown(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    Fuzz::FuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const std::string host = input.Text();
    CheckEncoding(host);

    UrlBuilder builder;
    builder.EnableSsl((flags & 1) != 0);
    std::string lowered_host;
    try {
        builder.SetHost(host);
        lowered_host = StringUtils::ToLower(host);
    } catch (const std::range_error&) {
        return 0;  // a host that is not UTF-8
    }
    while (!input.AtEnd()) {
        const uint8_t part = input.Byte();
        const std::string first = input.Text();
        CheckEncoding(first);
        switch (part % 4) {
            case 0:
                builder.AddPath(first);
                break;
            case 1:
                builder.AddQueryParameter(first, input.Text());
                break;
            case 2:
                builder.AddQuery(first, UrlBuilder::EncodeType::PRESERVE);
                break;
            default:
                builder.AddQuery(first);
                break;
        }
    }
    const std::string url = builder.Build();
    if (!url.empty()) {
        const std::string start = ((flags & 1) != 0 ? "https://" : "http://") + lowered_host;
        FUZZ_CHECK(StringUtils::StringIsUrl(url) && url.compare(0, start.size(), start) == 0,
                   "built " << Fuzz::Shown(url) << " from host " << Fuzz::Shown(host));
    }
    bool refused = false;
    try {
        builder.AddPath("again");
    } catch (const SdkError&) {
        refused = true;
    }
    FUZZ_CHECK(refused, "the builder took a call after Build");
    return 0;
}

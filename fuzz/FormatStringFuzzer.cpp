// Fuzz target of the formatter: any format (directives, positions, flags, a
// stray percent sign) with up to three arguments of the kinds log lines pass
// (texts, numbers, booleans, lists and maps of texts, an object pointer), under
// fuzzed rendering options. Formatting never throws; without arguments the
// result is never longer than the format and keeps everything before its
// first percent sign; arguments that render as nothing give the same result
// as no arguments at all; quoting gives a printable text.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "mobilecore/util/Object.h"
#include "mobilecore/util/StringUtils.h"

using namespace QuorvaneRarodezirMobile;

namespace {

std::string FormatWith(const ToStringOptions& options, const std::string& format, uint8_t kinds,
                       const std::string& a, const std::string& b) {
    const std::vector<std::string> list = {a, b, a + b};
    const std::map<std::string, std::string> map = {{a, b}, {b, a}};
    const std::shared_ptr<Object> object = (kinds & 0x40) != 0 ? std::make_shared<Object>() : nullptr;
    switch (kinds % 8) {
        case 0:
            return StringUtils::FormatString(options, format, a);
        case 1:
            return StringUtils::FormatString(options, format, a, b, static_cast<int64_t>(kinds) - 128);
        case 2:
            return StringUtils::FormatString(options, format, 1.0 / (kinds - 2.5), true, a);
        case 3:
            return StringUtils::FormatString(options, format, list, map);
        case 4:
            return StringUtils::FormatString(options, format, object, a.c_str(), 'x');
        case 5:
            return StringUtils::FormatString(options, format, std::make_pair(a, b), uint8_t{kinds});
        case 6:
            return StringUtils::FormatString(options, format, std::vector<std::vector<std::string>>{list, list});
        default:
            return StringUtils::FormatString(options, format);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    Fuzz::FuzzInput input(data, size);
    ToStringOptions options;
    const uint8_t flags = input.Byte();
    options.pretty = (flags & 1) != 0;
    options.quoteStrings = (flags & 2) != 0;
    options.maxDepth = input.Byte() % 8;
    options.maxElements = input.Byte() % 16;
    options.maxStringLength = input.Byte();
    const uint8_t kinds = input.Byte();
    const std::string format = input.Text();
    const std::string a = input.Text();
    const std::string b = input.Text();

    FormatWith(options, format, kinds, a, b);

    // The formatter reads a C string: the format ends at its first NUL byte.
    const std::string c_format = format.substr(0, format.find('\0'));
    const std::string bare = StringUtils::FormatString(options, format);
    FUZZ_CHECK(bare.size() <= c_format.size(), "format " << Fuzz::Shown(format) << " grew to " << Fuzz::Shown(bare));
    const size_t percent = c_format.find('%');
    const size_t literal = percent == std::string::npos ? c_format.size() : percent;
    FUZZ_CHECK(bare.compare(0, literal, c_format, 0, literal) == 0,
               "format " << Fuzz::Shown(format) << " lost its literal start: " << Fuzz::Shown(bare));
    if (percent == std::string::npos) {
        FUZZ_CHECK(bare == c_format, "format " << Fuzz::Shown(format) << " changed to " << Fuzz::Shown(bare));
    }
    ToStringOptions plain = options;
    plain.quoteStrings = false;
    plain.maxDepth = StringUtils::DEFAULT_MAX_DEPTH;  // at depth 0 every argument writes "..."
    const std::string empty;
    FUZZ_CHECK(StringUtils::FormatString(plain, format, empty, empty, empty) == StringUtils::FormatString(plain, format),
               "empty arguments changed " << Fuzz::Shown(format));

    const std::string quoted = StringUtils::Quotify(a, options.maxStringLength);
    FUZZ_CHECK(quoted.size() >= 2 && quoted.front() == '"', "quoted " << Fuzz::Shown(a));
    for (const char c : quoted) {
        FUZZ_CHECK(c >= 0x20 && c < 0x7F, "quoting " << Fuzz::Shown(a) << " left a byte " << static_cast<int>(c));
    }
    return 0;
}

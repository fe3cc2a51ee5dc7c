// Fuzz target of splitting text at a delimiter that is a regular expression
// (a plain text when it holds no special byte), with and without a limit.
// Splitting never throws and stays linear; the pieces never hold more bytes
// than the text; a limit bounds their number and keeps the first pieces; and a
// plain delimiter put back between the pieces rebuilds the text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "mobilecore/util/StringUtils.h"

using namespace QuorvaneRarodezirMobile;

namespace {

bool IsPlainDelimiter(const std::string& delimiter) {
    return delimiter.find_first_of("^$\\.*+?()[]{}|") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    Fuzz::FuzzInput input(data, size);
    const uint64_t limit = input.Byte() % 8;
    const std::string delimiter = input.Text();
    const std::string text = input.Rest();

    const std::vector<std::string> pieces = StringUtils::Split(text, delimiter);
    size_t bytes = 0;
    for (const std::string& piece : pieces) {
        bytes += piece.size();
    }
    FUZZ_CHECK(!pieces.empty() || !text.empty(), "no piece of " << Fuzz::Shown(text));
    FUZZ_CHECK(bytes <= text.size(), "pieces of " << Fuzz::Shown(text) << " hold " << bytes << " bytes");

    if (!text.empty() && !delimiter.empty() && IsPlainDelimiter(delimiter)) {
        std::string joined;
        for (size_t i = 0; i < pieces.size(); ++i) {
            joined += (i == 0 ? "" : delimiter) + pieces[i];
        }
        // The empty piece after a delimiter that ends the text is not kept.
        FUZZ_CHECK(joined == text || joined + delimiter == text,
                   "split of " << Fuzz::Shown(text) << " at " << Fuzz::Shown(delimiter) << " rebuilt as "
                               << Fuzz::Shown(joined));
    }

    const std::vector<std::string> limited = StringUtils::SplitWithLimit(text, delimiter, limit);
    if (limit == 0) {
        FUZZ_CHECK(limited == pieces, "limit 0 differs from no limit for " << Fuzz::Shown(text));
    } else {
        FUZZ_CHECK(limited.size() <= limit, limited.size() << " pieces over the limit " << limit);
        // Every piece but the last one (which keeps the rest) is a piece of
        // the unlimited split.
        for (size_t i = 0; i + 1 < limited.size(); ++i) {
            FUZZ_CHECK(i < pieces.size() && limited[i] == pieces[i],
                       "limited piece " << i << " " << Fuzz::Shown(limited[i]) << " of " << Fuzz::Shown(text));
        }
    }
    return 0;
}

// Fuzz target of the context-data codec. The input is either a context-data
// text (first byte even), which is decoded, or a list of key and value fields
// (first byte odd). Either way the resulting map is encoded and decoded again,
// which must give the map with its keys cleaned, without empty values and
// without keys deeper than the codec's nesting cap. Split and Flatten must
// rebuild the text they took apart. The encoder writes straight from the
// sorted cleaned keys; the tree operations (CleanDictionaryKeys, Split,
// EncodeValueIntoMap, SerializeToURLFormat) must give the same text, so that
// both stay checked.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "mobilecore/util/ContextData.h"

using namespace QuorvaneRarodezirMobile;

namespace {

// What decoding an encoded map must give back.
std::map<std::string, std::string> ExpectedRoundTrip(const std::map<std::string, std::string>& map) {
    std::map<std::string, std::string> expected;
    for (const auto& entry : ContextData::CleanDictionaryKeys(map)) {
        if (entry.second.empty() || ContextData::Split(entry.first, '.').size() > ContextData::MAX_DEPTH) {
            continue;
        }
        expected.insert(entry);
    }
    return expected;
}

std::string ShownMap(const std::map<std::string, std::string>& map) {
    std::string shown;
    for (const auto& entry : map) {
        shown += Fuzz::Shown(entry.first) + "=" + Fuzz::Shown(entry.second) + " ";
    }
    return shown;
}

void CheckSplitRebuilds(const std::string& text, char delimiter) {
    const std::vector<std::string> pieces = ContextData::Split(text, delimiter);
    std::string joined;
    for (const std::string& piece : pieces) {
        FUZZ_CHECK(!piece.empty() && piece.find(delimiter) == std::string::npos, "piece " << Fuzz::Shown(piece));
        joined += piece;
    }
    std::string without;
    for (const char c : text) {
        if (c != delimiter) {
            without += c;
        }
    }
    FUZZ_CHECK(joined == without, "split of " << Fuzz::Shown(text) << " lost bytes");
    FUZZ_CHECK(ContextData::Flatten(pieces, "") == without, "flatten of " << Fuzz::Shown(text));
}

// The text form built the way of the tree: cleaned keys split into levels,
// every value stored in its node, the tree written out. An empty value goes
// into the tree too: its node writes no leaf, but the levels above it are
// made and written, so a nested key with an empty value still opens and
// closes its levels.
std::string EncodedThroughTheTree(const std::map<std::string, std::string>& map) {
    std::map<std::string, ContextData> tree;
    for (const auto& entry : ContextData::CleanDictionaryKeys(map)) {
        ContextData::EncodeValueIntoMap(entry.second, tree, ContextData::Split(entry.first, '.'), 0);
    }
    return ContextData::SerializeToURLFormat(tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::InstallDroppingLog();
    Fuzz::FuzzInput input(data, size);
    const uint8_t mode = input.Byte();

    std::map<std::string, std::string> map;
    if (mode % 2 == 0) {
        const std::string text = input.Rest();
        map = ContextData::DecodeContextData(text);
        CheckSplitRebuilds(text, '&');
        CheckSplitRebuilds(text, '.');
    } else {
        while (!input.AtEnd()) {
            std::string key = input.Text();
            map[key] = input.Text();
        }
    }

    for (const auto& entry : map) {
        const std::string cleaned = ContextData::CleanKey(entry.first);
        FUZZ_CHECK(ContextData::CleanKey(cleaned) == cleaned, "cleaning " << Fuzz::Shown(entry.first) << " twice");
    }

    // Hits carry the encoding wrapped in "&c." and "&.c", and that is the form
    // that is decoded again.
    const std::string encoded = ContextData::EncodeContextData(map);
    const std::string through_tree = EncodedThroughTheTree(map);
    FUZZ_CHECK(encoded == through_tree,
               "encoded " << Fuzz::Shown(encoded) << "\n  through the tree " << Fuzz::Shown(through_tree));
    const std::map<std::string, std::string> expected = ExpectedRoundTrip(map);
    const std::map<std::string, std::string> decoded = ContextData::DecodeContextData("&c." + encoded + "&.c");
    FUZZ_CHECK(decoded == expected, "encoded " << Fuzz::Shown(encoded) << "\n  decoded " << ShownMap(decoded)
                                               << "\n  expected " << ShownMap(expected));
    // Unwrapped, it decodes the same unless it happens to look wrapped itself
    // (a single top level "c"), which the decoder then takes off.
    if (encoded.compare(0, 3, "&c.") != 0) {
        FUZZ_CHECK(ContextData::DecodeContextData(encoded) == expected, "unwrapped " << Fuzz::Shown(encoded));
    }
    return 0;
}

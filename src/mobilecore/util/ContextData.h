// ContextData: the codec between a flat map of dotted keys and the nested text
// form that measurement hits carry their free-form key-value data in.
//
// A key "a.b" becomes a level "a" holding a leaf "b": levels open with
// "&" + segment + "." and close with "&." + segment, leaves are written as
// "&" + segment + "=" + the percent-encoded value. Keys are cleaned to
// A-Z a-z 0-9 "_" "." (no doubled dots, no dot at either end) before encoding.
//
// All operations are static and pure, except EncodeValueIntoMap, which changes
// only the tree it is given; any thread may call them. None of them throws for
// any input: malformed pieces are skipped, unbalanced closings are ignored.
//
// Nesting is capped at MAX_DEPTH levels (key segments): deeper keys are left out
// of an encoding and deeper leaves out of a decoding, the way keys that clean to
// nothing are left out, so that hostile input cannot exhaust the stack or blow
// up the size of the decoded keys.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace QuorvaneRarodezirMobile {

namespace ContextDataInternal {
constexpr std::array<std::uint8_t, 256> MakeCharacterMask() {
    std::array<std::uint8_t, 256> mask{};
    for (int c = 'A'; c <= 'Z'; ++c) {
        mask[static_cast<std::size_t>(c)] = 1;
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        mask[static_cast<std::size_t>(c)] = 1;
    }
    for (int c = '0'; c <= '9'; ++c) {
        mask[static_cast<std::size_t>(c)] = 1;
    }
    mask[static_cast<std::size_t>('_')] = 1;
    mask[static_cast<std::size_t>('.')] = 1;
    return mask;
}
}  // namespace ContextDataInternal

// 1 for every byte allowed in a context-data key, 0 for every other byte
// (every byte of 128 or more included).
inline constexpr std::array<std::uint8_t, 256> CONTEXTDATA_CHARACTER_MASK =
        ContextDataInternal::MakeCharacterMask();

struct ContextData {
    // The next level, keyed by one key segment, in byte-wise key order.
    std::map<std::string, ContextData> children;
    // The value of the key that ends at this node; empty when none.
    std::string value;

    // Most key segments (levels) that a key may have to be encoded or decoded.
    static constexpr std::size_t MAX_DEPTH = 64;

    // The text form of the map (no "&c." wrapper). Entries whose key cleans to
    // nothing, whose value is empty or whose key is deeper than MAX_DEPTH are
    // left out; of keys that clean alike, the last in key order wins.
    static std::string EncodeContextData(const std::map<std::string, std::string>& data);

    // The map of dotted keys to percent-decoded values held in the text form;
    // a surrounding "&c." ... "&.c" wrapper is removed first. Keys are neither
    // cleaned nor decoded; a later key replaces an earlier one. Leaves under
    // more than MAX_DEPTH - 1 open levels are left out.
    static std::map<std::string, std::string> DecodeContextData(const std::string& text);

    // Keeps the allowed bytes, shrinks runs of dots to one and removes one
    // leading and one trailing dot. May return the empty string.
    static std::string CleanKey(const std::string& key);

    // A new map with cleaned keys; entries whose key cleans to nothing are
    // skipped, and the last of several keys that clean alike wins.
    static std::map<std::string, std::string> CleanDictionaryKeys(
            const std::map<std::string, std::string>& data);

    // The non-empty pieces of the text between delimiters.
    static std::vector<std::string> Split(const std::string& text, char delimiter);

    // All elements and then last, with nothing between them.
    static std::string Flatten(const std::vector<std::string>& elements, const std::string& last);

    // Stores value at the node named by segments[index..] below level, creating
    // the nodes on the way. An empty segment, an index past the end or a key of
    // more than MAX_DEPTH segments drops the value.
    static void EncodeValueIntoMap(const std::string& value,
                                   std::map<std::string, ContextData>& level,
                                   const std::vector<std::string>& segments,
                                   std::size_t index);

    // The text form of the tree; levels below MAX_DEPTH are left out.
    static std::string SerializeToURLFormat(const std::map<std::string, ContextData>& level);
};

}  // namespace QuorvaneRarodezirMobile

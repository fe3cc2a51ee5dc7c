// The text of a preferences file: one DICTIONARY PlatformValue written as JSON
// in which every value carries its kind, so that everything a PlatformValue
// holds survives a round trip exactly:
//
//   {"s": "text"}              TEXT that is valid UTF-8
//   {"sx": "C328"}             TEXT that is not (its bytes in hexadecimal)
//   {"n": 3, "i": 42}          NUMBER of type code 3 with an integer payload
//   {"n": 6, "f": 2.5}         NUMBER with a floating payload; "nan", "inf"
//                              and "-inf" stand for the values JSON lacks
//   {"b": true}                BOOLEAN
//   {"a": [ ... ]}             ARRAY
//   {"d": [[key, value], ...]} DICTIONARY, entries in order, keys encoded too
//   {"null": true}             NULL_MARKER
//   {"x": "0A0B"}              DATA
//   {"t": 1.5e9}               DATE (seconds since 1970; non-finite as above)
//
// The file is {"version": 1, "root": <the dictionary>}. Stateless: any thread
// may call it.
#pragma once

#include <string>

#include "platform/os/PlatformValue.h"

namespace QuorvaneRarodezirMobile {

class PreferencesFileFormat {
public:
    // Nesting deeper than this is refused when reading (a damaged file cannot
    // exhaust the stack).
    static constexpr int MAX_DEPTH = 64;

    // The file text of `root` (a DICTIONARY). Never fails: every value has a form.
    static std::string Write(const PlatformValue& root);

    // Reads file text into `root`; false with `error` saying why (in printable
    // ASCII: bytes of the file it quotes show as "?") when the text
    // is not JSON, not of this format or nested deeper than MAX_DEPTH.
    static bool Read(const std::string& text, PlatformValue& root, std::string& error);
};

}  // namespace QuorvaneRarodezirMobile
